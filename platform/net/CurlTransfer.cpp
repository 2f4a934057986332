#include "platform/net/CurlTransfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/fs/Fs.h"

namespace platform::net {

namespace {

constexpr size_t kMaxReply = 64 * 1024;
constexpr long kConnectSeconds = 15;
constexpr long kRequestSeconds = 60;

struct Context {
  const std::atomic<bool>* cancel = nullptr;
  std::function<void(int)> onProgress;  // percent of a download
  std::function<void(int)> onStage;
  int stage = 0;
  std::string body;
  bool tooLong = false;
  int fd = -1;
  bool writeFailed = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Context*>(user);
  const size_t n = size * count;
  if (c->body.size() + n > kMaxReply) {
    c->tooLong = true;
    return 0;
  }
  c->body.append(data, n);
  return n;
}

size_t WriteFile(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Context*>(user);
  size_t n = size * count, done = 0;
  while (done < n) {
    ssize_t w = ::write(c->fd, data + done, n - done);
    if (w <= 0) {
      c->writeFailed = true;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  return n;
}

int Progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* c = static_cast<Context*>(user);
  if (c->cancel && c->cancel->load()) return 1;
  if (c->onStage) {
    if (c->stage < 1 && ultotal > 0 && ulnow >= ultotal) c->onStage(c->stage = 1);
    if (c->stage < 2 && dlnow > 0) c->onStage(c->stage = 2);
  }
  if (c->onProgress && dltotal > 0) c->onProgress(static_cast<int>(dlnow * 100 / dltotal));
  return 0;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Easy {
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

void Finish(CURL* h, CURLcode rc, const Context& c, const char* errors, Transfer& t) {
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.status);
  if (rc == CURLE_ABORTED_BY_CALLBACK || (c.cancel && c.cancel->load())) {
    t.cancelled = true;
    t.error = "The check was cancelled.";
  } else if (c.tooLong) {
    t.error = "The answer of the upgrade server is too long.";
  } else if (c.writeFailed) {
    t.error = "The file could not be written.";
  } else if (rc != CURLE_OK) {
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
                  const std::atomic<bool>& cancel, const std::function<void(int)>& progress) {
  Transfer t;
  Easy easy;
  if (!Open(easy, t)) return t;
  std::string temp = path + ".partXXXXXX";
  Context c;
  c.cancel = &cancel;
  c.onProgress = progress;
  c.fd = mkstemp(temp.data());
  if (c.fd < 0) {
    t.error = "The file could not be created.";
    return t;
  }
  char errors[CURL_ERROR_SIZE] = {};
  Prepare(easy.h, url, caFile, c, errors);
  curl_easy_setopt(easy.h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy.h, CURLOPT_MAXREDIRS, 5L);
  // A stalled download ends; a slow one may take as long as it needs.
  curl_easy_setopt(easy.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy.h, CURLOPT_LOW_SPEED_TIME, kRequestSeconds);
  curl_easy_setopt(easy.h, CURLOPT_WRITEFUNCTION, WriteFile);
  curl_easy_setopt(easy.h, CURLOPT_WRITEDATA, &c);
  const CURLcode rc = curl_easy_perform(easy.h);
  Finish(easy.h, rc, c, errors, t);
  if (t.ok && (fsync(c.fd) != 0 || fchmod(c.fd, 0644) != 0)) {
    t.ok = false;
    t.error = "The file could not be written.";
  }
  ::close(c.fd);
  // The user chose the name and agreed to replace a file of that name.
  if (t.ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    t.ok = false;
    t.error = "The file could not be saved.";
  }
  if (!t.ok) ::unlink(temp.c_str());
  return t;
}

}  // namespace platform::net
