#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace textnumber {

// The leading decimal number of a text as atoi reads it (blanks, a sign, digits; 0 when there are
// none), held within -limit .. limit, so that texts of any length never overflow.
int64_t LeadingNumber(const std::string& text, int64_t limit);

// The leading number as LeadingNumber reads it when it lies within lo .. hi; nothing when it lies
// outside, however many digits the text holds.
std::optional<int64_t> LeadingNumberIn(const std::string& text, int64_t lo, int64_t hi);

// A CD holds tracks 1 to 99.
constexpr int kFirstTrack = 1;
constexpr int kLastTrack = 99;

// The track a track text names ("07", "12"): its leading number as atoi reads it, when that is a
// track; nothing for any other text ("", "0", "-1", "100").
std::optional<int> TrackNumber(const std::string& text);

}  // namespace textnumber
