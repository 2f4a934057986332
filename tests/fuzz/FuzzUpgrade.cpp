// The upgrade check on any answer of its server. The input is read as the reply of a check (its
// keys, and the address it offers), and it is also served whole, status line and headers
// included, by a local HTTPS server as the answer to an installer download. Nothing may crash or
// hang, a download is kept only when it came whole within its limits, and nothing else of it is
// ever left in the folder.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/fs/Fs.h"
#include "platform/net/HttpsTransfer.h"
#include "shell/UpgradeRules.h"
#include "tests/fuzz/Fuzz.h"
#include "tests/shell/TestHttpsServer.h"

namespace {

constexpr uint64_t kMaxBytes = 64 * 1024;

struct Setup {
  std::string folder;
  TestCertificates certs;
  TestHttpsServer server;
  bool ok = false;
};

Setup& Shared() {
  static Setup* setup = [] {
    auto* s = new Setup;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/melodane-fuzz-upgrade-XXXXXX";
    if (!mkdtemp(pattern.data())) return s;
    s->folder = pattern + "/";
    // A folder that cannot be made fails the certificates and downloads made there.
    (void)platform::fs::CreateFolders(s->folder + "certs/");
    (void)platform::fs::CreateFolders(s->folder + "downloads/");
    s->ok = s->certs.Make(s->folder + "certs/") && s->server.Start(s->certs.certFile, s->certs.keyFile);
    if (!s->ok) std::fprintf(stderr, "fuzz_upgrade: the test server could not be started\n");
    // The server ends and its folder goes with the process.
    std::atexit([] {
      Setup& done = Shared();
      done.server.Stop();
      std::error_code ec;
      std::filesystem::remove_all(done.folder, ec);
    });
    return s;
  }();
  return *setup;
}

void CheckReply(const std::string& body) {
  const upgrade::Reply r = upgrade::ParseReply(body);
  if (r.code < 1 || r.code > 3) __builtin_trap();
  // Every value is the text between two quotes.
  for (const std::string* v : {&r.text, &r.url, &r.url2, &r.version})
    if (v->find('"') != std::string::npos) __builtin_trap();
  for (const std::string* url : {&r.url, &r.url2}) {
    const std::string name = upgrade::DownloadName(*url);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos)
      __builtin_trap();
    for (unsigned char c : name)
      if (c < 0x20 || c == 0x7F) __builtin_trap();
    const std::string ext = upgrade::DownloadExtension(*url);
    if (!ext.empty() && ext[0] != '.') __builtin_trap();
    for (unsigned char c : ext)
      if (std::isupper(c)) __builtin_trap();
    // An address that may be fetched or opened is a web address.
    if (upgrade::OfferAddressProblem(*url).empty() && !upgrade::IsWebUrl(*url)) __builtin_trap();
  }
}

// A redirection would lead the download to another host, which is not the harness's.
std::string WithoutRedirections(std::string answer) {
  for (size_t i = 0; i + 8 <= answer.size(); ++i) {
    bool match = true;
    for (size_t k = 0; k < 8 && match; ++k)
      match = std::tolower(static_cast<unsigned char>(answer[i + k])) == "location"[k];
    if (match) answer[i + 7] = 'X';
  }
  return answer;
}

void CheckDownload(const std::string& answer) {
  Setup& s = Shared();
  if (!s.ok) __builtin_trap();
  TestHttpsServer::Route route;
  route.body = WithoutRedirections(answer);
  route.raw = true;
  s.server.SetRoute("/files/upgrade.zip", route);
  const std::string path = s.folder + "downloads/upgrade.zip";
  const std::atomic<bool> cancel{false};
  platform::net::DownloadLimits limits;
  limits.maxBytes = kMaxBytes;
  limits.total = std::chrono::seconds(20);
  limits.stall = std::chrono::seconds(10);
  const platform::net::Transfer t = platform::net::Download(s.server.Url("/files/upgrade.zip"), path, s.certs.caFile, cancel,
                                                [](int percent) {
                                                  if (percent < 0) __builtin_trap();
                                                },
                                                limits);
  const auto saved = platform::fs::FileSize(path);
  if (t.ok) {
    if (t.status != 200 || !saved || *saved > kMaxBytes) __builtin_trap();
  } else if (saved || t.error.empty()) {
    __builtin_trap();
  }
  ::unlink(path.c_str());
  if (!platform::fs::ListFolder(s.folder + "downloads/").empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckReply(input);
  if (size <= 4 * kMaxBytes) CheckDownload(input);
  return 0;
}

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  const std::vector<std::string> texts = {
      "code=2\ntext=\"Version 5 is here.\"\nurl=\"https://h/files/Melodane-5.zip\"\nurl2=\"https://h/v5\"\n"
      "version=\"5.0\"\n",
      "code=3 text=\"Buy\" url=\"https://shop.h/buy\" version=\"5\"",
      "code=2 text=\"New\" url=\"https://h/files/..\" version=\"5\"",
      "text=\"Get it: url=\" code=2 version=\"5\"",
      "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 10\r\n\r\nPK\x03\x04zipzip",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nonly a little",
      "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
      "HTTP/1.0 200 OK\r\n\r\n" + std::string(2000, 'x'),
  };
  std::vector<std::vector<uint8_t>> out;
  for (const std::string& t : texts) out.emplace_back(t.begin(), t.end());
  return out;
}

}  // namespace fuzz
