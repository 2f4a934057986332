#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// The upgrade check's two transfers over libcurl (in the media module): HTTPS only, the server's
// certificate checked (against caFile when one is given, else the system's store), a deadline on
// every stage and an answer as soon as `cancel` is set. When the media module cannot be loaded,
// a transfer fails and says why.
namespace platform::net {

struct Transfer {
  bool ok = false;
  bool cancelled = false;
  bool timedOut = false;
  long status = 0;    // the HTTP status
  std::string body;   // the answer (Post)
  std::string error;  // why it failed
  std::string fullDisk;  // the folder that had no room left, when that is why (Download)
};

// Posts a form; stage(n) is told when the request is out (1) and when the answer begins (2).
Transfer Post(const std::string& url, const std::string& form, const std::string& caFile,
              const std::atomic<bool>& cancel, const std::function<void(int)>& stage = {});
// How much a download may bring and how long it may take: a server that sends without end is
// stopped, whether it sends fast or slow.
struct DownloadLimits {
  uint64_t maxBytes = 1024ull << 20;
  std::chrono::seconds total{3600};
  // A download that brings nothing for this long has stalled.
  std::chrono::seconds stall{60};
};

// Saves the address's content as `path` (through a temporary file beside it, so a failure leaves
// nothing half-written); progress(percent) while it comes in.
Transfer Download(const std::string& url, const std::string& path, const std::string& caFile,
                  const std::atomic<bool>& cancel, const std::function<void(int)>& progress,
                  const DownloadLimits& limits = {});

}  // namespace platform::net
