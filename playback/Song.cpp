/*
 * Setters for song fields that cut each text to a fixed width without splitting a UTF-8 character,
 * and the conversion of duration text such as "3:45" into seconds.
 */
#include "playback/Song.h"

#include <cctype>

std::string CSong::CutToWidth(const std::string& text, size_t width) {
  if (width == 0) return {};
  // Keeps at most width - 1 bytes: width 5 cuts "abcdef" to "abcd".
  size_t keep = width - 1;
  if (text.size() <= keep) return text;
  // Step back over continuation bytes so the cut never leaves half a character.
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  return text.substr(0, keep);
}

namespace {
// 0x7FFFFFFF / 60 - 60 minutes times 60, plus two-digit seconds, still fits in int32.
constexpr int64_t kMaxMinutes = 0x7FFFFFFF / 60 - 60;

// Leading decimal number of a text as atoi reads it (blanks, a sign, digits); 0 when none.
int32_t LeadingNumber(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  // A sign is taken only directly before the digits.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t value = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    value = value * 10 + (s[i] - '0');
    if (value > kMaxMinutes) {  // no song is that long; keep minutes * 60 + seconds in range
      value = kMaxMinutes;
      break;
    }
  }
  return static_cast<int32_t>(negative ? -value : value);
}
}  // namespace

int32_t CSong::DurationToSeconds(const std::string& text) {
  if (text.empty()) return 0;
  size_t colon = text.find(':');
  int32_t minutes = colon == std::string::npos ? 0 : LeadingNumber(text.substr(0, colon));
  // Seconds come from the last two characters: "3:45" gives 3 * 60 + 45 = 225, "7" gives 7, and
  // "12:5" gives 720 because ":5" does not start with a number.
  int32_t seconds = LeadingNumber(text.size() >= 2 ? text.substr(text.size() - 2) : text);
  return minutes * 60 + seconds;
}

void CSong::SetDiscTrackId(const std::string& t) { discTrackId_ = CutToWidth(t, kDiscTrackIdWidth); }
void CSong::SetStatusText(const std::string& t) { statusText_ = CutToWidth(t, kStatusTextWidth); }
void CSong::SetTitle(const std::string& t) { title_ = CutToWidth(t, kTitleWidth); }
void CSong::SetArtist(const std::string& t) { artist_ = CutToWidth(t, kTitleWidth); }
void CSong::SetArtist2(const std::string& t) { artist2_ = CutToWidth(t, kTitleWidth); }
void CSong::SetType(const std::string& t) { type_ = CutToWidth(t, kTypeWidth); }
void CSong::SetInnerType(const std::string& t) { innerType_ = CutToWidth(t, kTypeWidth); }
void CSong::SetTrack(const std::string& t) { track_ = CutToWidth(t, kTrackWidth); }
void CSong::SetPath(const std::string& t) { path_ = t; }

void CSong::SetDuration(const std::string& t) {
  duration_ = CutToWidth(t, kDurationWidth);
  // Computed from the cut text, so the seconds always match the stored duration string.
  seconds_ = DurationToSeconds(duration_);
}
