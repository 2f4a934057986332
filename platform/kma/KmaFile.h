#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// The header of the ".kma" / ".kme" / ".kmh" song family and the layouts of the bodies behind it:
// the one reader of that header for the whole program.
namespace kma {

constexpr size_t kHeaderBytes = 256;
// A chunk container interleaves CD+G and audio in pieces of 13 raw sectors.
constexpr uint32_t kChunkBytes = 31824;
constexpr char kMarker[] = "FEEDFACE";
constexpr size_t kMarkerBytes = 8;

enum Kind { kChunkContainer = 0, kHdCdg = 3, kHdBin = 4, kHdMp3g = 5, kHdZip = 6, kHdAud = 7 };

// How the header's texts become UTF-8: read as Windows-1252, or kept as they stand when they are
// UTF-8 already (as the song listing shows them) and read as Windows-1252 otherwise.
enum class Texts { Cp1252, KeepUtf8 };

struct Header {
  std::string artist;    // UTF-8
  std::string title;     // UTF-8
  std::string duration;  // "mm:ss"
  int kind = kChunkContainer;
  int kindByte = 0;  // the kind field as it stands, with or without the marker
  bool marked = false;      // the marker 0x40 stands at 165
  bool colonAt158 = false;  // where "mm:ss" has its ':'
  uint32_t audioCount = 0;  // chunk containers only
  uint32_t cdgCount = 0;
};

// Reads a header from its 256 bytes. Texts stop at their first NUL or at the end of their field.
Header ParseHeader(const uint8_t* bytes, Texts texts = Texts::Cp1252);
// Reads the header of a file; nothing when the file cannot be read or is shorter than a header.
std::optional<Header> ReadHeader(const std::string& path, Texts texts = Texts::Cp1252);
// Reads a header from the stream's position, leaving it behind the header; nothing when fewer
// bytes than a header are left.
std::optional<Header> ReadHeader(FILE* in, Texts texts = Texts::Cp1252);
// The kind a header names (a chunk container unless it is one of the HD kinds).
int KindOf(const uint8_t* bytes);
// The song type code of a kind ("CDCDG" for a chunk container).
const char* TypeCodeOf(int kind);
// A count field: decimal digits after optional leading blanks, up to the first other character.
uint32_t ParseCount(const uint8_t* field, size_t size);

// One piece of a chunk container's body, in file order.
struct Chunk {
  bool cdg = false;
  uint32_t bytes = 0;
};
// The counts of a chunk container held to what its file can hold: neither asks for more than the
// bytes behind the header (none when the file is shorter than a header).
struct Counts {
  uint32_t audio = 0;
  uint32_t cdg = 0;
};
Counts BoundedCounts(const Header& header, uint64_t fileBytes);

// The pieces of a chunk container with the given counts: CD+G first, then audio, in turn.
std::vector<Chunk> ChunkPlan(uint32_t audioCount, uint32_t cdgCount);

// Splits a chunk container body (the stream positioned behind the header) into the audio file
// and the CD+G buffer (already sized for cdgCount bytes). A short file ends each count early:
// the rest of the buffer stays as it was. False on a write error.
[[nodiscard]] bool SplitChunks(FILE* in, FILE* audioOut, uint32_t audioCount, uint32_t cdgCount, uint8_t* cdg);

}  // namespace kma
