#pragma once

#include <string>

// The disc-access library's write and copy calls. The program links the library at load time; a
// process without it gets the result text "the disc library is not loaded".
namespace zavdisc {

using Progress = void (*)(const char* text, int percent, int reserved);

std::string WriteDisc(int writer, Progress progress, const std::string& cueSheet, bool test, void* abortEvent);
std::string DupeDisc(int source, int destination, Progress progress, const std::string& imagePath, bool test,
                     void* abortEvent);

}  // namespace zavdisc
