#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/vdisc/DiscInfo.h"
#include "platform/vdisc/RwCodec.h"
#include "platform/vdisc/VdiscTypes.h"

namespace platform::vdisc {

struct WriteTrack {
  int control = 0;      // 0 audio, 4 data
  uint32_t pregap = 0;  // index-0 sectors before the track; 0 for track 1 (its pre-gap is not stored)
  uint32_t length = 0;  // sectors of the track itself, at least 1
  // Where index 2, 3, ... begin, in sectors from the track's start (its index 1), rising.
  std::vector<uint32_t> indexStarts;
  std::string isrc;
  std::string title;
  std::string performer;
};

struct WriteLayout {
  std::vector<WriteTrack> tracks;  // 1 to 99
  std::string upc;
  std::string title;
  std::string performer;
  // Q carries the catalogue number (mode 2) and each track's ISRC (mode 3) in one frame of every
  // 98, as a recorder writes them, besides the position data (mode 1). A frame due on the first or
  // last sector of an index moves on by a sector or two, so that every hundred frames still carry
  // one and a reader finds each index where it begins.
  bool codesInQ = false;
};

enum class WriteCheck {
  Ok,
  NoDisc,       // empty tray or unreadable disc.txt
  NotBlank,     // a finished disc (a cd-rw one can be blanked first)
  NotWritable,  // cd-rom or dvd
  BadLayout,    // no track, more than 99, an empty track or a pre-gap on track 1
  IoError,
};
const char* WriteCheckText(WriteCheck check);

// Whether a disc can take a write now.
WriteCheck CheckWritable(const DiscInfo& info, bool hasDisc);

// Blanks a cd-rw disc, finished or left unusable: state blank, no track; sectors.bin and what a
// stopped write left removed.
WriteCheck BlankDisc(const std::string& folder);

// Where each track of a layout lies once written.
DiscInfo LayoutDisc(const WriteLayout& layout, Medium medium);

// Turns the sectors of a planned disc, in disc order, into stored sectors: R-W parity and
// interleave, Q position data, P over the pre-gaps of the tracks after the first.
class SectorEncoder {
 public:
  SectorEncoder() = default;
  // pregaps: index-0 sectors before each track of the plan (the first one's is not stored).
  SectorEncoder(const DiscInfo& planned, const std::vector<uint32_t>& pregaps);
  // The same with the indices and the codes of Q as a layout gives them.
  SectorEncoder(const DiscInfo& planned, const WriteLayout& layout);
  // Encodes the sector at lba (the next one in order) into out (2448 bytes).
  void Encode(uint32_t lba, const uint8_t* audio, const std::array<Pack, kPacksPerSector>* packs,
              uint8_t* out);
  // The same with R-W symbols that are already as on the disc (parity added, interleaved): bits
  // 5-0 of the 96 bytes of rw96 are kept, P and Q are made here.
  void EncodeDiscRw(uint32_t lba, const uint8_t* audio, const uint8_t* rw96, uint8_t* out) const;
  // Which track (0-based) and whether in its pre-gap.
  bool Locate(uint32_t lba, size_t* track, bool* inPregap) const;

 private:
  void AddPQ(uint32_t lba, uint8_t* sector) const;
  void FindIndexStarts();
  // Which code frame, if any, Q carries at lba: 2 (catalogue number), 3 (ISRC) or 0.
  int CodeModeAt(uint32_t lba) const;
  // Where the code frame due at lba goes, or -1 when it has nowhere to go.
  int64_t PlaceCode(uint32_t due, int mode) const;
  bool StartsIndex(uint32_t lba) const;

  DiscInfo planned_;
  std::vector<uint32_t> pregapStart_;
  std::vector<std::vector<uint32_t>> indexStarts_;
  bool codesInQ_ = false;
  std::vector<uint32_t> indexStart_;  // every sector where an index (0, 1, 2, ...) begins, rising
  RwInterleaver interleaver_;
};

// Burns a virtual disc sector by sector as a recorder does: parity added to the R-W packs and the
// packs interleaved, Q position data with its CRC, P set in the pre-gap of every track after the
// first. Everything goes to temporary files in the disc folder, renamed over the disc only by
// Finish; Abort, a failure or destruction before Finish leaves the disc as it was. A test write
// runs the same checks and encoding but writes nothing.
class DiscWriter {
 public:
  DiscWriter() = default;
  DiscWriter(const DiscWriter&) = delete;
  DiscWriter& operator=(const DiscWriter&) = delete;
  ~DiscWriter();

  WriteCheck Begin(const std::string& folder, const WriteLayout& layout, bool testWrite,
                   std::string* error = nullptr);
  // The next sector in disc order (pre-gap sectors included). audio: 2352 bytes or null for
  // silence; packs: four R-W packs whose command, instruction and data symbols (0, 1, 4-19) are
  // used, or null for empty packs.
  [[nodiscard]] bool WriteSector(const uint8_t* audio, const std::array<Pack, kPacksPerSector>* packs);
  // The next sector with R-W symbols as they go on the disc (see SectorEncoder::EncodeDiscRw).
  [[nodiscard]] bool WriteSectorDiscRw(const uint8_t* audio, const uint8_t* rw96);
  // The next sector as it is stored, subcode included (a raw copy of another disc).
  [[nodiscard]] bool WriteRawSector(const uint8_t* sector);
  // Writes silence with empty packs up to (not including) lba.
  bool PadTo(uint32_t lba);
  // CD-Text learnt while writing (from a lead-in): the title, performer, track-title and
  // track-performer of text, for the tracks of the plan, go into the description Finish writes.
  void SetCdText(const DiscInfo& text);
  // Once every sector is written: flushes and renames, sets the disc complete.
  bool Finish(std::string* error = nullptr);
  void Abort();

  bool Active() const { return active_; }
  uint32_t Position() const { return position_; }
  uint32_t TotalSectors() const { return planned_.leadout; }
  const DiscInfo& Planned() const { return planned_; }
  // Which track (0-based) and whether in its pre-gap, for an lba of the plan.
  bool Locate(uint32_t lba, size_t* track, bool* inPregap) const {
    return encoder_.Locate(lba, track, inPregap);
  }

 private:
  [[nodiscard]] bool WriteRaw(const uint8_t* sector);

  std::string folder_;
  DiscInfo planned_;
  SectorEncoder encoder_;
  bool testWrite_ = false;
  bool active_ = false;
  uint32_t position_ = 0;
  std::FILE* file_ = nullptr;
  std::string tempPath_;
  std::vector<uint8_t> buffer_;
};

}  // namespace platform::vdisc
