#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixtures/DiscFixtures.h"

// A 12-track karaoke disc for the peer programs: short tracks of noise (every sample counts), CD-Text,
// a catalogue number, ISRCs, one CD+G track, and the files each burner takes it from.
namespace peer {

inline constexpr uint32_t kTrackSectors = 320;  // above the 4 s and 302 sectors the burners ask for
inline constexpr uint32_t kPregap = 150;

struct AlbumTrack {
  std::vector<uint8_t> pcm;  // 16-bit little-endian stereo, whole sectors
  std::vector<uint8_t> cdg;  // .cdg bytes, 96 a sector; empty for a track without graphics
  std::string title, performer, isrc;
};

struct Album {
  std::string title = "Karaoke Hits", performer = "The Singers", upc = "0123456789012";
  std::vector<AlbumTrack> tracks;
  size_t cdgTrack = 4;  // the track (0-based) with graphics
  // Track 1 at LBA 0, each later one after a pre-gap of kPregap sectors.
  uint32_t Lba(size_t track) const { return static_cast<uint32_t>(track) * (kTrackSectors + kPregap); }
  uint32_t Leadout() const { return Lba(tracks.size() - 1) + kTrackSectors; }
};

Album MakeAlbum(uint32_t seed);

// The WAV file of a track (and, for Melodane, its .cdg of the same name beside it).
void WriteTrackFiles(const Album& album, const std::string& folder);
std::string WavPath(const std::string& folder, size_t track);

// Which tracks of a cdrdao burn carry R-W: the graphics track alone, or every track (empty packs
// where there are no graphics), as the program burns a disc with graphics.
enum class RwTracks { Graphics, All };
// A cdrdao toc file over the files of WriteTrackFiles; a track with R-W is a raw file of 2448-byte
// blocks (big-endian audio, then 96 bytes of packs), written as packed R-W.
// index2 > 0 puts an index 2 into track 3 that many sectors after its start.
std::string CdrdaoToc(const Album& album, const std::string& folder, bool cdText, RwTracks rw, uint32_t index2);
// A CDRWIN cue sheet over one little-endian BINARY file of the whole session, for cdrskin.
std::string CdrskinCue(const Album& album, const std::string& folder);
// The program's own cue sheet ("cuesheet.inf" form) with graphics, CD-Text, UPC and ISRCs.
std::string MelodaneCue(const Album& album, const std::string& folder);

// MM:SS:FF of a count of sectors, as cdrdao and cue sheets write it.
std::string Msf(uint32_t sectors);

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);

// What a burn of the album should have left on the virtual disc, checked with the tests' own reader.
struct Expect {
  bool cdText = true;
  bool graphics = true;
  bool codes = true;          // UPC and ISRCs
  uint32_t index2 = 0;        // sectors after track 3's start where its index 2 begins
  bool layout = true;         // the track addresses of a session at once burn
};
void ExpectBurnt(const std::string& disc, const Album& album, const Expect& expect);

}  // namespace peer
