#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/scsi/CdTextPacks.h"
#include "platform/scsi/EmulatedWriteBuffer.h"
#include "platform/scsi/MmcCueSheet.h"
#include "platform/scsi/ScsiTransport.h"
#include "platform/vdisc/DiscWriter.h"

namespace platform::scsi {

// What the emulated drive offers for writing: the R-W sub-channel forms it writes with its audio
// (a drive that offers neither writes audio alone) and whether it has buffer under-run protection.
struct WriteOffer {
  bool rwRaw = true;     // 96 bytes as on the disc (data block type 3, cue form 01b)
  bool rwPacked = true;  // 96 bytes of packs (data block type 2, cue form 11b)
  // With it (and the BUF bit of page 05h set by the host) a drive whose buffer runs dry waits for
  // the host; without it the disc is spoilt, as on a writer of the years before it.
  bool underrunProtection = true;
  // How many times faster than a real drive of its speed the drive empties its buffer and closes
  // the disc, for tests that burn many discs.
  uint32_t speedup = 1;
};

// A track written track at once, and the session of such tracks being written.
struct EmulatedTaoTrack {
  uint32_t start = 0, length = 0;
  int control = 0;
};
struct EmulatedTaoSession {
  std::vector<EmulatedTaoTrack> closed;
  std::vector<platform::vdisc::WriteTrack> layout;
  std::vector<SubchannelForm> forms;
  bool trackOpen = false;
  uint32_t trackStart = 0, trackLength = 0;
  SubchannelForm trackForm = SubchannelForm::None;
  std::string trackIsrc;
  std::FILE* file = nullptr;  // the sectors of the closed and the open track
};

// Where the lead-in of a writable disc begins, as its ATIP tells: 97:26:66, LBA -11634.
inline constexpr uint8_t kLeadInMsf[3] = {97, 26, 66};
inline constexpr int64_t kLeadInStart = (97 * 60 + 26) * 75 + 66 - 450150;
// The drive's write buffer.
inline constexpr uint32_t kWriteBufferBytes = 4u << 20;
// Sectors the drive writes after the last one it was sent: the lead-out of a first session.
inline constexpr uint32_t kClosingSectors = 6750;
// The pause a track-at-once writer puts before each track after the first.
inline constexpr uint32_t kTaoPregap = 150;

// The writing side of the emulated drive over the virtual disc folder, as a CD-R/CD-RW writer runs
// it: the write parameters page, then session at once (a cue sheet and the whole session from
// LBA -150, or from the lead-in with CD-Text) or track at once (each track written at the next
// writable address, closed, and the session closed at the end). The drive checks that a medium is
// there before it hands a command over.
//
// The first sector written (not in a test write) marks the disc unusable, and only the end of the
// write (SYNCHRONIZE CACHE after the last sector of a session at once, the closed session of a
// track at once write) makes it complete: a write that stops or is killed part-way leaves a disc
// that says it is unusable, as a real CD-R is left. A test write checks and encodes the same and
// writes nothing. The buffer is emptied at the write speed; afterwards the drive is busy closing
// the disc for a while (long write in progress).
class EmulatedMmcWriter {
 public:
  EmulatedMmcWriter(std::string folder, WriteOffer offer);
  EmulatedMmcWriter(const EmulatedMmcWriter&) = delete;
  EmulatedMmcWriter& operator=(const EmulatedMmcWriter&) = delete;
  ~EmulatedMmcWriter();

  const WriteOffer& Offer() const { return offer_; }
  // Page 05h with the current (0), changeable (1) or default (2) values; nothing for saved ones.
  std::optional<std::vector<uint8_t>> WriteParametersPage(int pageControl) const;

  ScsiResult ModeSelect(const uint8_t* cdb, const uint8_t* data, size_t length);
  ScsiResult SendCueSheet(const uint8_t* cdb, const uint8_t* data, size_t length);
  ScsiResult Write(const uint8_t* cdb, const uint8_t* data, size_t length);
  ScsiResult SynchronizeCache(size_t length);
  ScsiResult CloseTrackSession(const uint8_t* cdb, size_t length);
  ScsiResult Blank(const uint8_t* cdb, size_t length);
  ScsiResult ReadBufferCapacity(const uint8_t* cdb, uint8_t* buffer, size_t length);
  // The write speed SET CD SPEED chose, in kB/s.
  void SetWriteSpeed(uint32_t kb) { speedKb_ = kb; }

  // A write has begun and not ended.
  bool Writing() const { return writer_.Active() || tao_.has_value(); }
  // The drive still writes out its buffer or closes the disc; most commands wait.
  bool LongWriteInProgress();
  // Ends a write part-way, as a reset of the drive does: the disc stays as the write left it.
  void Abandon();
  // Holds the disc folder for this drive alone, across processes; false when another holds it.
  bool Hold();

  // A track-at-once session being written: its closed tracks and the next writable address.
  using TaoTrack = EmulatedTaoTrack;
  struct TaoView {
    std::vector<TaoTrack> closed;
    uint32_t next = 0;  // next writable address of the open or the next track
    int control = 0;    // track mode of the page
  };
  std::optional<TaoView> TrackAtOnce() const;

 private:
  size_t BlockBytes(int64_t lba) const;
  bool Begin(std::string* error);
  bool MarkUnusable(std::string* error);
  ScsiResult WriteTao(int64_t lba, uint32_t count, const uint8_t* data, size_t length);
  void CloseTaoTrack();
  ScsiResult CloseTaoSession(size_t length);
  bool TakeLock();
  void ReleaseLock();
  // Feeds the buffer model; false and the write spoilt on an under-run.
  std::optional<ScsiResult> Buffer(size_t bytes, size_t length);
  void StartBuffer();
  void FlushBuffer(bool closing);
  double SectorsPerSecond() const;
  bool UnderrunProtected() const;
  int WriteType() const { return page_[2] & 0x0F; }
  bool TestWrite() const { return page_[2] & 0x10; }
  int DataBlockType() const { return page_[4] & 0x0F; }

  std::string folder_;
  WriteOffer offer_;
  std::vector<uint8_t> page_;
  std::optional<CuePlan> plan_;
  int64_t next_ = 0;
  CdTextPacks cdText_;
  platform::vdisc::DiscWriter writer_;
  std::optional<EmulatedTaoSession> tao_;
  EmulatedWriteBuffer buffer_;
  std::optional<EmulatedWriteBuffer::Clock::time_point> busyUntil_;
  uint32_t speedKb_ = 0xFFFF;
  int lockFd_ = -1;
  bool held_ = false;
};

}  // namespace platform::scsi
