/*
 * Runs the two HTTPS transfers over libcurl: a form post whose answer is kept in memory, and a
 * download written into a replacing file. Each sets up a Context that the write and progress
 * callbacks share through libcurl's user pointer, prepares the handle, runs curl_easy_perform, and
 * lets Finish turn the callbacks' flags, the result code and the HTTP status into one Transfer.
 * The Context must live until Finish has read it.
 */
#include "platform/net/CurlTransfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/fs/Fs.h"

namespace platform::net {

namespace {

// The most an answer to a post may hold: 65536 bytes. A body at 65000 bytes that receives a chunk
// of 1000 would reach 66000, so that chunk is refused.
constexpr size_t kMaxReply = 64 * 1024;
constexpr long kConnectSeconds = 15;
constexpr long kRequestSeconds = 60;

// State the callbacks share during one curl_easy_perform. The flags record why a callback stopped
// the transfer, which the result code alone cannot tell apart.
struct Context {
  const std::atomic<bool>* cancel = nullptr;
  std::function<void(int)> onProgress;  // percent of a download
  std::function<void(int)> onStage;
  int stage = 0;
  std::string body;
  bool tooLong = false;
  platform::fs::ReplacingFile* file = nullptr;
  bool writeFailed = false;
  // A download's limits: what it may bring, and when it must be over.
  uint64_t maxBytes = 0;
  uint64_t written = 0;
  bool tooLarge = false;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  bool overTime = false;
};

// Rounds down to whole mebibytes from 1048576 bytes on: 1073741824 gives "1024 MB", 1572864 gives
// "1 MB"; anything smaller is given in bytes.
std::string SizeText(uint64_t bytes) {
  if (bytes >= (1u << 20)) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " bytes";
}

// Whole minutes from 120 seconds on, rounded down: 3600 gives "60 minutes", 150 gives "2 minutes",
// 90 stays "90 seconds".
std::string DurationText(std::chrono::seconds s) {
  if (s.count() >= 120) return std::to_string(s.count() / 60) + " minutes";
  return std::to_string(s.count()) + " seconds";
}

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Context*>(user);
  const size_t n = size * count;
  // Returning fewer bytes than were given makes libcurl end the transfer with a write error;
  // tooLong lets Finish give the real reason.
  if (c->body.size() + n > kMaxReply) {
    c->tooLong = true;
    return 0;
  }
  c->body.append(data, n);
  return n;
}

size_t WriteFile(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Context*>(user);
  const size_t n = size * count;
  if (c->written + n > c->maxBytes) {
    c->tooLarge = true;
    return 0;
  }
  c->written += n;
  if (!c->file->Write(data, n)) {
    c->writeFailed = true;
    return 0;
  }
  return n;
}

int Progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* c = static_cast<Context*>(user);
  // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK; libcurl calls this
  // function repeatedly while the transfer runs, so cancel and the deadline are seen without
  // waiting for data.
  if (c->cancel && c->cancel->load()) return 1;
  if (std::chrono::steady_clock::now() >= c->deadline) {
    c->overTime = true;
    return 1;
  }
  if (c->onStage) {
    // stage only grows, so each stage is told at most once: 1 when the whole upload has gone out,
    // 2 at the first byte of the answer.
    if (c->stage < 1 && ultotal > 0 && ulnow >= ultotal) c->onStage(c->stage = 1);
    if (c->stage < 2 && dlnow > 0) c->onStage(c->stage = 2);
  }
  // No percent while the size is unknown (dltotal 0); 512 of 2048 bytes gives 25.
  if (c->onProgress && dltotal > 0) c->onProgress(static_cast<int>(dlnow * 100 / dltotal));
  return 0;
}

void GlobalInit() {
  static std::once_flag once;
  // curl_global_init must run once before any handle is made and may not run in several threads at
  // once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Easy {
  // The comma operator runs the global setup before the handle is made; h stays null when libcurl
  // cannot make one.
  CURL* h = (GlobalInit(), curl_easy_init());
  ~Easy() {
    if (h) curl_easy_cleanup(h);
  }
};

// The options both transfers share; false when the address is not HTTPS.
bool Prepare(CURL* h, const std::string& url, const std::string& caFile, Context& c, char* errors) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "UpgradeRequest");
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &c);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
  return true;
}

void Finish(CURL* h, CURLcode rc, const Context& c, const char* errors, Transfer& t,
            const DownloadLimits* limits = nullptr) {
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.status);
  // The order matters: a stop at the deadline by Progress also yields CURLE_ABORTED_BY_CALLBACK,
  // so the size and time cases come before the cancel case, and the callback flags before the
  // generic result code.
  if (limits && (c.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)) {
    t.error = "The download is larger than " + SizeText(limits->maxBytes) + ", more than any upgrade, so it was stopped.";
  } else if (limits && (c.overTime || (rc == CURLE_OPERATION_TIMEDOUT &&
                                       std::chrono::steady_clock::now() >= c.deadline))) {
    t.timedOut = true;
    t.error = "The download did not finish within " + DurationText(limits->total) + ", so it was stopped.";
  } else if (rc == CURLE_ABORTED_BY_CALLBACK || (c.cancel && c.cancel->load())) {
    t.cancelled = true;
    t.error = "The check was cancelled.";
  } else if (c.tooLong) {
    t.error = "The answer of the upgrade server is too long.";
  } else if (c.writeFailed) {
    const std::string& target = c.file->Target();
    // The folder keeps its closing slash: "/home/u/file.bin" gives "/home/u/"; a target with no
    // slash gives an empty text.
    if (platform::fs::IsNoSpace(c.file->Error())) t.fullDisk = target.substr(0, target.rfind('/') + 1);
    t.error = "The file could not be written: " + std::string(std::strerror(c.file->Error())) + ".";
  } else if (rc != CURLE_OK) {
    // A stall found by the low-speed limit before the deadline ends here, with timedOut set and
    // libcurl's own message.
    t.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
    t.error = errors[0] ? errors : curl_easy_strerror(rc);
  } else if (t.status != 200) {
    t.error = "The upgrade server answered with status " + std::to_string(t.status) + ".";
  } else {
    t.ok = true;
  }
}

// A handle for one transfer; false (with the reason in t) when none could be made.
bool Open(Easy& easy, Transfer& t) {
  if (easy.h) return true;
  t.error = "No connection could be opened.";
  return false;
}

}  // namespace

Transfer CurlPost(const std::string& url, const std::string& form, const std::string& caFile,
              const std::atomic<bool>& cancel, const std::function<void(int)>& stage) {
  Transfer t;
  Easy easy;
  if (!Open(easy, t)) return t;
  Context c;
  c.cancel = &cancel;
  c.onStage = stage;
  char errors[CURL_ERROR_SIZE] = {};
  Prepare(easy.h, url, caFile, c, errors);
  curl_easy_setopt(easy.h, CURLOPT_TIMEOUT, kRequestSeconds);
  curl_easy_setopt(easy.h, CURLOPT_POST, 1L);
  // libcurl does not copy POSTFIELDS, so form must stay alive until perform returns, as it does
  // here.
  curl_easy_setopt(easy.h, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(easy.h, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
  curl_easy_setopt(easy.h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy.h, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(easy.h, CURLOPT_WRITEDATA, &c);
  const CURLcode rc = curl_easy_perform(easy.h);
  curl_slist_free_all(headers);
  Finish(easy.h, rc, c, errors, t);
  t.body = std::move(c.body);
  return t;
}

Transfer CurlDownload(const std::string& url, const std::string& path, const std::string& caFile,
                      const std::atomic<bool>& cancel, const std::function<void(int)>& progress,
                      const DownloadLimits& limits) {
  Transfer t;
  Easy easy;
  if (!Open(easy, t)) return t;
  // Beside the chosen file, nameless until it is whole: a failure or a kill leaves nothing.
  platform::fs::ReplacingFile file;
  Context c;
  c.cancel = &cancel;
  c.onProgress = progress;
  c.maxBytes = limits.maxBytes;
  c.deadline = std::chrono::steady_clock::now() + limits.total;
  c.file = &file;
  if (!file.Open(path, 0644)) {
    t.error = "The file could not be created: " + std::string(std::strerror(file.Error())) + ".";
    return t;
  }
  char errors[CURL_ERROR_SIZE] = {};
  Prepare(easy.h, url, caFile, c, errors);
  curl_easy_setopt(easy.h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy.h, CURLOPT_MAXREDIRS, 5L);
  // A stalled download ends, and so does one that goes on past its size or its time: a server
  // that sends without end is no upgrade.
  curl_easy_setopt(easy.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Below one byte a second for stall seconds, libcurl ends with CURLE_OPERATION_TIMEDOUT before
  // the deadline, which Finish reports as a plain time-out.
  curl_easy_setopt(easy.h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
  // Lets libcurl refuse an answer whose announced size is too large before any of it is written.
  curl_easy_setopt(easy.h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  // The progress function ends the transfer at its deadline; this is the backstop should it not
  // be called.
  curl_easy_setopt(easy.h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count() * 1000 + 5000));
  curl_easy_setopt(easy.h, CURLOPT_WRITEFUNCTION, WriteFile);
  curl_easy_setopt(easy.h, CURLOPT_WRITEDATA, &c);
  const CURLcode rc = curl_easy_perform(easy.h);
  Finish(easy.h, rc, c, errors, t, &limits);
  // The user chose the name and agreed to replace a file of that name.
  if (t.ok && !file.Commit()) {
    t.ok = false;
    t.error = "The file could not be saved: " + std::string(std::strerror(file.Error())) + ".";
  }
  // Any failure, including one found by Commit, drops the partly written file.
  if (!t.ok) file.Abandon();
  return t;
}

}  // namespace platform::net
