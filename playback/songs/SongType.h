#pragma once

#include <initializer_list>
#include <string_view>

// The type of a Play List song. Its text is what song lists, the Play List files, the settings
// and the tools store, so the texts never change; the code compares the enum.
enum class SongType {
  Unknown,  // a text that names none of these
  Mp3g,     // "MP3G": MP3 audio beside its CD+G file
  Wmag,     // "WMAG"
  Wavg,     // "WAVG"
  Zip,      // "ZIP": an MP3+G archive, played as the type of the audio inside
  Mp3,      // "MP3": audio only
  Wma,      // "WMA"
  Wav,      // "WAV": a WAV file or a CD audio track
  Bin,      // "BIN": raw sectors with their subcodes
  Cdg,      // "CDG"
  CdCdg,    // "CDCDG": a KMA chunk container
  HdCdg,    // "HDCDG" and the other HD kinds: KMA containers with a header
  HdBin,    // "HDBIN"
  HdMp3g,   // "HDMP3G"
  HdZip,    // "HDZIP"
  HdAud,    // "HDAUD"
};

namespace songtype {

// The stored text of a type; "" for Unknown.
const char* Text(SongType type);
// The type a stored text names, upper case as stored; Unknown for any other text.
SongType FromText(std::string_view text);

inline bool IsOneOf(SongType type, std::initializer_list<SongType> types) {
  for (SongType t : types)
    if (t == type) return true;
  return false;
}

// Played by the CD+G engine rather than the audio player.
bool PlaysOnCdgEngine(SongType type);
// Has pictures to show while it plays.
bool HasGraphics(SongType type);
// Sound only: the song ends when its audio does.
bool IsAudioOnly(SongType type);

}  // namespace songtype
