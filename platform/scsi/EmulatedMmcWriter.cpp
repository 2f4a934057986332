#include "platform/scsi/EmulatedMmcWriter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/scsi/MmcReply.h"
#include "platform/vdisc/VirtualDisc.h"

namespace platform::scsi {

namespace {

namespace vd = platform::vdisc;
using namespace mmc;

constexpr int kSessionAtOnce = 2;
constexpr int kPageBytes = 0x32 + 2;
// The 150 sectors before track 1 are written from here on but not stored.
constexpr int64_t kFirstWritten = -vd::kLeadInPregap;

SubchannelForm FormOfBlockType(int type) {
  return type == 3 ? SubchannelForm::Raw : type == 2 ? SubchannelForm::Packed : SubchannelForm::None;
}

}  // namespace

std::optional<std::vector<uint8_t>> EmulatedMmcWriter::WriteParametersPage(int pageControl) const {
  if (pageControl == 3) return std::nullopt;
  std::vector<uint8_t> p(kPageBytes, 0);
  p[0] = 0x05;
  p[1] = kPageBytes - 2;
  if (pageControl == 1) {  // what MODE SELECT may change
    p[2] = 0x5F;
    p[3] = 0x0F;
    p[4] = 0x0F;
    return p;
  }
  const bool current = pageControl == 0;
  p[2] = static_cast<uint8_t>(0x40 | (current && testWrite_ ? 0x10 : 0) | (current ? writeType_ : kSessionAtOnce));
  p[3] = static_cast<uint8_t>(current ? trackMode_ : 0);
  p[4] = static_cast<uint8_t>(current ? dataBlockType_ : 0);
  Put16(p, 14, vd::kLeadInPregap);  // audio pause length
  return p;
}

ScsiResult EmulatedMmcWriter::ModeSelect(const uint8_t* cdb, const uint8_t* data, size_t length) {
  if (cdb[1] & 0x01) return Check(kInvalidField, length);  // nothing is saved
  const size_t listBytes = std::min<size_t>(Get16(cdb + 7), length);
  if (!data || listBytes < 8) return Check(kParameterLength, length);
  if (Writing()) return Check(kSequenceError, length);
  size_t at = 8 + Get16(data + 6);  // past the header and any block descriptor
  if (at > listBytes) return Check(kParameterLength, length);
  int writeType = writeType_, trackMode = trackMode_, blockType = dataBlockType_;
  bool test = testWrite_;
  while (at + 2 <= listBytes) {
    const uint8_t* p = data + at;
    const size_t pageBytes = 2 + static_cast<size_t>(p[1]);
    if ((p[0] & 0x3F) != 0x05 || at + pageBytes > listBytes || p[1] < 0x0E)
      return Check(kInvalidParameter, length);
    writeType = p[2] & 0x0F;
    test = p[2] & 0x10;
    trackMode = p[3] & 0x0F;
    blockType = p[4] & 0x0F;
    const bool offered = blockType == 0 || (blockType == 2 && offer_.rwPacked) || (blockType == 3 && offer_.rwRaw);
    // Session at once, one session, an audio track mode and a CD-DA session: what this drive writes.
    if (writeType != kSessionAtOnce || (p[3] >> 6) != 0 || (trackMode & 0x04) || !offered || p[8] != 0)
      return Check(kInvalidParameter, length);
    at += pageBytes;
  }
  // The cue sheet was read for the blocks of the old page: a new page wants a new cue sheet.
  plan_.reset();
  writeType_ = writeType;
  testWrite_ = test;
  trackMode_ = trackMode;
  dataBlockType_ = blockType;
  return Good(length - listBytes);
}

ScsiResult EmulatedMmcWriter::SendCueSheet(const uint8_t* cdb, const uint8_t* data, size_t length) {
  const size_t bytes = Get24(cdb + 6);
  if (bytes > length || !data) return Check(kParameterLength, length);
  if (Writing()) return Check(kSequenceError, length);
  const vd::VirtualDisc disc = vd::VirtualDisc::Open(folder_);
  const vd::Medium medium = disc.Info().medium;
  if (medium != vd::Medium::CdR && medium != vd::Medium::CdRw) return Check(kIncompatibleMedium, length);
  if (disc.Info().state != vd::DiscState::Blank) return Check(kInvalidWriteAddress, length);
  auto plan = ParseCueSheet(data, bytes);
  if (!plan) return Check(kInvalidParameter, length);
  const bool offered = plan->subchannel == SubchannelForm::None ||
                       (plan->subchannel == SubchannelForm::Raw && offer_.rwRaw) ||
                       (plan->subchannel == SubchannelForm::Packed && offer_.rwPacked);
  if (!offered || plan->subchannel != FormOfBlockType(dataBlockType_)) return Check(kInvalidParameter, length);
  if (plan->leadout > disc.Info().Capacity()) return Check(kOutOfRange, length);
  next_ = plan->cdText ? kLeadInStart : kFirstWritten;
  plan_ = std::move(plan);
  cdText_ = {};
  return Good(length - bytes);
}

size_t EmulatedMmcWriter::BlockBytes(int64_t lba) const {
  if (lba < kFirstWritten) return vd::kSubcodeBytes;  // the lead-in: its R-W alone
  return dataBlockType_ == 0 ? vd::kAudioBytes : vd::kSectorBytes;
}

bool EmulatedMmcWriter::Begin(std::string* error) {
  if (writer_.Begin(folder_, plan_->layout, testWrite_, error) != vd::WriteCheck::Ok) return false;
  if (testWrite_) return true;
  // From the first sector on the disc is no longer blank: until the write is whole it is unusable.
  const vd::VirtualDisc disc = vd::VirtualDisc::Open(folder_);
  vd::DiscInfo spoilt;
  spoilt.state = vd::DiscState::Unusable;
  spoilt.medium = disc.Info().medium;
  spoilt.capacity = disc.Info().capacity;
  if (!vd::WriteDiscInfo(folder_, spoilt, error)) {
    writer_.Abort();
    return false;
  }
  return true;
}

ScsiResult EmulatedMmcWriter::Write(const uint8_t* cdb, const uint8_t* data, size_t length) {
  if (!plan_) return Check(kSequenceError, length);
  const int64_t lba = static_cast<int32_t>(Get32(cdb + 2));
  const uint32_t count = Get16(cdb + 7);
  if (lba != next_) return Check(kInvalidWriteAddress, length);
  if (lba + count > static_cast<int64_t>(plan_->leadout)) return Check(kOutOfRange, length);
  const uint64_t inLeadIn = static_cast<uint64_t>(std::clamp<int64_t>(kFirstWritten - lba, 0, count));
  const size_t bytes = static_cast<size_t>(inLeadIn * BlockBytes(lba) + (count - inLeadIn) * BlockBytes(kFirstWritten));
  if (bytes > length || (count && !data)) return Check(kInvalidField, length);
  if (count == 0) return Good(length);
  std::string error;
  if (!writer_.Active() && !Begin(&error)) {
    plan_.reset();
    return Check(kWriteError, length);
  }
  const uint8_t* sector = data;
  for (uint32_t s = 0; s < count; ++s, ++next_) {
    const uint8_t* here = sector;
    sector += BlockBytes(next_);
    if (next_ < kFirstWritten) {
      cdText_.AddSector(here);
      continue;
    }
    if (next_ == kFirstWritten && plan_->cdText) {
      const CdTextStrings text = cdText_.Strings();
      vd::DiscInfo info;
      info.title = text.title;
      info.performer = text.performer;
      info.trackTitle = text.trackTitle;
      info.trackPerformer = text.trackPerformer;
      writer_.SetCdText(info);
    }
    if (next_ < 0) continue;  // the pre-gap before track 1
    const uint8_t* sub = here + vd::kAudioBytes;
    bool ok = true;
    switch (plan_->subchannel) {
      case SubchannelForm::None: ok = writer_.WriteSector(here, nullptr); break;
      case SubchannelForm::Raw: ok = writer_.WriteSectorDiscRw(here, sub); break;
      case SubchannelForm::Packed: {
        std::array<vd::Pack, vd::kPacksPerSector> packs{};
        for (int k = 0; k < vd::kPacksPerSector; ++k)
          std::memcpy(packs[k].data(), sub + k * vd::kPackSymbols, vd::kPackSymbols);
        ok = writer_.WriteSector(here, &packs);
        break;
      }
    }
    if (!ok) {
      Abandon();
      return Check(kWriteError, length);
    }
  }
  return Good(length - bytes);
}

ScsiResult EmulatedMmcWriter::SynchronizeCache(size_t length) {
  if (!writer_.Active()) return Good(length);
  const bool whole = next_ == static_cast<int64_t>(plan_->leadout);
  if (!whole) {
    Abandon();
    return Good(length);
  }
  std::string error;
  plan_.reset();
  if (!writer_.Finish(&error)) return Check(kWriteError, length);
  return Good(length);
}

void EmulatedMmcWriter::Abandon() {
  writer_.Abort();
  plan_.reset();
}

ScsiResult EmulatedMmcWriter::Blank(const uint8_t* cdb, size_t length) {
  const int type = cdb[1] & 0x07;
  if (type > 1) return Check(kInvalidField, length);  // the whole disc, or its table of contents
  if (Writing()) return Check(kSequenceError, length);
  const vd::VirtualDisc disc = vd::VirtualDisc::Open(folder_);
  if (disc.Info().medium != vd::Medium::CdRw) return Check(kIncompatibleMedium, length);
  plan_.reset();
  if (vd::BlankDisc(folder_) != vd::WriteCheck::Ok) return Check(kWriteError, length);
  return Good(length);
}

}  // namespace platform::scsi
