#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The table of contents of the last disc read, process-wide.
constexpr int kTocEntries = 128;

// Block addresses a drive can give for a CD: from the 2-second pre-gap before the first track to
// 100 minutes, more than any CD holds. An address outside comes from a faulty drive or disc.
constexpr int64_t kFirstDiscBlock = -150;
constexpr int64_t kLastDiscBlock = 100 * 60 * 75;
inline bool IsDiscBlock(int64_t lba) { return lba >= kFirstDiscBlock && lba <= kLastDiscBlock; }
// A 4-byte big-endian block address of a drive's reply, as the signed number it stands for.
inline int64_t BlockAddress(const uint8_t* p) {
  return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                              (static_cast<uint32_t>(p[2]) << 8) | p[3]);
}

// The part of the TOC that tells one disc from another; compared as a whole.
struct DiscTocBlock {
  int sessionCount = 0;
  int trackCount = 0;
  int minute[kTocEntries] = {};
  int second[kTocEntries] = {};
  int frame[kTocEntries] = {};
  int start[kTocEntries] = {};   // the drive's block address; entry N is the lead-out
  int length[kTocEntries] = {};  // sectors
  bool operator==(const DiscTocBlock&) const = default;
};

struct DiscToc {
  DiscTocBlock block;
  int entries = 0;        // N: tracks in the TOC (the lead-out is entry N)
  uint32_t discId = 0;
  char brand[128] = {};
  char discIdText[128] = {};
  char trackLines[kTocEntries][128] = {};
};

// The online lookup as ReadToc uses it: the CDDB client unless another is installed.
class DiscLookup {
 public:
  struct Match {
    std::string category;
    std::string discId;
    std::string artist;
    std::string title;
  };
  virtual ~DiscLookup() = default;
  // The matches for the disc (empty: none). Throws or returns empty on a failed request.
  virtual std::vector<Match> Query(uint32_t discId, const std::vector<int>& minutes, const std::vector<int>& seconds,
                                   const std::vector<int>& frames) = 0;
  // The track titles of a match; false when the read failed.
  virtual bool Read(const std::string& category, const std::string& discId, std::vector<std::string>* titles) = 0;
};
void SetDiscLookup(DiscLookup* lookup);  // null: the CDDB client

bool ReadToc(int driveIndex, bool lookup, int ignored);

// ReadToc in its two halves, so that a caller can let go of the drive before the online lookup:
// the drive's half reads the tables and holds no drive when it returns; the second half looks the
// disc up when asked, needing no drive, and then keeps the tables and texts.
struct TocRead {
  bool discFound = false;  // a readable disc was in the drive
  bool ok = false;         // the drive gave a table: ReadToc's result
  bool lookup = false;
  DiscToc toc;                                // the tables as the drive gave them
  std::vector<int> minutes, seconds, frames;  // what the lookup asks with: entries 0 .. N
};
// The drive's half; its result is ReadToc's.
bool ReadTocFromDrive(int driveIndex, bool lookup, TocRead* read);
void FinishTocRead(TocRead& read);

int GetTrackCount();
std::string GetTrackTitle(int track);
std::string GetTrackArtist(int track);
std::string GetDiscBrand();
std::string GetDiscId();
bool IsSameDisc(int driveIndex);
int DigitSum(int n);
// The CDDB disc id of N tracks whose minute/second tables hold entries 0 .. N (N the lead-out).
uint32_t ComputeDiscId(const int* minutes, const int* seconds, int entries);

// A copy of the tables (any thread).
DiscToc GetDiscTocCopy();
uint32_t GetDiscIdValue();
// The looked-up texts kept across a TOC read of the same disc.
struct DiscTexts {
  std::string brand;
  std::string discIdText;
  std::vector<std::string> trackLines;
};
DiscTexts GetDiscTexts();
void SetDiscTexts(const DiscTexts& texts);
// Reads a start and length of a track (GetTrackExtent's tables).
bool GetTocExtent(int track, int* start, int* length);

void ResetDiscToc();  // tests
