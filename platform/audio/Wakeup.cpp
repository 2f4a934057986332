#include "platform/audio/Wakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::audio {

Wakeup::Wakeup() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Wakeup::~Wakeup() {
  if (fd_ >= 0) close(fd_);
}

void Wakeup::Signal() {
  const uint64_t one = 1;
  // A full counter (never reached in practice) already wakes the reader.
  [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
}

bool Wakeup::Wait(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  uint64_t count = 0;
  return read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0;
}

}  // namespace platform::audio
