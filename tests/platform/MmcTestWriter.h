#pragma once

// A writer on the tests' side: burns a disc through any SCSI transport with the commands a
// session-at-once writer sends, built here byte by byte from the MMC layouts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/scsi/ScsiTransport.h"

namespace mmctest {

using platform::scsi::Direction;
using platform::scsi::ScsiResult;
using platform::scsi::ScsiTransport;

ScsiResult Send(ScsiTransport& drive, std::vector<uint8_t> cdb, Direction direction = Direction::None,
                std::vector<uint8_t>* data = nullptr);
// "05/21/02", or "GOOD".
std::string SenseOf(const ScsiResult& r);

// Data block types of the write parameters page.
enum class Block : uint8_t { Audio = 0, PackedPw = 2, RawPw = 3 };

struct BurnTrack {
  uint32_t pregap = 0;          // index-0 sectors before it (track 1: the fixed 150 before 00:02:00)
  std::vector<uint8_t> audio;   // whole sectors of 2352 bytes
  std::vector<uint8_t> sub;     // 96 bytes a sector when the block type carries P-W, else empty
  int control = 0;
};

struct BurnPlan {
  std::vector<BurnTrack> tracks;
  Block block = Block::Audio;
  // Page 05h says data block type 0 whatever the cue sheet's blocks are, as some hosts send it.
  bool pageBlockTypeZero = false;
  bool testWrite = false;
  bool bufferUnderrunFree = true;  // the BUF bit of page 05h
  // By track (0-based): its ISRC, and where its index 2, 3, ... begin in sectors from its start.
  std::map<size_t, std::string> isrc;
  std::map<size_t, std::vector<uint32_t>> laterIndices;
  std::string upc;
  // CD-Text in the lead-in: [0] the album's, [n] track n's; none when both are empty.
  std::vector<std::string> titles, performers;
  // The blocks as sent from LBA -150 on; when empty they are made from the tracks.
  std::vector<uint8_t> session;
};

bool HasCdText(const BurnPlan& plan);
// The CD-Text packs of a plan (18 bytes each, CRC included), titles then performers.
std::vector<std::vector<uint8_t>> CdTextPacks(const BurnPlan& plan);
// Lead-in sectors of 96 bytes: the packs as six-bit symbols, four a sector, over and over.
std::vector<uint8_t> CdTextLeadIn(const BurnPlan& plan, uint32_t sectors);

// The write parameters page (05h) in a MODE SELECT(10) parameter list.
std::vector<uint8_t> WriteParameters(Block block, bool testWrite, int writeType = 2, bool bufferUnderrunFree = true);
// The cue sheet of a plan: lead-in, each track's index 0 and 1, the lead-out.
std::vector<uint8_t> CueSheet(const BurnPlan& plan);
// Sectors written from LBA -150 on: the lead-in pre-gap (silence), then each track's pre-gap and
// audio, each sector with its 96 bytes when the block type carries them.
std::vector<uint8_t> SessionData(const BurnPlan& plan);
size_t BlockBytes(Block block);

// The sequence of a burn, command by command; each step gives the drive's answer.
class Burner {
 public:
  Burner(ScsiTransport& drive, BurnPlan plan)
      : drive_(drive), plan_(std::move(plan)), data_(plan_.session.empty() ? SessionData(plan_) : plan_.session) {}
  ScsiResult SelectWriteParameters();
  // Where the lead-in begins, from the ATIP (READ TOC format 4): the first block a write with
  // CD-Text sends.
  ScsiResult ReadLeadInStart();
  ScsiResult SendCueSheet();
  // Writes the next `sectors` sectors (all that are left when 0) in commands of at most `chunk`, each
  // sent again while the drive's buffer is full.
  ScsiResult Write(uint32_t sectors = 0, uint32_t chunk = 27);
  ScsiResult SynchronizeCache();
  // Waits (with a deadline) while the drive reports a long write in progress: it is writing out
  // its buffer and closing the disc.
  bool WaitUntilWritten();
  // The whole burn; the first answer that is not GOOD, or GOOD.
  ScsiResult Run();
  int64_t Next() const { return next_; }
  uint32_t Total() const { return static_cast<uint32_t>(data_.size() / BlockBytes(plan_.block)); }

 private:
  ScsiTransport& drive_;
  BurnPlan plan_;
  std::vector<uint8_t> data_;
  std::vector<uint8_t> leadIn_;
  int64_t leadInStart_ = -150;
  int64_t next_ = -150;
};

}  // namespace mmctest
