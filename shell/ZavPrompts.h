#pragma once

// The disc-access library's prompts, shown as the program's message boxes. The library hands
// over the window of its latest ZavInit as the owner.
int ZavPromptThroughUi(void* owner, const char* text, const char* caption, unsigned type);

namespace platform {
class Dll;
}
// Gives the loaded library the handler; false when the library has no such entry.
bool InstallZavPrompts(const platform::Dll& zav);
