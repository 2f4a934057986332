/*
 * Serves canned HTTP replies on a loopback port for lookup tests, with helpers that build the
 * reply texts. The constructor binds the socket and starts one thread in Run, which accepts a
 * connection, passes it to Serve and closes it before accepting the next. Serve reads the request
 * headers, records them and takes the next reply under lock_, then wakes WaitForRequests. Every
 * blocking wait goes through WaitOn, which also watches the pipe the destructor writes to, so the
 * thread can stop.
 */
#include "tests/drives/CddbTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace drivetest {

std::string HttpReply(const std::string& body, const std::string& eol, const std::string& status) {
  // No Content-Length header is written, so a client learns the body ended when the connection
  // closes.
  return status + eol + "Content-Type: text/plain" + eol + eol + body;
}

std::string XmcdRecord(const std::string& eol) {
  const std::string lines[] = {"# xmcd",
                               "#",
                               "# Track frame offsets:",
                               "#\t150",
                               "#\t14250",
                               "#\t30000",
                               "#",
                               "# Disc length: 600 seconds",
                               "#",
                               "# Revision: 3",
                               "# Submitted via: KaraokeMaker 2.0 beta",
                               "#",
                               "DISCID=10025603,10025604",
                               "DTITLE=SoundBrand / SB1234-05",
                               "DYEAR=1999",
                               "DGENRE=Karaoke",
                               "TTITLE0=Singer One / First Song",
                               "TTITLE1=A title split",
                               "TTITLE1= over two lines",
                               "TTITLE2=Tab\\there\\nand \\\\ slash",
                               "EXTD=",
                               "EXTT0=",
                               "EXTT1=",
                               "EXTT2=",
                               "PLAYORDER=2,0,1"};
  std::string text;
  for (const std::string& l : lines) text += l + eol;
  return text;
}

std::string ReadReplyOf(const std::string& xmcd, const std::string& eol) {
  // The body is the 210 line, then the record, then a line holding only a dot.
  return HttpReply("210 karaoke 10025603 CD database entry follows" + eol + xmcd + "." + eol, eol);
}

CddbTestServer::CddbTestServer(std::vector<CannedReply> replies, bool ipv6) : replies_(std::move(replies)) {
  // On any failure the constructor returns with listen_ still -1, so Listening() is false and no
  // thread runs.
  if (pipe(stopPipe_) != 0) return;
  const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The zeroed address has port 0, so the kernel picks a free port, which getsockname reads back
  // below.
  sockaddr_storage addr{};
  socklen_t len = 0;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return;
  }
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  listen_ = fd;
  // The thread starts last, after listen_ and port_ are set, because Run uses listen_ at once.
  thread_ = std::thread(&CddbTestServer::Run, this);
}

CddbTestServer::~CddbTestServer() {
  if (stopPipe_[1] >= 0) {
    // The byte is never read, so the pipe stays readable and every later WaitOn returns false too.
    const char c = 's';
    (void)!write(stopPipe_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  if (listen_ >= 0) close(listen_);
  for (int fd : stopPipe_)
    if (fd >= 0) close(fd);
}

std::vector<std::string> CddbTestServer::Requests() {
  std::lock_guard<std::mutex> g(lock_);
  return requests_;
}

bool CddbTestServer::WaitForRequests(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> g(lock_);
  return arrived_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
}

bool CddbTestServer::WaitOn(int fd, short events, int timeoutMs) {
  pollfd p[2] = {{fd, events, 0}, {stopPipe_[0], POLLIN, 0}};
  // Only a readable stop pipe gives false; a timeout, an error or fd readiness all give true. poll
  // skips a negative fd, so WaitOn(-1, 0, ms) is a pause that stopping cuts short.
  poll(p, 2, timeoutMs);
  return !(p[1].revents & POLLIN);
}

void CddbTestServer::Run() {
  for (;;) {
    if (!WaitOn(listen_, POLLIN, -1)) return;
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Serve(fd);
    close(fd);
  }
}

void CddbTestServer::Serve(int fd) {
  std::string request;
  char buffer[4096];
  // Reading stops at the first CRLF blank line, so a request with bare LF line ends is never
  // recorded.
  while (request.find("\r\n\r\n") == std::string::npos) {
    if (!WaitOn(fd, POLLIN, -1)) return;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  CannedReply reply;
  {
    std::lock_guard<std::mutex> g(lock_);
    requests_.push_back(request);
    // next_ is clamped to the last reply: with two replies the third request gets index min(2, 1)
    // = 1. With no replies the default reply closes the connection with nothing sent.
    if (!replies_.empty()) reply = replies_[std::min(next_++, replies_.size() - 1)];
  }
  arrived_.notify_all();
  if (!reply.silent) {
    // Example: 10 bytes with trickle 4 go out as 4, 4 and 2 bytes, with a pause before the second
    // and third pieces.
    const size_t step = reply.trickle ? reply.trickle : reply.text.size();
    for (size_t at = 0; at < reply.text.size(); at += step) {
      if (at && !WaitOn(-1, 0, reply.trickleGapMs)) return;
      // MSG_NOSIGNAL makes a send to a client that has hung up fail, instead of raising SIGPIPE.
      if (send(fd, reply.text.data() + at, std::min(step, reply.text.size() - at), MSG_NOSIGNAL) < 0) return;
    }
  }
  if (reply.silent || reply.keepOpen) {
    // Until the client hangs up or the test ends.
    while (WaitOn(fd, POLLIN, -1)) {
      if (recv(fd, buffer, sizeof buffer, 0) <= 0) return;
    }
  }
}

}  // namespace drivetest
