#include "playback/audio/DirectWav.h"

#include <cstdio>

CDirectWav::HRESULT CDirectWav::GetErrorText(HRESULT, char* buffer, size_t size) const {
  if (buffer && size > 0) std::snprintf(buffer, size, "%s", "error");
  return 0;
}

void CDirectWav::ShowError(HRESULT code, WindowRef owner) const {
  if (code == 0) return;
  // A device that writes no text shows an empty box, never whatever the buffer held before.
  char text[256] = {};
  GetErrorText(code, text, sizeof text);
  text[sizeof text - 1] = '\0';
  GetUiServices().MessageBox(text, GetErrorCaption(), MB_OK | MB_ICONEXCLAMATION, owner);
}
