#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::vdisc {

// Unusable: a write was started on the disc and did not finish, as a CD-R is left by a stopped
// burn; it holds no readable track (a cd-rw one can be blanked).
enum class DiscState { None, Blank, Complete, Unusable };
enum class Medium { CdR, CdRw, CdRom, Dvd };

struct TrackEntry {
  int number = 1;
  uint32_t lba = 0;  // first sector of the track (index 1)
  int control = 0;   // Q control nibble: 0 audio, 4 data
  bool operator==(const TrackEntry&) const = default;
};

// The contents of a virtual disc's disc.txt.
struct DiscInfo {
  DiscState state = DiscState::None;
  Medium medium = Medium::CdR;
  std::vector<TrackEntry> tracks;
  uint32_t leadout = 0;
  // Sectors the medium holds from LBA 0, as its ATIP gives the lead-out start; 0 for the default.
  uint32_t capacity = 0;
  // CD-Text and codes; empty when absent.
  std::string upc;
  std::string title;
  std::string performer;
  std::map<int, std::string> isrc;
  std::map<int, std::string> trackTitle;
  std::map<int, std::string> trackPerformer;
  bool operator==(const DiscInfo&) const = default;

  // Length of track index (0-based) in sectors, up to the next track or the lead-out.
  uint32_t TrackLength(size_t index) const;
  // The capacity, or the default one of an 80-minute disc.
  uint32_t Capacity() const;
};

// An 80-minute CD-R: lead-out at 79:59:74.
inline constexpr uint32_t kDefaultCapacity = (79u * 60 + 59) * 75 + 74 - 150;

inline constexpr const char* kDiscInfoMagic = "melodane-virtual-disc";
inline constexpr const char* kDiscInfoFile = "disc.txt";
inline constexpr const char* kSectorsFile = "sectors.bin";
inline constexpr const char* kErrorsFile = "errors.txt";

const char* StateName(DiscState state);
const char* MediumName(Medium medium);
std::optional<DiscState> ParseState(const std::string& name);
std::optional<Medium> ParseMedium(const std::string& name);

// Parses disc.txt. Blank lines and lines starting with '#' are skipped, unknown keys ignored. The
// first line read must be the magic with version 1. Fails (with a reason in *error) on a bad
// magic, a malformed known key, or tracks that are not numbered 1, 2, ... in rising order below
// the lead-out.
std::optional<DiscInfo> ParseDiscInfo(const std::string& text, std::string* error = nullptr);
std::string FormatDiscInfo(const DiscInfo& info);

// Reads and writes the disc.txt of a folder. Writing goes through a temporary file and a rename.
std::optional<DiscInfo> ReadDiscInfo(const std::string& folder, std::string* error = nullptr);
[[nodiscard]] bool WriteDiscInfo(const std::string& folder, const DiscInfo& info, std::string* error = nullptr);

// A range of sectors that reads as an unrecovered read error: every time, or only the first
// `times` reads of it by an emulated drive.
struct UnreadableRange {
  uint32_t lba = 0;
  uint32_t count = 0;
  uint32_t times = 0;  // 0: every read
  bool operator==(const UnreadableRange&) const = default;
};
// A range of sectors that a READ CD returns short: GOOD status and fewer bytes than asked.
struct ShortReadRange {
  uint32_t lba = 0;
  uint32_t count = 0;
  bool operator==(const ShortReadRange&) const = default;
};
// Parses errors.txt ("unreadable LBA COUNT [TIMES]" lines, and "short LBA COUNT" lines into
// *shortReads when given; others are skipped like in disc.txt).
std::vector<UnreadableRange> ParseErrors(const std::string& text, std::vector<ShortReadRange>* shortReads = nullptr);
std::vector<UnreadableRange> ReadErrors(const std::string& folder, std::vector<ShortReadRange>* shortReads = nullptr);

// folder + "/" + name, without doubling the slash.
std::string InFolder(const std::string& folder, const std::string& name);

}  // namespace platform::vdisc
