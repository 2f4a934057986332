#pragma once

#include <cmath>
#include <cstdio>
#include <string>

// The values the Record Settings dialog shows and stores.
namespace recordsettings {

// "Disabled", then x1.5 to x3.5 in steps of 0.5.
constexpr const char* kBoostNames[6] = {"Disabled", "x1.5", "x2.0", "x2.5", "x3.0", "x3.5"};

// The boost list index of a stored boost; a value that is not in the table is "Disabled".
inline int BoostIndex(float boost) {
  if (!(boost > 0.0f)) return 0;
  const long index = std::lround(boost * 2.0) - 2;
  if (index < 1 || index > 5 || std::fabs(index / 2.0 + 1.0 - boost) > 0.01) return 0;
  return static_cast<int>(index);
}
inline float BoostValue(int index) { return index >= 1 && index <= 5 ? static_cast<float>(index / 2.0 + 1.0) : 0.0f; }

// The microphone offset beside the slider, in seconds ("+0.10", "-0.20", "0.00").
inline std::string OffsetText(int position) {
  char text[16];
  std::snprintf(text, sizeof text, position == 0 ? "%0.2f" : "%+0.2f", position / 50.0);
  return text;
}

}  // namespace recordsettings
