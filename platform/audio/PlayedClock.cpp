/*
 * Tracks how much handed-over sound has been heard, using a sequence count. The writer makes
 * sequence_ odd, stores a buffer record and the totals, then makes it even again; readers retry
 * when they see it odd or changed. OnBufferAt is the only writer during play, and Configure and
 * Reset run while no device feeds it. HeardAt estimates from a four-entry ring of recent buffer
 * records.
 */
#include "platform/audio/PlayedClock.h"

#include <algorithm>
#include <chrono>

namespace platform::audio {

int64_t PlayedClock::NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PlayedClock::Configure(uint32_t bytesPerSecond, uint32_t blockAlign, int queuePeriods) {
  // Floored at 1: blockAlign_ is a divisor in HeardAt.
  bytesPerSecond_ = bytesPerSecond > 0 ? bytesPerSecond : 1;
  blockAlign_ = blockAlign > 0 ? blockAlign : 1;
  // At most kHistory-2 (2) keeps the playing record at least one slot away from slot n % kHistory,
  // the next one the writer overwrites.
  queuePeriods_ = std::clamp(queuePeriods, 0, kHistory - 2);
}

void PlayedClock::Reset() {
  // The same odd/even bracket as OnBufferAt, so a reader never keeps a half-reset state.
  sequence_.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  count_.store(0, std::memory_order_relaxed);
  handed_.store(0, std::memory_order_relaxed);
  lastHeard_.store(0, std::memory_order_relaxed);
  sequence_.fetch_add(1, std::memory_order_release);
}

void PlayedClock::OnBufferAt(uint32_t bytes, int64_t now) noexcept {
  // count_ and handed_ are read and then stored back without an atomic add, so only one thread may
  // call this at a time.
  const uint64_t n = count_.load(std::memory_order_relaxed);
  const uint64_t before = handed_.load(std::memory_order_relaxed);
  Buffer& b = history_[n % kHistory];
  sequence_.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  b.before.store(before, std::memory_order_relaxed);
  b.bytes.store(bytes, std::memory_order_relaxed);
  b.atNs.store(now, std::memory_order_relaxed);
  handed_.store(before + bytes, std::memory_order_relaxed);
  count_.store(n + 1, std::memory_order_relaxed);
  sequence_.fetch_add(1, std::memory_order_release);
}

uint64_t PlayedClock::Handed() const { return handed_.load(std::memory_order_acquire); }

uint64_t PlayedClock::Heard() const { return HeardAt(NowNs()); }

uint64_t PlayedClock::HeardAt(int64_t nowNs) const {
  uint64_t heard = 0;
  // The writer is a few stores long: a reader that meets it tries again (and gives up on the
  // estimate only after many tries, keeping the last one it made).
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const uint32_t s1 = sequence_.load(std::memory_order_acquire);
    // An odd count means a write is in progress.
    if (s1 & 1) continue;
    const uint64_t n = count_.load(std::memory_order_relaxed);
    uint64_t estimate = 0;
    // Until more than queuePeriods_ buffers have been taken, nothing counts as heard.
    if (n > static_cast<uint64_t>(queuePeriods_)) {
      // Each buffer the device takes means the one `queuePeriods_` before it began to be heard.
      const Buffer& playing = history_[(n - 1 - queuePeriods_) % kHistory];
      const Buffer& latest = history_[(n - 1) % kHistory];
      const int64_t elapsed = std::max<int64_t>(0, nowNs - latest.atNs.load(std::memory_order_relaxed));
      // Example: 5 ms after the latest buffer at 176400 bytes/s gives 882 bytes into the playing
      // buffer, capped at that buffer's own size.
      const uint64_t into = static_cast<uint64_t>(static_cast<double>(elapsed) * 1e-9 * bytesPerSecond_);
      estimate = playing.before.load(std::memory_order_relaxed) +
                 std::min<uint64_t>(into, playing.bytes.load(std::memory_order_relaxed));
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) != s1) continue;
    heard = estimate;
    break;
  }
  // Whole frames, never going back.
  heard -= heard % blockAlign_;
  // lastHeard_ only rises: a lower estimate returns the highest value given so far instead.
  uint64_t last = lastHeard_.load(std::memory_order_relaxed);
  while (heard > last && !lastHeard_.compare_exchange_weak(last, heard, std::memory_order_relaxed)) {
  }
  return std::max(heard, last);
}

}  // namespace platform::audio
