#pragma once

#include <array>

#include "shell/SettingsStore.h"

class CMainFrame;
class QtUiServices;

// The application's own menu commands (About, Data Folder, Enable Database Lookup, Show Tool
// Tips, Set Color, Set Font, and the dialogs of later screens once they are registered).
void InstallApplicationCommands(CMainFrame* frame, QtUiServices* services);
void OnSetColor(CMainFrame* frame);
// True when the user chose a font; it is then stored in profile section "Font".
bool OnSetFont(CMainFrame* frame);
// The colour command's custom colours, kept for the life of the process.
std::array<COLORREF, 16>& CustomColors();
