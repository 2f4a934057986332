#pragma once

#include "platform/net/HttpsTransfer.h"

// The transfers over libcurl, inside the media module; the program reaches them through
// HttpsTransfer.h.
namespace platform::net {

Transfer CurlPost(const std::string& url, const std::string& form, const std::string& caFile,
                  const std::atomic<bool>& cancel, const std::function<void(int)>& stage);
Transfer CurlDownload(const std::string& url, const std::string& path, const std::string& caFile,
                      const std::atomic<bool>& cancel, const std::function<void(int)>& progress,
                      const DownloadLimits& limits);

}  // namespace platform::net
