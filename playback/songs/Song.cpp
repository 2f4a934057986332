/*
 * Implements the CSong setters that cut display texts to their field widths and derive the track
 * number and whole seconds. Each setter stores the cut text first and derives from that stored
 * text, so a derived value always matches what the list shows.
 */
#include "playback/songs/Song.h"

#include "platform/text/TextCodec.h"
#include "platform/text/TextNumber.h"

// A width counts the terminating byte, so width - 1 bytes are kept; width 0 returns an empty text
// instead of letting width - 1 wrap around to a huge size_t.
std::string CSong::CutToWidth(const std::string& text, size_t width) {
  if (width == 0) return {};
  return textcodec::CutUtf8(text, width - 1);
}

namespace {
// No song is that long; keeps minutes * 60 + seconds in range.
constexpr int64_t kMaxMinutes = 0x7FFFFFFF / 60 - 60;

int32_t LeadingNumber(const std::string& s) {
  return static_cast<int32_t>(textnumber::LeadingNumber(s, kMaxMinutes));
}
}  // namespace

// For "3:25" the minutes come from "3" and the seconds from "25", giving 3 * 60 + 25 = 205; "45"
// has no colon, so it gives 0 minutes and 45 seconds.
int32_t CSong::DurationToSeconds(const std::string& text) {
  if (text.empty()) return 0;
  size_t colon = text.find(':');
  int32_t minutes = colon == std::string::npos ? 0 : LeadingNumber(text.substr(0, colon));
  // A one-character text is read whole, because it has no last two characters to take.
  int32_t seconds = LeadingNumber(text.size() >= 2 ? text.substr(text.size() - 2) : text);
  return minutes * 60 + seconds;
}

void CSong::SetDiscTrackId(const std::string& t) { discTrackId_ = CutToWidth(t, kDiscTrackIdWidth); }
void CSong::SetStatusText(const std::string& t) { statusText_ = CutToWidth(t, kStatusTextWidth); }
void CSong::SetTitle(const std::string& t) { title_ = CutToWidth(t, kTitleWidth); }
void CSong::SetArtist(const std::string& t) { artist_ = CutToWidth(t, kTitleWidth); }
void CSong::SetArtist2(const std::string& t) { artist2_ = CutToWidth(t, kTitleWidth); }
void CSong::SetTrack(const std::string& t) {
  track_ = CutToWidth(t, kTrackWidth);
  // The number is read from the cut text, so it always agrees with the text the list shows.
  trackNumber_ = textnumber::TrackNumber(track_);
}
void CSong::SetPath(const std::string& t) { path_ = t; }

void CSong::SetDuration(const std::string& t) {
  duration_ = CutToWidth(t, kDurationWidth);
  seconds_ = DurationToSeconds(duration_);
}
