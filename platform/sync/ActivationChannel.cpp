/*
 * Carries the single-instance hand-off over a Unix stream socket. The running copy listens on a
 * non-blocking socket; when that socket polls readable, TakeRequests drains every pending
 * connection. Another copy connects, sends "activate\n" and expects "ok\n" back. Expect and
 * SendAll carry these fixed short messages in both directions.
 */
#include "platform/sync/ActivationChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace platform {

namespace {

constexpr char kRequest[] = "activate\n";
constexpr char kAnswer[] = "ok\n";
// A copy sends its request as soon as it is connected; one that does not is not waited for.
constexpr int kRequestWaitMs = 500;

bool Address(const std::string& path, sockaddr_un* a) {
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  // The path and its terminating NUL must fit in sun_path; a longer path is refused rather than
  // cut.
  if (path.empty() || path.size() >= sizeof a->sun_path) return false;
  std::memcpy(a->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads until `text` has come whole or the deadline passed; false on anything else.
bool Expect(int fd, const char* text, int timeoutMs) {
  const size_t want = std::strlen(text);
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < want) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[16];
    // Reads no more than is still missing, so bytes after the expected text are never taken; poll
    // waits only for what is left of the deadline.
    const ssize_t n = read(fd, buf, std::min(sizeof buf, want - got.size()));
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return got == text;
}

bool SendAll(int fd, const char* text) {
  const size_t n = std::strlen(text);
  // MSG_NOSIGNAL keeps a peer that has already hung up from raising SIGPIPE; a short send counts
  // as a failure.
  return send(fd, text, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
}

}  // namespace

ActivationServer::~ActivationServer() {
  if (fd_ < 0) return;
  close(fd_);
  unlink(path_.c_str());
}

bool ActivationServer::Listen(const std::string& path) {
  sockaddr_un a;
  if (fd_ >= 0 || !Address(path, &a)) return false;
  // Removes a leftover socket file, because bind fails with EADDRINUSE on an existing path.
  unlink(path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || chmod(path.c_str(), 0600) != 0 ||
      listen(fd, 8) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

int ActivationServer::TakeRequests() {
  int asked = 0;
  for (;;) {
    const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // The listening socket is non-blocking, so accept4 fails once no connection is pending, and
    // the loop ends.
    if (client < 0) break;
    if (Expect(client, kRequest, kRequestWaitMs)) {
      ++asked;
      SendAll(client, kAnswer);
    }
    close(client);
  }
  return asked;
}

bool RequestActivation(const std::string& path, int timeoutMs) {
  sockaddr_un a;
  if (!Address(path, &a)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && SendAll(fd, kRequest) &&
                  Expect(fd, kAnswer, timeoutMs);
  close(fd);
  return ok;
}

}  // namespace platform
