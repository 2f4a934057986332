#pragma once

#include <chrono>
#include <cstdint>

namespace platform::scsi {

// The write buffer of an emulated writer, in bytes, by the clock: the host fills it a command at a
// time, and once it has filled (or the host flushes it) the drive empties it onto the disc at its
// write speed.
// A drive that runs dry while the host has more to send stops writing: with buffer under-run
// protection it waits for the buffer to fill again, without it the disc is spoilt.
class EmulatedWriteBuffer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit EmulatedWriteBuffer(uint32_t capacityBytes) : capacity_(capacityBytes) {}

  // A write begins, the buffer empty, the drive writing `bytesPerSecond`.
  void Start(double bytesPerSecond, bool underrunProtected, Clock::time_point now);
  void Stop() { active_ = false; }
  bool Active() const { return active_; }

  // Brings the buffer to `now`. False once it has run dry without protection: an under-run.
  bool Advance(Clock::time_point now);
  bool UnderRun() const { return underrun_; }
  // The bytes that fit now.
  uint32_t Free() const { return capacity_ - static_cast<uint32_t>(held_); }
  uint32_t Capacity() const { return capacity_; }
  // Takes bytes in; false when they do not fit (an empty buffer takes any count).
  bool Add(uint32_t bytes);
  // The host has sent all it will: the drive writes out what it holds. When it will be done.
  Clock::time_point Flush(Clock::time_point now);

 private:
  uint32_t capacity_;
  double rate_ = 176400;
  bool protected_ = true;
  bool active_ = false;
  bool draining_ = false;
  bool underrun_ = false;
  double held_ = 0;
  Clock::time_point at_{};
};

}  // namespace platform::scsi
