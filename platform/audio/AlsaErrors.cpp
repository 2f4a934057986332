/*
 * Silences ALSA's library error output by installing a handler that discards every message.
 */
#include "platform/audio/AlsaErrors.h"

#include <alsa/asoundlib.h>

namespace platform::audio {

namespace {
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void QuietAlsaErrors() {
  // Static initialization runs this lambda only once per process.
  static const bool once = [] {
    snd_lib_error_set_handler(&IgnoreAlsaError);
    return true;
  }();
  (void)once;
}

}  // namespace platform::audio
