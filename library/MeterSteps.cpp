/*
 * Maps levels to meter pictures: a VU step is a sixteenth of the decibel span from level 100 to
 * full scale, cut by the volume's share of its maximum.
 */
#include "library/MeterSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace meters {

int VuStep(int level, int volume, int volumeMax) {
  auto dB = [](double x) { return x > 0 ? 20.0 * std::log10(x / 32768.0) : -1000000.0; };
  static const double floor = dB(100);
  int n = static_cast<int>((dB(level) - floor) * 16 / (0 - floor));
  if (n < 0 || n > 16) n = 0;
  if (volumeMax > 0) n = std::min(16, n * volume / volumeMax);
  return n;
}

int MicStep(int peak) { return std::min(12, std::abs(peak) / 2730); }

}  // namespace meters
