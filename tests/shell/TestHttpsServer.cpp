/*
 * Runs a TLS server for tests on a loopback port that the kernel chooses. Start loads the
 * certificate and key into an OpenSSL context, listens, and starts a thread running Serve. Serve
 * accepts one connection at a time and passes it to Handle. Handle reads the request, records it,
 * and answers from the Route set for that exact path, honouring delay, pause, endless, announced
 * and raw. lock_ guards routes_ and requests_, while stop_ with stopped_ lets Stop cut short any
 * wait before it joins the thread and frees the socket and context. TestCertificates::Make runs
 * the openssl program to build two authorities and a server certificate.
 */
#include "tests/shell/TestHttpsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/TestEnv.h"

// Stopping here joins the serving thread before the members it uses are destroyed.
TestHttpsServer::~TestHttpsServer() { Stop(); }

bool TestHttpsServer::Start(const std::string& certFile, const std::string& keyFile) {
  // A client that hangs up early must not end the test program.
  signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return false;
  // ctx_ is stored before the file checks, so Stop frees it even when Start then returns false.
  ctx_ = ctx;
  if (SSL_CTX_use_certificate_file(ctx, certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    return false;
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back into port_.
  addr.sin_port = 0;
  if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 8) != 0) return false;
  socklen_t len = sizeof addr;
  getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The thread starts only after every step has succeeded, so Serve always polls a listening
  // socket.
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void TestHttpsServer::Stop() {
  {
    std::lock_guard<std::mutex> g(lock_);
    // Setting the flag under lock_ means a wait_for in Handle cannot check its predicate and then
    // sleep past the notify.
    stop_ = true;
  }
  stopped_.notify_all();
  // The join comes before listen_ is closed, so Serve never polls a closed descriptor.
  if (thread_.joinable()) thread_.join();
  if (listen_ >= 0) ::close(listen_);
  listen_ = -1;
  if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  ctx_ = nullptr;
}

std::string TestHttpsServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpsServer::SetRoute(const std::string& path, Route route) {
  std::lock_guard<std::mutex> g(lock_);
  routes_[path] = std::move(route);
}

std::vector<TestHttpsServer::Request> TestHttpsServer::Requests() const {
  std::lock_guard<std::mutex> g(lock_);
  return requests_;
}

void TestHttpsServer::Serve() {
  while (!stop_) {
    pollfd p{listen_, POLLIN, 0};
    // The 100 ms timeout lets the loop see stop_ about ten times a second while idle.
    if (poll(&p, 1, 100) <= 0) continue;
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Five-second read and write timeouts keep a silent client from holding the only serving
    // thread indefinitely.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    Handle(fd);
    ::close(fd);
  }
}

void TestHttpsServer::Handle(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {  // a client that refuses the certificate ends here
    SSL_free(ssl);
    // Clears the failed handshake's errors so they do not show up in a later OpenSSL call on this
    // thread.
    ERR_clear_error();
    return;
  }
  std::string data;
  char buf[4096];
  size_t headerEnd = std::string::npos;
  size_t contentLength = 0;
  while (true) {
    if (headerEnd == std::string::npos) {
      headerEnd = data.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        const std::string head = data.substr(0, headerEnd);
        std::string lower;
        // The lowercased copy only finds the header name regardless of case; its value is taken
        // from head at the same offset, and 15 is the length of "content-length:".
        for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t cl = lower.find("content-length:");
        if (cl != std::string::npos) contentLength = std::stoul(head.substr(cl + 15));
      }
    }
    // The request is complete once the headers, the 4-byte blank line and the body have arrived;
    // for example, headerEnd 100 and length 10 need 114 bytes.
    if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) break;
    const int n = SSL_read(ssl, buf, sizeof buf);
    // A closed connection or a timeout stops reading with whatever has arrived.
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  // Without a complete header block, nothing is recorded or answered.
  if (headerEnd == std::string::npos) {
    SSL_free(ssl);
    return;
  }
  Request r;
  const std::string requestLine = data.substr(0, data.find("\r\n"));
  r.method = requestLine.substr(0, requestLine.find(' '));
  const size_t pathStart = requestLine.find(' ') + 1;
  // The path is the text between the first and second spaces of the request line.
  r.path = requestLine.substr(pathStart, requestLine.find(' ', pathStart) - pathStart);
  r.headers = data.substr(0, headerEnd);
  r.body = data.substr(headerEnd + 4, contentLength);
  // Paths with no route get a 404 with this body.
  Route route{"not found", 404, {}};
  {
    std::unique_lock<std::mutex> g(lock_);
    requests_.push_back(r);
    auto it = routes_.find(r.path);
    if (it != routes_.end()) route = it->second;
    // wait_for releases lock_ while waiting, and the wait ends early once Stop sets stop_.
    if (route.delay.count() > 0) stopped_.wait_for(g, route.delay, [this] { return stop_.load(); });
  }
  // An endless route sends no Content-Length; an announced value of 0 or more replaces the real
  // body size.
  const std::string length =
      route.endless ? std::string()
                    : "Content-Length: " +
                          std::to_string(route.announced >= 0 ? static_cast<unsigned long long>(route.announced)
                                                              : route.body.size()) +
                          "\r\n";
  const std::string head = "HTTP/1.1 " + std::to_string(route.status) + " X\r\nContent-Type: text/plain\r\n" +
                           length + "Connection: close\r\n\r\n";
  // A raw route's body already holds the status line and headers, so none are written here.
  if (!route.raw) SSL_write(ssl, head.data(), static_cast<int>(head.size()));
  // In pieces, so a download reports its progress more than once.
  for (size_t at = 0; at < route.body.size() && !stop_;) {
    const size_t n = std::min<size_t>(16384, route.body.size() - at);
    if (SSL_write(ssl, route.body.data() + at, static_cast<int>(n)) <= 0) break;
    at += n;
    // An endless body starts over from the beginning and repeats until a write fails or stop_ is
    // set.
    if (route.endless && at >= route.body.size()) at = 0;
    if (route.pause.count() > 0) {
      std::unique_lock<std::mutex> g(lock_);
      stopped_.wait_for(g, route.pause, [this] { return stop_.load(); });
    }
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
}

bool TestCertificates::Make(const std::string& folder) {
  caFile = folder + "ca.pem";
  otherCaFile = folder + "other-ca.pem";
  certFile = folder + "server.pem";
  keyFile = folder + "server.key";
  const std::string ext = folder + "server.ext";
  std::ofstream(ext) << "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  auto ca = [&](const std::string& file, const std::string& key, const std::string& name) {
    return testenv::Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                         "-nodes", "-keyout", key, "-out", file, "-days", "2", "-subj", "/CN=" + name, "-addext",
                         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                        nullptr, 60000) == 0;
  };
  // The && chain stops at the first openssl failure; the second authority signs nothing.
  return ca(caFile, folder + "ca.key", "Melodane Test Authority") &&
         ca(otherCaFile, folder + "other-ca.key", "Another Authority") &&
         testenv::Run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", keyFile, "-out", folder + "server.csr", "-subj", "/CN=localhost"},
                      nullptr, 60000) == 0 &&
         testenv::Run({"openssl", "x509", "-req", "-in", folder + "server.csr", "-CA", caFile, "-CAkey",
                       folder + "ca.key", "-CAcreateserial", "-out", certFile, "-days", "2", "-extfile", ext},
                      nullptr, 60000) == 0;
}
