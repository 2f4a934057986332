#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "playback/songs/SongType.h"

// Status bits of a song (bits 4-19 of its flag word). The status column shows the first set bit
// in the order "IMPORTED", "RECORD", "ERROR", "ABORTED", "PLAY", "CUE", "READY".
enum SongStatusFlags : int32_t {
  SONG_READY = 0x10,
  SONG_IMPORTED = 0x20,
  SONG_RECORD = 0x40,
  SONG_ABORTED = 0x80,
  SONG_CUE = 0x200,
  SONG_PLAY = 0x400,
  SONG_ERROR = 0x1000,
  SONG_STATUS_MASK = 0xFFFF0,
};

// One entry of the Play List (or of the import list's audition): which song, how to play it and
// what the list shows of it.
//
// Display texts keep the widths the list was laid out for (a setter keeps at most width - 1
// bytes, never splitting a UTF-8 character). The path is kept whole: a cut path would name
// another file.
class CSong {
 public:
  CSong() = default;
  virtual ~CSong() = default;

  // Field widths of the display texts, terminating byte included.
  static constexpr size_t kDiscTrackIdWidth = 16;
  static constexpr size_t kStatusTextWidth = 32;
  static constexpr size_t kDurationWidth = 16;
  static constexpr size_t kTitleWidth = 64;
  static constexpr size_t kTrackWidth = 16;

  void SetDiscTrackId(const std::string& text);
  void SetStatusText(const std::string& text);
  void SetTitle(const std::string& text);
  void SetArtist(const std::string& text);
  void SetArtist2(const std::string& text);
  void SetType(SongType type) { type_ = type; }
  // For a ZIP song, the type of what the archive holds (known once it is unpacked to play).
  void SetInnerType(SongType type) { innerType_ = type; }
  // The CD track of a song read from a drive ("05"); any text that names no track 1-99 ("-1"
  // for a file) leaves the song without one.
  void SetTrack(const std::string& text);
  void SetPath(const std::string& text);
  // "mm:ss"; the seconds are derived from it.
  void SetDuration(const std::string& text);

  const char* GetDiscTrackId() const { return discTrackId_.c_str(); }
  const char* GetStatusText() const { return statusText_.c_str(); }
  const char* GetDurationText() const { return duration_.c_str(); }
  SongType GetType() const { return type_; }
  SongType GetInnerType() const { return innerType_; }
  const char* GetTitle() const { return title_.c_str(); }
  const char* GetArtist() const { return artist_.c_str(); }
  const char* GetArtist2() const { return artist2_.c_str(); }
  const char* GetTrack() const { return track_.c_str(); }
  // The track's number, read once from the text when it was set; nothing for a file.
  std::optional<int> GetTrackNumber() const { return trackNumber_; }
  const char* GetPath() const { return path_.c_str(); }
  int32_t GetSeconds() const { return seconds_; }
  int32_t GetFlags() const { return flags_; }

  void SetReadyFlag() { flags_ |= SONG_READY; }
  void SetCueFlag() { flags_ |= SONG_CUE; }
  void SetPlayFlag() { flags_ |= SONG_PLAY; }
  void SetErrorFlag() { flags_ |= SONG_ERROR; }
  void ClearCueFlag() { flags_ &= ~SONG_CUE; }
  void ClearErrorFlag() { flags_ &= ~SONG_ERROR; }
  void ClearStatusFlags() { flags_ &= ~SONG_STATUS_MASK; }
  int32_t HasFlags(int32_t mask) const { return flags_ & mask; }

  // The text as a field of `width` bytes holds it.
  static std::string CutToWidth(const std::string& text, size_t width);
  // Whole seconds of a "mm:ss" text: minutes before the first ':', seconds in the last two
  // characters.
  static int32_t DurationToSeconds(const std::string& text);

 private:
  std::string discTrackId_;
  std::string statusText_;
  int32_t flags_ = 0;
  int32_t seconds_ = 0;
  std::string duration_;
  SongType type_ = SongType::Unknown;
  SongType innerType_ = SongType::Unknown;
  std::string title_;
  std::string artist_;
  std::string artist2_;
  std::string track_;
  std::optional<int> trackNumber_;
  std::string path_;
};
