/*
 * Hands each transfer to the media module when it can be loaded, and otherwise returns a failed
 * Transfer carrying the module's own reason, so callers need not check for the module themselves.
 */
#include "platform/net/HttpsTransfer.h"

#include "platform/media/MediaModule.h"

namespace platform::net {

namespace {

// Only error is set; ok stays false and status 0.
Transfer NoModule() {
  Transfer t;
  t.error = MediaModuleError();
  return t;
}

}  // namespace

Transfer Post(const std::string& url, const std::string& form, const std::string& caFile,
              const std::atomic<bool>& cancel, const std::function<void(int)>& stage) {
  MediaModule* media = GetMediaModule();
  return media ? media->HttpsPost(url, form, caFile, cancel, stage) : NoModule();
}

Transfer Download(const std::string& url, const std::string& path, const std::string& caFile,
                  const std::atomic<bool>& cancel, const std::function<void(int)>& progress,
                  const DownloadLimits& limits) {
  MediaModule* media = GetMediaModule();
  return media ? media->HttpsDownload(url, path, caFile, cancel, progress, limits) : NoModule();
}

}  // namespace platform::net
