#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/scsi/CdTextPacks.h"
#include "platform/scsi/MmcCueSheet.h"
#include "platform/scsi/ScsiTransport.h"
#include "platform/vdisc/DiscWriter.h"

namespace platform::scsi {

// The R-W sub-channel forms a drive writes with its audio. A drive that offers neither writes audio
// alone.
struct WriteOffer {
  bool rwRaw = true;     // 96 bytes as on the disc (data block type 3, cue form 01b)
  bool rwPacked = true;  // 96 bytes of packs (data block type 2, cue form 11b)
};

// Where the lead-in of a writable disc begins, as its ATIP tells: 97:26:66, LBA -11634.
inline constexpr uint8_t kLeadInMsf[3] = {97, 26, 66};
inline constexpr int64_t kLeadInStart = (97 * 60 + 26) * 75 + 66 - 450150;

// The writing side of the emulated drive: the write parameters page, the cue sheet and a
// session-at-once write over the virtual disc folder, as a CD-R/CD-RW writer runs them. The drive
// checks that a medium is there before it hands a command over.
//
// A burn writes from the first pre-gap sector (LBA -150) on, in order; the 150 sectors before
// track 1 are not stored. With CD-Text the write begins at the lead-in, 96 bytes of R-W a sector up
// to LBA -151, and the disc keeps the titles and performers it carries. The first sector written (not in a test write) marks the disc unusable,
// and only a SYNCHRONIZE CACHE after the last sector makes it complete: a write that stops or is
// killed part-way leaves a disc that says it is unusable, as a real CD-R is left. A test write
// checks and encodes the same and writes nothing.
class EmulatedMmcWriter {
 public:
  EmulatedMmcWriter(std::string folder, WriteOffer offer) : folder_(std::move(folder)), offer_(offer) {}
  EmulatedMmcWriter(const EmulatedMmcWriter&) = delete;
  EmulatedMmcWriter& operator=(const EmulatedMmcWriter&) = delete;

  const WriteOffer& Offer() const { return offer_; }
  // Page 05h with the current (0), changeable (1) or default (2) values; nothing for saved ones.
  std::optional<std::vector<uint8_t>> WriteParametersPage(int pageControl) const;

  ScsiResult ModeSelect(const uint8_t* cdb, const uint8_t* data, size_t length);
  ScsiResult SendCueSheet(const uint8_t* cdb, const uint8_t* data, size_t length);
  ScsiResult Write(const uint8_t* cdb, const uint8_t* data, size_t length);
  ScsiResult SynchronizeCache(size_t length);
  ScsiResult Blank(const uint8_t* cdb, size_t length);

  // Sectors have been written and the write has not ended.
  bool Writing() const { return writer_.Active(); }
  // Ends a write part-way, as a reset of the drive does: the disc stays as the write left it.
  void Abandon();

 private:
  size_t BlockBytes(int64_t lba) const;
  bool Begin(std::string* error);

  std::string folder_;
  WriteOffer offer_;
  // Page 05h: session at once, audio, 2352-byte blocks, no test write.
  int writeType_ = 2;
  bool testWrite_ = false;
  int trackMode_ = 0;
  int dataBlockType_ = 0;
  std::optional<CuePlan> plan_;
  int64_t next_ = 0;
  CdTextPacks cdText_;
  platform::vdisc::DiscWriter writer_;
};

}  // namespace platform::scsi
