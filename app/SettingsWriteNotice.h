#pragma once

#include <string>

// The words that tell the user his settings could not be saved: where, and why.
std::string SettingsWriteFailureText(const std::string& file, const std::string& reason);

// From now on, the first write of the settings that does not reach its file is told once in a
// message box (and on standard error); later ones in the same run are not told again.
void InstallSettingsWriteNotice();
