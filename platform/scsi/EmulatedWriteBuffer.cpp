#include "platform/scsi/EmulatedWriteBuffer.h"

#include <algorithm>

namespace platform::scsi {

void EmulatedWriteBuffer::Start(double bytesPerSecond, bool underrunProtected, Clock::time_point now) {
  rate_ = std::max(1.0, bytesPerSecond);
  protected_ = underrunProtected;
  active_ = true;
  draining_ = false;
  underrun_ = false;
  held_ = 0;
  at_ = now;
}

bool EmulatedWriteBuffer::Advance(Clock::time_point now) {
  if (!active_) return !underrun_;
  const double seconds = std::chrono::duration<double>(now - at_).count();
  at_ = now;
  if (!draining_ || seconds <= 0) return !underrun_;
  const double left = held_ - seconds * rate_;
  if (left > 0) {
    held_ = left;
    return !underrun_;
  }
  held_ = 0;
  // Dry: a protected drive waits for the buffer to fill before it writes on.
  draining_ = false;
  if (!protected_) underrun_ = true;
  return !underrun_;
}

bool EmulatedWriteBuffer::Add(uint32_t bytes) {
  if (held_ >= 1 && held_ + bytes > capacity_) {
    draining_ = true;  // as full as the host can make it
    return false;
  }
  held_ += bytes;
  // The drive starts writing once its buffer is full.
  if (held_ >= capacity_) draining_ = true;
  return true;
}

EmulatedWriteBuffer::Clock::time_point EmulatedWriteBuffer::Flush(Clock::time_point now) {
  Advance(now);
  draining_ = true;
  protected_ = true;  // nothing more is coming: running dry now is the end of the write
  return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(held_ / rate_));
}

}  // namespace platform::scsi
