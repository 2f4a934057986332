/*
 * Forwards capture-mixer requests to the media module, falling back to an empty card name or a
 * do-nothing mixer when the module cannot be loaded.
 */
#include "platform/audio/CaptureMixer.h"

#include "platform/media/MediaModule.h"

namespace platform::audio {

std::string AlsaCardForDevice(const std::string& deviceName) {
  MediaModule* media = GetMediaModule();
  return media ? media->AlsaCardForDevice(deviceName) : std::string();
}

std::unique_ptr<CaptureMixer> OpenCaptureMixer(const std::string& deviceName) {
  MediaModule* media = GetMediaModule();
  if (!media) return std::make_unique<NoCaptureMixer>();
  return media->OpenCaptureMixer(deviceName);
}

}  // namespace platform::audio
