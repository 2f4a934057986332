/*
 * Sends the disc-access library's prompts to the program's message box, always system-modal, with
 * null texts shown as empty.
 */
#include "shell/ZavPrompts.h"

#include "shell/UiServices.h"

int ZavPromptThroughUi(void* owner, const char* text, const char* caption, unsigned type) {
  return GetUiServices().MessageBox(text ? text : "", caption ? caption : "", type | MB_SYSTEMMODAL,
                                    static_cast<WindowRef>(owner));
}
