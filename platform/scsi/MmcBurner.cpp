#include "platform/scsi/MmcBurner.h"

#include <algorithm>
#include <chrono>

#include "platform/scsi/MmcReply.h"
#include "platform/scsi/MmcWriterDisc.h"
#include "platform/sync/Event.h"

namespace platform::scsi {

namespace {

std::vector<uint8_t> WriteParameters(SubchannelForm form, bool test, bool bufferUnderrunFree) {
  std::vector<uint8_t> list(8 + 2 + 0x32, 0);
  uint8_t* p = list.data() + 8;
  p[0] = 0x05;
  p[1] = 0x32;
  p[2] = static_cast<uint8_t>((bufferUnderrunFree ? 0x40 : 0) | (test ? 0x10 : 0) | 0x02);  // session at once
  p[3] = 0x00;                                                   // audio, no pre-emphasis
  p[4] = static_cast<uint8_t>(form == SubchannelForm::Raw ? 3 : form == SubchannelForm::Packed ? 2 : 0);
  p[8] = 0x00;  // CD-DA session
  p[15] = 150;  // audio pause length
  return list;
}

bool Busy(const ScsiResult& r) {
  // Not ready while it becomes ready, or while its buffer is full during a long write.
  return r.SenseKey() == 0x02 && r.Asc() == 0x04 && (r.Ascq() == 0x01 || r.Ascq() == 0x07 || r.Ascq() == 0x08);
}

}  // namespace

ScsiResult MmcBurner::Send(const std::vector<uint8_t>& cdb, Direction direction, uint8_t* data, size_t length,
                           uint32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    ScsiResult r = drive_.Execute(cdb.data(), cdb.size(), direction, data, length, timeoutMs);
    if (r.ok || !Busy(r) || std::chrono::steady_clock::now() >= deadline) return r;
    // The drive asks for time: ask again shortly, unless the user stopped the burn.
    if (abort_ ? abort_->Wait(20) : (platform::SleepMs(20), false)) return r;
  }
}

bool MmcBurner::Fail(const char* step, const ScsiResult& r, std::string* why) {
  if (why) *why = std::string(step) + ": " + CommandFailureText(r);
  return false;
}

bool MmcBurner::Begin(const BurnSession& session, std::string* why) {
  form_ = session.form;
  pending_.clear();
  pendingSectors_ = 0;
  std::vector<uint8_t> page = WriteParameters(session.form, session.test, session.bufferUnderrunFree);
  ScsiResult r = Send({0x55, 0x10, 0, 0, 0, 0, 0, static_cast<uint8_t>(page.size() >> 8),
                       static_cast<uint8_t>(page.size()), 0},
                      Direction::Out, page.data(), page.size(), kCommandMs);
  if (!r.ok) return Fail("The drive refused the write settings", r, why);

  const bool cdText = !session.cdText.empty();
  std::vector<uint8_t> cue = BuildCueSheet(session.cue, session.form, cdText);
  r = Send({0x5D, 0, 0, 0, 0, 0, static_cast<uint8_t>(cue.size() >> 16), static_cast<uint8_t>(cue.size() >> 8),
            static_cast<uint8_t>(cue.size()), 0},
           Direction::Out, cue.data(), cue.size(), kCommandMs);
  if (!r.ok) return Fail("The drive refused the disc layout", r, why);
  // The lead-out: track 1's index 1 is LBA 0, whatever pre-gap it was given.
  end_ = 0;
  for (size_t i = 0; i < session.cue.tracks.size(); ++i) {
    if (i > 0) end_ += session.cue.tracks[i].pregap;
    for (uint32_t n : session.cue.tracks[i].indices) end_ += n;
  }

  next_ = -150;
  if (cdText) {
    // The lead-in carries the packs, from where the ATIP says it begins.
    std::vector<uint8_t> atip(28, 0);
    r = Send({0x43, 0x02, 0x04, 0, 0, 0, 0, 0, 28, 0}, Direction::In, atip.data(), atip.size(), kCommandMs);
    if (!r.ok) return Fail("The drive gave no lead-in start for CD-Text", r, why);
    const int64_t leadIn = (atip[8] * 60 + atip[9]) * 75 + atip[10] - (atip[8] >= 90 ? 450150 : 150);
    if (leadIn >= -150) return Fail("The drive gave no lead-in start for CD-Text", ScsiResult{}, why);
    const std::vector<uint8_t> rw = CdTextLeadIn(session.cdText, static_cast<size_t>(-150 - leadIn));
    int64_t lba = leadIn;
    for (size_t at = 0; at < rw.size();) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kSectorsPerWrite * 24, (rw.size() - at) / 96));
      const uint32_t a = static_cast<uint32_t>(lba);
      r = Send({0x2A, 0, static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
                static_cast<uint8_t>(a), 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0},
               Direction::Out, const_cast<uint8_t*>(rw.data() + at), static_cast<size_t>(n) * 96, kCommandMs);
      if (!r.ok) return Fail("The drive could not write the CD-Text", r, why);
      at += static_cast<size_t>(n) * 96;
      lba += n;
      if (abort_ && abort_->IsSet()) return Fail("The burn was stopped", ScsiResult{}, why);
    }
  }
  return true;
}

bool MmcBurner::Add(const uint8_t* block, std::string* why) {
  if (next_ + pendingSectors_ >= end_) {
    if (why) *why = "More sectors came than the disc layout holds.";
    return false;
  }
  pending_.insert(pending_.end(), block, block + BlockBytes());
  if (++pendingSectors_ == kSectorsPerWrite) return Flush(why);
  return true;
}

bool MmcBurner::Flush(std::string* why) {
  if (pendingSectors_ == 0) return true;
  const uint32_t a = static_cast<uint32_t>(next_), n = pendingSectors_;
  ScsiResult r = Send({0x2A, 0, static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
                       static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), 0, static_cast<uint8_t>(n >> 8),
                       static_cast<uint8_t>(n), 0},
                      Direction::Out, pending_.data(), pending_.size(), kCommandMs);
  if (!r.ok) return Fail(("The drive could not write sector " + std::to_string(next_)).c_str(), r, why);
  next_ += n;
  pending_.clear();
  pendingSectors_ = 0;
  return true;
}

bool MmcBurner::Finish(std::string* why) {
  if (!Flush(why)) return false;
  if (next_ != end_) {
    if (why) *why = "Only " + std::to_string(next_ + 150) + " of " + std::to_string(end_ + 150) + " sectors were written.";
    return false;
  }
  ScsiResult r = Send({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Direction::None, nullptr, 0, kSynchronizeMs);
  if (!r.ok) return Fail("The drive could not close the disc", r, why);
  return true;
}

}  // namespace platform::scsi
