/*
 * Creates a sound ring through the media module, which builds the device-backed ring. Without that
 * module the result is null, with the module's load error as the reason.
 */
#include "platform/audio/SoundRing.h"

#include "platform/media/MediaModule.h"

namespace platform::audio {

std::unique_ptr<SoundRing> SoundRing::Create(const OutputDevice& device, const WaveFormat& format,
                                             uint32_t bytes, std::string* error, PlayedClock* clock) {
  MediaModule* media = GetMediaModule();
  if (!media) {
    if (error) *error = "no audio driver: " + MediaModuleError();
    return nullptr;
  }
  return media->CreateSoundRing(device, format, bytes, error, clock);
}

}  // namespace platform::audio
