/*
 * Maps song types to their stored texts through one table used in both directions, and groups
 * types for playback decisions with IsOneOf. Each type and each text appears once in the table, so
 * the scan order never changes a result.
 */
#include "playback/songs/SongType.h"

#include <iterator>
#include <utility>

namespace songtype {
namespace {

constexpr std::pair<SongType, const char*> kTexts[] = {
    {SongType::Mp3g, "MP3G"},   {SongType::Wmag, "WMAG"},   {SongType::Wavg, "WAVG"},
    {SongType::Zip, "ZIP"},     {SongType::Mp3, "MP3"},     {SongType::Wma, "WMA"},
    {SongType::Wav, "WAV"},     {SongType::Bin, "BIN"},     {SongType::Cdg, "CDG"},
    {SongType::CdCdg, "CDCDG"}, {SongType::HdCdg, "HDCDG"}, {SongType::HdBin, "HDBIN"},
    {SongType::HdMp3g, "HDMP3G"}, {SongType::HdZip, "HDZIP"}, {SongType::HdAud, "HDAUD"},
};

}  // namespace

// Unknown is not in the table, so it gives "".
const char* Text(SongType type) {
  for (const auto& [t, text] : kTexts)
    if (t == type) return text;
  return "";
}

// The compare is exact and case-sensitive: "mp3g" gives Unknown.
SongType FromText(std::string_view text) {
  for (const auto& [t, name] : kTexts)
    if (text == name) return t;
  return SongType::Unknown;
}

// Wav plays on this engine but is not in HasGraphics, and Zip belongs to none of the three groups.
bool PlaysOnCdgEngine(SongType type) { return IsOneOf(type, {SongType::Wav, SongType::Wavg, SongType::Bin}); }

bool HasGraphics(SongType type) {
  return IsOneOf(type, {SongType::Cdg, SongType::CdCdg, SongType::HdCdg, SongType::HdBin, SongType::HdMp3g,
                        SongType::HdZip, SongType::Mp3g, SongType::Wmag, SongType::Bin, SongType::Wavg});
}

bool IsAudioOnly(SongType type) { return IsOneOf(type, {SongType::Mp3, SongType::Wma, SongType::HdAud}); }

}  // namespace songtype
