/*
 * Turns copy positions and timings into progress figures: a percentage, a speed in tenths of X,
 * and the seconds left at that speed.
 */
#include <algorithm>

#include "CopyProcess.h"
#include "ConsoleProgressLog.h"

namespace zav {

int CopyPercent(uint64_t address, uint64_t first, uint64_t total) {
  if (total <= first || address <= first) return 0;
  uint64_t pct = (address - first) * 100 / (total - first);
  return static_cast<int>(pct > 100 ? 100 : pct);
}

// Example: 150 CD sectors in 1000 ms give perSecond 150000, then 200 hundredths of X, rounded to
// 20 tenths (2.0X); a non-zero requested speed caps the result.
uint32_t SpeedTenths(uint64_t sectors, uint64_t elapsedMs, bool dvd, uint32_t requestedX) {
  if (elapsedMs == 0) return 0;
  uint64_t perSecond = sectors * 1000000 / elapsedMs;
  uint64_t tenths = (perSecond / (dvd ? 6925 : 750) + 4) / 10;
  if (requestedX && tenths > uint64_t(requestedX) * 10) tenths = uint64_t(requestedX) * 10;
  return static_cast<uint32_t>(std::min<uint64_t>(tenths, 0xFFFFFFFEu));
}

uint32_t SecondsLeft(uint64_t sectorsLeft, bool dvd, uint32_t speedTenths) {
  uint64_t rate = uint64_t(dvd ? 692 : 75) * speedTenths / 10;
  if (rate == 0) return ConsoleProgressLog::kNone;
  return static_cast<uint32_t>(std::min<uint64_t>(sectorsLeft / rate, 0xFFFFFFFEu));
}

}  // namespace zav
