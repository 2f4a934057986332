/*
 * Hands key-shifter creation to the media module, loading it on first use; null when the module
 * cannot be loaded.
 */
#include "platform/media/KeyShifter.h"

#include "platform/media/MediaModule.h"

namespace platform::media {

std::unique_ptr<KeyShifter> NewKeyShifter(int sampleRate, int channels, int semitones) {
  MediaModule* media = GetMediaModule();
  return media ? media->NewKeyShifter(sampleRate, channels, semitones) : nullptr;
}

}  // namespace platform::media
