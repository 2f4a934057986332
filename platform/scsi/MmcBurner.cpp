#include "platform/scsi/MmcBurner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/audio/PcmFormat.h"
#include "platform/scsi/MmcReply.h"
#include "platform/scsi/MmcWriterDisc.h"
#include "platform/scsi/ScsiTrace.h"
#include "platform/sync/Event.h"

namespace platform::scsi {

namespace {

using mmc::Get16;

std::vector<uint8_t> Cdb10(uint8_t op, size_t length) {
  return {op, 0, 0, 0, 0, 0, static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length), 0};
}

bool Busy(const ScsiResult& r) {
  // Not ready while it becomes ready, or while its buffer is full during a long write.
  return r.SenseKey() == 0x02 && r.Asc() == 0x04 && (r.Ascq() == 0x01 || r.Ascq() == 0x07 || r.Ascq() == 0x08);
}

// An illegal request about the fields sent: another variant may be taken.
bool RefusedFields(const ScsiResult& r) {
  return r.SenseKey() == 0x05 && (r.Asc() == 0x24 || r.Asc() == 0x26);
}

uint8_t BlockTypeOf(SubchannelForm form) {
  return form == SubchannelForm::Raw ? 3 : form == SubchannelForm::Packed ? 2 : 0;
}

const char* FormName(SubchannelForm form) {
  return form == SubchannelForm::Raw ? "raw P-W" : form == SubchannelForm::Packed ? "packed R-W" : "no sub-channel";
}

std::string SenseText(const ScsiResult& r) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X/%02X/%02X", r.SenseKey(), r.Asc(), r.Ascq());
  return r.sense.empty() ? (r.error.empty() ? "no answer" : r.error) : text;
}

// One way of putting the session to the drive: the sub-channel form of the blocks and the data
// block type of the write parameters page.
struct Variant {
  SubchannelForm form;
  uint8_t blockType;
};

// Per form: the block type of that form (raw P-W when the lead-in carries CD-Text, whose blocks
// are raw R-W), then the type of the form, then type 0, which session-at-once hosts in the field
// send whatever the cue sheet carries.
std::vector<Variant> VariantsOf(const BurnSession& session) {
  std::vector<SubchannelForm> forms{session.form};
  for (SubchannelForm f : session.otherForms)
    if (std::find(forms.begin(), forms.end(), f) == forms.end()) forms.push_back(f);
  std::vector<Variant> variants;
  for (SubchannelForm f : forms)
    for (uint8_t type : {session.cdText.empty() ? BlockTypeOf(f) : uint8_t{3}, BlockTypeOf(f), uint8_t{0}})
      if (std::none_of(variants.begin(), variants.end(),
                       [&](const Variant& v) { return v.form == f && v.blockType == type; }))
        variants.push_back({f, type});
  return variants;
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
  if (!SendLayout(session, why)) return false;
  // The lead-out: track 1's index 1 is LBA 0, whatever pre-gap it was given.
  end_ = 0;
  for (size_t i = 0; i < session.cue.tracks.size(); ++i) {
    if (i > 0) end_ += session.cue.tracks[i].pregap;
    for (uint32_t n : session.cue.tracks[i].indices) end_ += n;
  }
  next_ = -150;
  return session.cdText.empty() || WriteLeadIn(session, why);
}

bool MmcBurner::SendLayout(const BurnSession& session, std::string* why) {
  // The drive's page as it stands: its length, block descriptors and the fields this burn leaves
  // alone go back as the drive gave them.
  std::vector<uint8_t> sensed(8 + 256, 0);
  ScsiResult r = Send({0x5A, 0x08, 0x05, 0, 0, 0, 0, static_cast<uint8_t>(sensed.size() >> 8),
                       static_cast<uint8_t>(sensed.size()), 0},
                      Direction::In, sensed.data(), sensed.size(), kCommandMs);
  if (!r.ok) return Fail("The drive gave no write settings", r, why);
  const size_t got = std::min(sensed.size() - std::min(r.residue, sensed.size()), 2 + size_t{Get16(sensed.data())});
  const size_t pageAt = 8 + Get16(sensed.data() + 6);
  if (got < pageAt + 16 || (sensed[pageAt] & 0x3F) != 0x05 || sensed[pageAt + 1] < 14 ||
      pageAt + 2 + sensed[pageAt + 1] > got)
    return Fail("The drive gave no write settings", ScsiResult{}, why);
  std::vector<uint8_t> list(sensed.begin(), sensed.begin() + static_cast<std::ptrdiff_t>(pageAt + 2 + sensed[pageAt + 1]));
  list[0] = list[1] = 0;  // the mode data length is reserved in MODE SELECT
  uint8_t* p = list.data() + pageAt;
  p[0] &= 0x3F;  // PS is reserved too
  p[2] = static_cast<uint8_t>((session.bufferUnderrunFree ? 0x40 : 0) | (session.test ? 0x10 : 0) | 0x02);  // session at once
  p[3] = 0x00;  // one session, audio without pre-emphasis
  p[8] = 0x00;  // CD-DA session
  p[14] = 0;
  p[15] = 150;  // audio pause length

  const char* step = "The drive refused the write settings";
  const std::vector<Variant> variants = VariantsOf(session);
  for (size_t v = 0; v < variants.size(); ++v) {
    const Variant& variant = variants[v];
    auto note = [&](const char* what) {
      std::string text = std::string("the drive refused the ") + what + " for " + FormName(variant.form) +
                         " with data block type " + std::to_string(variant.blockType) + " (" + SenseText(r) + ")";
      if (v + 1 < variants.size())
        text += "; next: " + std::string(FormName(variants[v + 1].form)) + " with data block type " +
                std::to_string(variants[v + 1].blockType);
      TraceNote(text);
    };
    p[4] = static_cast<uint8_t>((p[4] & 0xF0) | variant.blockType);
    std::vector<uint8_t> cdb = Cdb10(0x55, list.size());
    cdb[1] = 0x10;  // page format
    r = Send(cdb, Direction::Out, list.data(), list.size(), kCommandMs);
    if (!r.ok) {
      step = "The drive refused the write settings";
      if (!RefusedFields(r)) break;
      note("write parameters page");
      continue;
    }
    std::vector<uint8_t> cue = BuildCueSheet(session.cue, variant.form, !session.cdText.empty());
    r = Send(Cdb10(0x5D, cue.size()), Direction::Out, cue.data(), cue.size(), kCommandMs);
    if (r.ok) {
      form_ = variant.form;
      return true;
    }
    step = "The drive refused the disc layout";
    if (!RefusedFields(r)) break;
    note("cue sheet");
  }
  return Fail(step, r, why);
}

bool MmcBurner::WriteLeadIn(const BurnSession& session, std::string* why) {
  // The lead-in carries the packs, from where the ATIP says it begins.
  std::vector<uint8_t> atip(28, 0);
  ScsiResult r = Send({0x43, 0x02, 0x04, 0, 0, 0, 0, 0, 28, 0}, Direction::In, atip.data(), atip.size(), kCommandMs);
  if (!r.ok) return Fail("The drive gave no lead-in start for CD-Text", r, why);
  const int64_t leadIn = (atip[8] * 60 + atip[9]) * 75 + atip[10] - (atip[8] >= 90 ? 450150 : 150);
  if (leadIn >= -150) return Fail("The drive gave no lead-in start for CD-Text", ScsiResult{}, why);
  const std::vector<uint8_t> rw = CdTextLeadIn(session.cdText, static_cast<size_t>(-150 - leadIn));
  int64_t lba = leadIn;
  for (size_t at = 0; at < rw.size();) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kSectorsPerWrite * 24, (rw.size() - at) / pcm::kSectorSubcodeBytes));
    const uint32_t a = static_cast<uint32_t>(lba);
    r = Send({0x2A, 0, static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
              static_cast<uint8_t>(a), 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0},
             Direction::Out, const_cast<uint8_t*>(rw.data() + at), static_cast<size_t>(n) * pcm::kSectorSubcodeBytes, kCommandMs);
    if (!r.ok) return Fail("The drive could not write the CD-Text", r, why);
    at += static_cast<size_t>(n) * pcm::kSectorSubcodeBytes;
    lba += n;
    if (abort_ && abort_->IsSet()) return Fail("The burn was stopped", ScsiResult{}, why);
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
  return WaitWhileClosing(why);
}

bool MmcBurner::WaitWhileClosing(std::string* why) {
  // The drive may still be writing its buffer out and the lead-in and lead-out: the disc is done
  // when it is ready again and tells its status. Closing cannot be stopped, so the abort event
  // does not end this wait; the deadline does.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSynchronizeMs);
  for (;;) {
    const uint8_t tur[6] = {0, 0, 0, 0, 0, 0};
    ScsiResult r = drive_.Execute(tur, sizeof tur, Direction::None, nullptr, 0, kCommandMs);
    if (r.ok) {
      std::vector<uint8_t> info(34, 0);
      r = Send({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, Direction::In, info.data(), info.size(), kCommandMs);
      if (r.ok) return true;
    }
    if (!Busy(r)) return Fail("The drive did not finish the disc", r, why);
    if (std::chrono::steady_clock::now() >= deadline)
      return Fail("The drive was still closing the disc when its time was up", r, why);
    platform::SleepMs(100);
  }
}

}  // namespace platform::scsi
