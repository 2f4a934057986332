#pragma once

#include <string>

#include "shell/ScriptedUiServices.h"

// The scripted UI services every shell test runs with; reset before each case.
ScriptedUiServices& Ui();
// Writes a file of the given size (filled with a byte) and returns its path.
std::string MakeFile(const std::string& name, size_t size, char fill = 0);
