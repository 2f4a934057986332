#pragma once

#include <atomic>
#include <cstdint>

namespace platform::audio {

// How much sound a device has played, as a listener hears it: what pictures that go with the
// sound follow. The device callback tells it what each buffer held; any thread asks for the
// position at this moment. A buffer handed over is not heard at once: the device plays it over
// the time it lasts, and a sound server or driver may hold further buffers before it (the
// queue periods). The callback side takes no lock, allocates nothing and never waits; readers
// retry while the callback writes (a sequence count).
class PlayedClock {
 public:
  // Only while no device feeds it: the stream's bytes per second and bytes per frame, and the
  // buffers the device holds beyond the one it plays.
  void Configure(uint32_t bytesPerSecond, uint32_t blockAlign, int queuePeriods);
  // Only while no device feeds it: nothing handed over, nothing heard.
  void Reset();

  // From the device callback: a buffer began that holds `bytes` of sound (the rest, if any, is
  // silence the device makes up).
  void OnBuffer(uint32_t bytes) noexcept { OnBufferAt(bytes, NowNs()); }
  // The same at a given time (steady clock, nanoseconds), for tests.
  void OnBufferAt(uint32_t bytes, int64_t atNs) noexcept;

  // Bytes of sound handed to the device so far.
  uint64_t Handed() const;
  // Bytes of sound heard by now: never more than handed over, never going back.
  uint64_t Heard() const;
  // The same at a given time (steady clock, nanoseconds), for tests.
  uint64_t HeardAt(int64_t nowNs) const;

  static int64_t NowNs();

 private:
  static constexpr int kHistory = 4;
  struct Buffer {
    std::atomic<uint64_t> before{0};  // bytes of sound handed over before it
    std::atomic<uint32_t> bytes{0};   // bytes of sound in it
    std::atomic<int64_t> atNs{0};     // when the device took it
  };

  std::atomic<uint32_t> sequence_{0};
  std::atomic<uint64_t> count_{0};  // buffers taken so far
  Buffer history_[kHistory];        // the last buffers, by their count modulo kHistory
  std::atomic<uint64_t> handed_{0};
  mutable std::atomic<uint64_t> lastHeard_{0};
  uint32_t bytesPerSecond_ = 176400;
  uint32_t blockAlign_ = 4;
  int queuePeriods_ = 0;
};

}  // namespace platform::audio
