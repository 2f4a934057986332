#pragma once

#include <cstddef>

#include "platform/media/HResult.h"
#include "shell/UiServices.h"

// The interface of the audio player's DirectSound-style output device, with its error
// reporting. The base class has no buffers of its own.
class CDirectWav {
 public:
  using HRESULT = platform::media::HRESULT;

  CDirectWav() = default;
  virtual ~CDirectWav() = default;
  CDirectWav(const CDirectWav&) = delete;
  CDirectWav& operator=(const CDirectWav&) = delete;

  virtual HRESULT Close() { return 0; }
  // True while any of the device's buffers plays.
  virtual bool IsPlaying() const { return false; }
  virtual HRESULT Rewind() { return 0; }
  // Writes the text of an error code into buffer (size bytes, always NUL-ended).
  virtual HRESULT GetErrorText(HRESULT code, char* buffer, size_t size) const;
  virtual const char* GetErrorCaption() const { return "error"; }
  // For a nonzero code: a message box with the error text, the caption and the exclamation icon.
  virtual void ShowError(HRESULT code, WindowRef owner) const;
};
