#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/scsi/CdTextPacks.h"
#include "platform/scsi/MmcCueSheet.h"
#include "platform/scsi/ScsiTransport.h"

namespace platform {
class Event;
}

namespace platform::scsi {

// One session-at-once audio session as the host sends it.
struct BurnSession {
  CueLayout cue;
  SubchannelForm form = SubchannelForm::None;
  // Forms the host can also send, tried in turn when the drive refuses the ones before.
  std::vector<SubchannelForm> otherForms;
  bool test = false;
  bool bufferUnderrunFree = false;  // turned on when the drive offers it
  std::vector<CdTextPacks::Pack> cdText;  // none: the drive writes the lead-in itself
};

// The host's side of a session-at-once burn, for any MMC writer: the write parameters page (the
// drive's own, read with MODE SENSE and sent back changed), the cue sheet, the CD-Text lead-in, the
// sectors in order from LBA -150 and the SYNCHRONIZE CACHE that closes the disc, after which it
// waits while the drive still reports the long write in progress. A drive that refuses the page or
// the cue sheet is offered the other data block types and sub-channel forms in turn, each refusal
// noted in the SCSI trace. A drive that is busy with its buffer (not ready, long write in progress)
// is asked again until the command's deadline; every failure is put in words.
class MmcBurner {
 public:
  static constexpr uint32_t kCommandMs = 30000;
  static constexpr uint32_t kSynchronizeMs = 600000;  // closing a session can take minutes
  static constexpr uint32_t kSectorsPerWrite = 26;

  MmcBurner(ScsiTransport& drive, platform::Event* abort) : drive_(drive), abort_(abort) {}

  bool Begin(const BurnSession& session, std::string* why);
  // The next block from LBA -150 on: 2352 bytes of audio, followed by 96 bytes of P-W when the
  // session's form carries sub-channel data.
  [[nodiscard]] bool Add(const uint8_t* block, std::string* why);
  // Sends what is left and closes the disc. Sending fewer sectors than the cue sheet holds is a
  // failure, and the disc is left as the drive leaves an unfinished one.
  bool Finish(std::string* why);
  int64_t Next() const { return next_; }
  // The form the drive took: what Add's blocks carry after their audio.
  SubchannelForm Form() const { return form_; }
  uint32_t BlockBytes() const { return form_ == SubchannelForm::None ? 2352u : 2448u; }

 private:
  ScsiResult Send(const std::vector<uint8_t>& cdb, Direction direction, uint8_t* data, size_t length,
                  uint32_t timeoutMs);
  bool Fail(const char* step, const ScsiResult& r, std::string* why);
  [[nodiscard]] bool Flush(std::string* why);
  bool SendLayout(const BurnSession& session, std::string* why);
  [[nodiscard]] bool WriteLeadIn(const BurnSession& session, std::string* why);
  bool WaitWhileClosing(std::string* why);

  ScsiTransport& drive_;
  platform::Event* abort_;
  SubchannelForm form_ = SubchannelForm::None;
  int64_t next_ = -150;
  int64_t end_ = 0;
  std::vector<uint8_t> pending_;
  uint32_t pendingSectors_ = 0;
};

}  // namespace platform::scsi
