#pragma once

// Makes the song player show its lyrics in viewer windows (call once the application object
// exists).
void InstallPlayerViewerWindows();

#include <memory>

class PlayerViewer;
// One viewer window for the song player.
std::unique_ptr<PlayerViewer> MakePlayerViewerWindow();
