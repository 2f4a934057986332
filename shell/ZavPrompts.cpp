#include "shell/ZavPrompts.h"

#include "platform/dll/Dll.h"
#include "shell/UiServices.h"

int ZavPromptThroughUi(void* owner, const char* text, const char* caption, unsigned type) {
  return GetUiServices().MessageBox(text ? text : "", caption ? caption : "", type | MB_SYSTEMMODAL,
                                    static_cast<WindowRef>(owner));
}

bool InstallZavPrompts(const platform::Dll& zav) {
  using Handler = int (*)(void*, const char*, const char*, unsigned);
  auto install = zav.Function<void (*)(Handler)>("ZavSetPromptHandler");
  if (!install) return false;
  install(&ZavPromptThroughUi);
  return true;
}
