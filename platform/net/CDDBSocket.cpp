/*
 * Gives CCDDB a TCP connection that blocks its caller and is built on a non-blocking socket.
 * Resolve turns the host into addresses, Connect tries them in turn, and Send, WaitReadable and
 * Receive carry the request and the reply. Every wait goes through WaitFor, which polls in steps
 * of at most 50 ms and asks the cancel test between steps, so each call ends by its deadline or
 * soon after a cancel. The caller passes one deadline for each phase and receives error numbers
 * through *error.
 */
#include "platform/net/CDDBSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A cancel is noticed within this time even while a wait has longer to run.
constexpr int kCancelStepMs = 50;

// The time left, capped at the cancel step; it is 0 once the deadline has passed, which tells
// WaitFor to make one last zero-length poll.
int MsUntil(CCDDBSocket::Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CCDDBSocket::Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), kCancelStepMs));
}

struct AddrInfoFree {
  void operator()(addrinfo* a) const {
    if (a) freeaddrinfo(a);
  }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

// Resolves without blocking past the deadline: numeric addresses at once, names through the
// resolver's asynchronous interface.
AddrList Resolve(const std::string& host, int port, CCDDBSocket::Clock::time_point deadline,
                 const CCDDBSocket::Cancel& cancel, int* error) {
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  // A numeric address resolves at once without a lookup; a name fails here and takes the
  // asynchronous path.
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) return AddrList(list);

  // The request lives on the heap: when the resolver cannot drop it in time it still writes to it.
  auto* request = new gaicb{};
  auto* names = new std::string[2]{host, service};
  auto* nameHints = new addrinfo{};
  nameHints->ai_family = AF_UNSPEC;
  nameHints->ai_socktype = SOCK_STREAM;
  // AI_ADDRCONFIG returns only the address families the machine has configured.
  nameHints->ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  request->ar_name = names[0].c_str();
  request->ar_service = names[1].c_str();
  request->ar_request = nameHints;
  gaicb* requests[1] = {request};
  if (getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) {
    delete request;
    delete[] names;
    delete nameHints;
    *error = EHOSTUNREACH;
    return nullptr;
  }
  int status = EAI_INPROGRESS;
  // Checks the request in cancel-sized steps and leaves the loop on cancel or at the deadline.
  while ((status = gai_error(request)) == EAI_INPROGRESS) {
    if ((cancel && cancel()) || CCDDBSocket::Clock::now() >= deadline) break;
    timespec step{0, kCancelStepMs * 1000000L};
    gai_suspend(requests, 1, &step);
  }
  if (status == EAI_INPROGRESS && gai_cancel(request) != EAI_CANCELED) {
    // Still running in the resolver's thread: leave the request to it.
    *error = (cancel && cancel()) ? ECANCELED : ETIMEDOUT;
    return nullptr;
  }
  // When the cancel took effect, the status is read again; it may be EAI_CANCELED or a result that
  // came in the meantime.
  if (status == EAI_INPROGRESS) status = gai_error(request);
  AddrList result(status == 0 ? request->ar_result : nullptr);
  if (status != 0 && request->ar_result) freeaddrinfo(request->ar_result);
  delete request;
  delete[] names;
  delete nameHints;
  // A cancel takes precedence, a cancelled lookup counts as a timeout, and any other failure
  // counts as EHOSTUNREACH.
  if (!result) *error = (cancel && cancel()) ? ECANCELED : (status == EAI_CANCELED ? ETIMEDOUT : EHOSTUNREACH);
  return result;
}

}  // namespace

std::string HostHeaderValue(const std::string& host, int port) {
  // A host containing ':' is an IPv6 address and goes in brackets, and port 80 is left out.
  // Example: "::1" with 8080 gives "[::1]:8080".
  const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return port == 80 ? name : name + ":" + std::to_string(port);
}

int CCDDBSocket::WaitFor(short events, Clock::time_point deadline, const Cancel& cancel, int* error) {
  // Returns 1 when poll reports the descriptor, also for an error or hang-up, which the caller
  // then meets on its next call; 0 when the deadline has passed; -1 with *error on cancel or on a
  // poll error other than EINTR.
  for (;;) {
    if (cancel && cancel()) {
      *error = ECANCELED;
      return -1;
    }
    const int step = MsUntil(deadline);
    pollfd p{fd_, events, 0};
    const int r = poll(&p, 1, step);
    if (r > 0) return 1;
    if (r < 0 && errno != EINTR) {
      *error = errno;
      return -1;
    }
    // A step of 0 is the final poll at the deadline, so only an empty poll at that point is a
    // timeout.
    if (r == 0 && step == 0) return 0;
  }
}

bool CCDDBSocket::Connect(const std::string& host, int port, Clock::time_point deadline, const Cancel& cancel,
                          int* error) {
  // Any earlier connection is dropped first.
  Close();
  AddrList list = Resolve(host, port, deadline, cancel, error);
  if (!list) return false;
  *error = EHOSTUNREACH;
  for (addrinfo* a = list.get(); a; a = a->ai_next) {
    fd_ = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd_ < 0) {
      *error = errno;
      continue;
    }
    // A non-blocking connect usually reports EINPROGRESS; the wait for writability and SO_ERROR
    // then tell whether it succeeded.
    if (connect(fd_, a->ai_addr, a->ai_addrlen) == 0) return true;
    if (errno != EINPROGRESS) {
      *error = errno;
      Close();
      continue;
    }
    const int w = WaitFor(POLLOUT, deadline, cancel, error);
    if (w == 1) {
      int soError = 0;
      socklen_t len = sizeof soError;
      if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0) return true;
      *error = soError ? soError : errno;
    } else if (w == 0) {
      *error = ETIMEDOUT;
    }
    Close();
    // The deadline and the cancel test are shared by all addresses, so after a timeout or cancel
    // no other address is tried; other errors move on to the next address.
    if (*error == ETIMEDOUT || *error == ECANCELED) return false;
  }
  return false;
}

bool CCDDBSocket::Send(const std::string& text, Clock::time_point deadline, const Cancel& cancel, int* error) {
  size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a signal; a partial
    // send continues from where it stopped.
    const ssize_t n = send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      *error = errno;
      return false;
    }
    // A full send buffer waits until the socket is writable again.
    const int w = WaitFor(POLLOUT, deadline, cancel, error);
    if (w == 0) *error = ETIMEDOUT;
    if (w != 1) return false;
  }
  return true;
}

int CCDDBSocket::WaitReadable(Clock::time_point deadline, const Cancel& cancel, int* error) {
  return WaitFor(POLLIN, deadline, cancel, error);
}

long CCDDBSocket::Receive(char* buffer, size_t size, int* error) {
  for (;;) {
    const ssize_t n = recv(fd_, buffer, size, 0);
    // 0 means the peer closed the connection; EAGAIN comes back as -1 with *error set, and the
    // caller retries.
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    *error = errno;
    return -1;
  }
}

// Can be called more than once; fd_ is -1 afterwards.
void CCDDBSocket::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}
