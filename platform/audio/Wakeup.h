#pragma once

#include <cstdint>

namespace platform::audio {

// How a sound callback tells a thread of ours that something happened without waiting for
// anything: an eventfd, written without blocking, read by the thread it wakes.
class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  bool Valid() const { return fd_ >= 0; }
  // Safe in a real-time callback: one non-blocking write, no lock.
  void Signal();
  // Waits up to timeoutMs for a signal and takes every signal given so far. True when there was one.
  bool Wait(int timeoutMs);

 private:
  int fd_ = -1;
};

}  // namespace platform::audio
