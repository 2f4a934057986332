/*
 * Opens a WMA writer through the media module and fails with the module's own load error when the
 * module cannot be loaded.
 */
#include "platform/media/WmaWriter.h"

#include "platform/media/MediaModule.h"

namespace platform::media {

std::unique_ptr<WmaWriter> OpenWmaWriter(const std::string& path, int kbitPerSecond, std::string* error) {
  MediaModule* media = GetMediaModule();
  if (!media) {
    *error = "the media module cannot be loaded: " + MediaModuleError();
    return nullptr;
  }
  return media->OpenWmaWriter(path, kbitPerSecond, error);
}

}  // namespace platform::media
