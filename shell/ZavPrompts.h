#pragma once

// The disc-access library's prompts, shown as the program's message boxes: the handler the
// program gives the library when it loads it. The library hands over the window of its latest
// ZavInit as the owner.
int ZavPromptThroughUi(void* owner, const char* text, const char* caption, unsigned type);
