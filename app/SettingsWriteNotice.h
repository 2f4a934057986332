#pragma once

#include <string>

#include "platform/registry/Registry.h"

// The words that tell the user his settings could not be saved: where, and why.
std::string SettingsWriteFailureText(const std::string& file, const std::string& reason);

// What the program tells when its settings cannot be written: the first write that does not reach
// its file is told once in a message box (and on standard error); later ones of the same notice
// are not told again.
platform::reg::WriteFailureHandler SettingsWriteNotice();
