#include "platform/scsi/EmulatedMmcDrive.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/scsi/CdTextPacks.h"
#include "platform/scsi/MmcReply.h"
#include "platform/scsi/ScsiTrace.h"
#include "platform/vdisc/EmulatedDrives.h"
#include "platform/vdisc/RwCodec.h"
#include "platform/vdisc/VirtualDisc.h"

namespace platform::scsi {
namespace {

namespace vd = platform::vdisc;
using namespace mmc;
using vd::DiscState;
using vd::Medium;
using vd::ReadStatus;
using vd::VirtualDisc;

constexpr int kSpeedKb = vd::kEmulatedMaxSpeed * 176;
// Formatted Q of READ CD: its 12 bytes (CRC included), then four zero bytes.
constexpr size_t kFormattedQBytes = 16;
void PutLeadInStart(std::vector<uint8_t>& out, size_t at) { std::copy(kLeadInMsf, kLeadInMsf + 3, out.begin() + static_cast<std::ptrdiff_t>(at)); }

void PutPadded(std::vector<uint8_t>& out, size_t at, const char* text, size_t width) {
  for (size_t i = 0; i < width; ++i) out[at + i] = static_cast<uint8_t>(i < std::strlen(text) ? text[i] : ' ');
}

// An address as READ TOC gives it: a block address, or 00 M S F counted from the pre-gap.
void PutAddress(std::vector<uint8_t>& out, size_t at, uint32_t lba, bool msf) {
  if (!msf) {
    Put32(out, at, lba);
    return;
  }
  out[at] = 0;
  PutMsf(out, at + 1, lba);
}

// A speed asked for by SET CD SPEED as the drive takes it: 0xFFFF is its fastest, and it runs
// between 4x and 48x.
uint32_t Clamped(uint16_t kb) {
  if (kb == 0xFFFF) return kSpeedKb;
  return std::clamp<uint32_t>(kb, vd::kEmulatedMinSpeed * 176, kSpeedKb);
}

// Page 2Ah as MMC lays it out, with a write speed descriptor for each speed the drive writes at.
std::vector<uint8_t> CapabilitiesPage(uint32_t readKb, uint32_t writeKb, bool underrunProtection, bool locked) {
  constexpr int kWriteSpeeds[] = {48, 40, 32, 24, 16, 8, 4};
  constexpr size_t kSpeeds = sizeof kWriteSpeeds / sizeof kWriteSpeeds[0];
  std::vector<uint8_t> p(32 + 4 * kSpeeds, 0);
  p[0] = 0x2A;
  p[1] = static_cast<uint8_t>(p.size() - 2);
  p[2] = 0x03;  // reads CD-R, CD-RW
  p[3] = 0x07;  // writes CD-R, CD-RW, test write
  p[4] = static_cast<uint8_t>((underrunProtection ? 0x80 : 0) | 0x01);  // buffer under-run protection, audio play
  p[5] = 0x6F;  // UPC, ISRC, R-W corrected, R-W, CD-DA stream accurate, CD-DA commands
  p[6] = static_cast<uint8_t>(0x20 | 0x08 | (locked ? 0x02 : 0) | 0x01);  // tray, eject, lock state, lock
  Put16(p, 8, kSpeedKb);    // maximum read speed
  Put16(p, 12, kWriteBufferBytes / 1024);  // buffer in kB
  Put16(p, 14, readKb);     // current read speed
  Put16(p, 18, kSpeedKb);   // maximum write speed
  Put16(p, 20, writeKb);    // current write speed
  Put16(p, 28, writeKb);    // current write speed selected
  Put16(p, 30, kSpeeds);
  for (size_t i = 0; i < kSpeeds; ++i) Put16(p, 32 + 4 * i + 2, static_cast<uint32_t>(kWriteSpeeds[i] * 176));
  return p;
}

uint16_t ProfileOf(Medium m) {
  switch (m) {
    case Medium::CdRom: return 0x0008;
    case Medium::CdR: return 0x0009;
    case Medium::CdRw: return 0x000A;
    case Medium::Dvd: return 0;  // not a medium of this drive
  }
  return 0;
}

bool Writable(Medium m) { return m == Medium::CdR || m == Medium::CdRw; }

size_t Allocation10(const uint8_t* cdb) { return Get16(cdb + 7); }

// One feature descriptor: code, version, persistent and current flags, then its own bytes.
void AddFeature(std::vector<uint8_t>& out, uint16_t code, int version, bool persistent, bool current,
                const std::vector<uint8_t>& body) {
  const size_t at = out.size();
  out.resize(at + 4 + body.size(), 0);
  Put16(out, at, code);
  out[at + 2] = static_cast<uint8_t>(version << 2 | (persistent ? 2 : 0) | (current ? 1 : 0));
  out[at + 3] = static_cast<uint8_t>(body.size());
  std::copy(body.begin(), body.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

// READ TRACK INFORMATION while a session is written track at once: its closed tracks, then the
// invisible one that is being or will be written, at the next writable address.
ScsiResult TaoTrackInformation(const EmulatedMmcWriter::TaoView& tao, uint32_t capacity, int addressType, uint32_t value,
                               uint8_t* buffer, size_t length, size_t allocation) {
  const size_t count = tao.closed.size() + 1;
  size_t index = count;
  if (addressType == 0) {
    for (index = 0; index + 1 < count && value >= tao.closed[index].start + tao.closed[index].length; ++index) {}
    if (value >= capacity) index = count;
  } else if (addressType == 1) {
    if (value >= 1 && value <= count) index = value - 1;
    if (value == 0xFF) index = count - 1;
  } else if (addressType == 2 && value == 1) {
    index = count - 1;
  }
  if (index >= count) return Check(kInvalidField, length);
  std::vector<uint8_t> d(36, 0);
  Put16(d, 0, static_cast<uint32_t>(d.size() - 2));
  d[2] = static_cast<uint8_t>(index + 1);
  d[3] = 1;
  if (index < tao.closed.size()) {
    const auto& t = tao.closed[index];
    d[5] = static_cast<uint8_t>(t.control & 0x0F);
    d[6] = 0x0F;
    Put32(d, 8, t.start);
    Put32(d, 24, t.length);
    Put32(d, 28, t.start + t.length - 1);
  } else {
    // The track begins after the pause the drive writes before it.
    const uint32_t start = tao.closed.empty() ? 0 : tao.closed.back().start + tao.closed.back().length + kTaoPregap;
    const bool blank = tao.next == start;
    d[5] = static_cast<uint8_t>(tao.control & 0x0F);
    d[6] = static_cast<uint8_t>(blank ? 0xCF : 0x0F);
    d[7] = 0x01;  // the next writable address is valid
    Put32(d, 8, start);
    Put32(d, 12, tao.next);
    Put32(d, 16, capacity > tao.next ? capacity - tao.next : 0);
    Put32(d, 24, capacity > start ? capacity - start : 0);
    if (!blank) Put32(d, 28, tao.next - 1);
  }
  return Reply(d, allocation, buffer, length);
}

}  // namespace

ScsiResult EmulatedMmcDrive::Execute(const uint8_t* cdb, size_t cdbLength, Direction direction, uint8_t* buffer,
                                     size_t length, uint32_t) {
  if (direction == Direction::None || !buffer) length = 0;
  ScsiResult r = Answer(cdb, cdbLength, direction, buffer, length);
  if (cdb && cdbLength && cdb[0] != 0x03) lastSense_ = r.ok ? std::vector<uint8_t>{} : r.sense;
  TraceCommand(cdb, cdbLength, r, direction == Direction::Out ? buffer : nullptr, length);
  return r;
}

std::optional<ScsiResult> EmulatedMmcDrive::NotReady(const VirtualDisc& disc, size_t length) {
  if (trayOpen_) return Check(kTrayOpen, length);
  if (!disc.HasDisc()) {
    becomingReady_ = false;
    return Check(kNoMedium, length);
  }
  // The tray has just closed on a disc: the first look at it finds the drive spinning up.
  if (becomingReady_) {
    becomingReady_ = false;
    return Check(kBecomingReady, length);
  }
  // A CD drive cannot read a DVD.
  if (disc.Info().medium == Medium::Dvd) return Check(kIncompatibleMediumInstalled, length);
  return std::nullopt;
}

ScsiResult EmulatedMmcDrive::Answer(const uint8_t* cdb, size_t cdbLength, Direction direction, uint8_t* buffer,
                                    size_t length) {
  if (!cdb || cdbLength < 6) return Check(kInvalidOpcode, length);
  const uint8_t op = cdb[0];
  const size_t needed = op < 0x20 ? 6 : op < 0x60 ? 10 : 12;
  if (cdbLength < needed) return Check(kInvalidOpcode, length);
  const bool in = direction == Direction::In && length > 0, out = direction == Direction::Out && length > 0;

  // Busy writing out its buffer or closing the disc, the drive takes only the commands that ask
  // about it; while it writes it reads nothing.
  switch (op) {
    case 0x00: case 0x1B: case 0x1E: case 0x25: case 0x35: case 0x42: case 0x43: case 0x51: case 0x52:
    case 0x55: case 0x5B: case 0x5D: case 0xA1: case 0xBE: case 0x2A:
      if (writer_.LongWriteInProgress()) return Check(kLongWrite, length);
      if (writer_.Writing() && (op == 0x25 || op == 0x42 || op == 0x43 || op == 0xBE)) return Check(kLongWrite, length);
      break;
    default: break;
  }

  switch (op) {
    case 0x00: {  // TEST UNIT READY
      if (auto r = NotReady(VirtualDisc::Open(folder_), length)) return *r;
      return Good(length);
    }
    case 0x03: {  // REQUEST SENSE: the sense of the last command that failed, once
      std::vector<uint8_t> d = lastSense_.empty() ? MakeSense(0, 0, 0) : lastSense_;
      lastSense_.clear();
      if (!in) return Check(kInvalidField, length);
      return Reply(d, cdb[4], buffer, length);
    }
    case 0x12: {  // INQUIRY
      if (cdb[1] & 0x01) return Check(kInvalidField, length);  // no vital product data pages
      std::vector<uint8_t> d(96, 0);
      d[0] = 0x05;  // CD/DVD device
      d[1] = 0x80;  // removable medium
      d[2] = 0x05;
      d[3] = 0x02;
      d[4] = static_cast<uint8_t>(d.size() - 5);
      PutPadded(d, 8, vd::kEmulatedVendor, 8);
      PutPadded(d, 16, vd::kEmulatedProduct, 16);
      PutPadded(d, 32, vd::kEmulatedRevision, 4);
      if (!in) return Check(kInvalidField, length);
      return Reply(d, Get16(cdb + 3), buffer, length);
    }
    case 0x1A:  // MODE SENSE(6)
    case 0x5A:  // MODE SENSE(10)
      return ModeSense(cdb, op == 0x5A, in ? buffer : nullptr, length);
    case 0x55:  // MODE SELECT(10)
      return writer_.ModeSelect(cdb, out ? buffer : nullptr, length);
    case 0x1B:  // START STOP UNIT
      return StartStopUnit(cdb, length);
    case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
      removalPrevented_ = cdb[4] & 0x01;
      return Good(length);
    case 0x46:  // GET CONFIGURATION
      if (!in) return Check(kInvalidField, length);
      return GetConfiguration(cdb, buffer, length);
    case 0x51:  // READ DISC INFORMATION
      if (!in) return Check(kInvalidField, length);
      return ReadDiscInformation(cdb, buffer, length);
    case 0x52:  // READ TRACK INFORMATION
      if (!in) return Check(kInvalidField, length);
      return ReadTrackInformation(cdb, buffer, length);
    case 0x43:  // READ TOC/PMA/ATIP
      if (!in) return Check(kInvalidField, length);
      return ReadToc(cdb, buffer, length);
    case 0xBE:  // READ CD
      if (!in) return Check(kInvalidField, length);
      return ReadCd(cdb, buffer, length);
    case 0x42:  // READ SUB-CHANNEL
      if (!in) return Check(kInvalidField, length);
      return ReadSubChannel(cdb, buffer, length);
    case 0x5D:    // SEND CUE SHEET
    case 0x2A:    // WRITE(10)
    case 0xA1:    // BLANK
    case 0x5B:    // CLOSE TRACK/SESSION
    case 0x35: {  // SYNCHRONIZE CACHE
      const VirtualDisc disc = VirtualDisc::Open(folder_);
      if ((op == 0x35 || op == 0x5B) && !writer_.Writing()) return Good(length);
      if (auto r = NotReady(disc, length)) return *r;
      if (op == 0x35) return writer_.SynchronizeCache(length);
      if (op == 0x5B) return writer_.CloseTrackSession(cdb, length);
      if (op == 0xA1) return writer_.Blank(cdb, length);
      const uint8_t* data = out ? buffer : nullptr;
      return op == 0x5D ? writer_.SendCueSheet(cdb, data, length) : writer_.Write(cdb, data, length);
    }
    case 0x5C:  // READ BUFFER CAPACITY
      return writer_.ReadBufferCapacity(cdb, in ? buffer : nullptr, length);
    case 0x25:  // READ CAPACITY
      if (!in) return Check(kInvalidField, length);
      return ReadCapacity(buffer, length);
    case 0xBB:  // SET CD SPEED
      readSpeed_ = static_cast<uint16_t>(Get16(cdb + 2));
      writeSpeed_ = static_cast<uint16_t>(Get16(cdb + 4));
      writer_.SetWriteSpeed(Clamped(writeSpeed_));
      return Good(length);
    default:
      return Check(kInvalidOpcode, length);
  }
}

ScsiResult EmulatedMmcDrive::ModeSense(const uint8_t* cdb, bool ten, uint8_t* buffer, size_t length) {
  const int page = cdb[2] & 0x3F, control = cdb[2] >> 6;
  if (page != 0x2A && page != 0x05 && page != 0x3F) return Check(kInvalidField, length);
  if (control == 3) return Check(kSavingNotSupported, length);
  const size_t header = ten ? 8 : 4;
  std::vector<uint8_t> d(header, 0);
  if (page == 0x05 || page == 0x3F) {
    const auto p = writer_.WriteParametersPage(control);
    d.insert(d.end(), p->begin(), p->end());
  }
  if (page == 0x2A || page == 0x3F) {
    std::vector<uint8_t> p =
        CapabilitiesPage(Clamped(readSpeed_), Clamped(writeSpeed_), writer_.Offer().underrunProtection, removalPrevented_);
    if (control == 1) std::fill(p.begin() + 2, p.end(), 0);  // nothing of it can be changed
    d.insert(d.end(), p.begin(), p.end());
  }
  if (ten)
    Put16(d, 0, static_cast<uint32_t>(d.size() - 2));
  else
    d[0] = static_cast<uint8_t>(d.size() - 1);
  if (!buffer) return Check(kInvalidField, length);
  return Reply(d, ten ? Allocation10(cdb) : cdb[4], buffer, length);
}

ScsiResult EmulatedMmcDrive::StartStopUnit(const uint8_t* cdb, size_t length) {
  const bool loadEject = cdb[4] & 0x02, start = cdb[4] & 0x01;
  if (!loadEject) return Good(length);  // spinning up or down changes nothing here
  if (writer_.Writing()) return Check(kSequenceError, length);
  if (start) {
    if (trayOpen_) becomingReady_ = true;
    trayOpen_ = false;
    return Good(length);
  }
  if (removalPrevented_) return Check(kRemovalPrevented, length);
  writer_.Abandon();
  trayOpen_ = true;
  return Good(length);
}

ScsiResult EmulatedMmcDrive::GetConfiguration(const uint8_t* cdb, uint8_t* buffer, size_t length) {
  const VirtualDisc disc = VirtualDisc::Open(folder_);
  const bool present = disc.HasDisc() && !trayOpen_ && disc.Info().medium != Medium::Dvd;
  const Medium medium = disc.Info().medium;
  const uint16_t current = present ? ProfileOf(medium) : 0;
  const int requested = cdb[1] & 0x03;
  const uint32_t from = Get16(cdb + 2);
  // The writing features are current when a blank CD-R or CD-RW is in the drive, or one being
  // written track at once.
  const bool canWrite =
      present && Writable(medium) && (disc.Info().state == DiscState::Blank || writer_.TrackAtOnce().has_value());
  const WriteOffer& offer = writer_.Offer();

  std::vector<uint8_t> d(8, 0);
  Put16(d, 6, current);
  auto add = [&](uint16_t code, int version, bool persistent, bool isCurrent, const std::vector<uint8_t>& body) {
    if (requested == 2 ? code != from : code < from) return;
    if (requested == 1 && !isCurrent) return;
    AddFeature(d, code, version, persistent, isCurrent, body);
  };
  std::vector<uint8_t> profiles;
  for (uint16_t p : {uint16_t{0x000A}, uint16_t{0x0009}, uint16_t{0x0008}})
    for (uint8_t byte : {static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p), uint8_t(p == current), uint8_t{0}})
      profiles.push_back(byte);
  add(0x0000, 0, true, true, profiles);                 // profile list
  add(0x0001, 0, true, true, {0, 0, 0, 2, 0, 0, 0, 0});  // core: ATAPI
  add(0x0003, 0, true, true, {0x29, 0, 0, 0});           // removable medium: tray, eject, lock
  add(0x001E, 1, false, present, {0, 0, 0, 0});          // CD read
  const uint8_t rw = static_cast<uint8_t>((offer.rwRaw ? 0x10 : 0) | (offer.rwPacked ? 0x08 : 0) |
                                          (offer.rwRaw || offer.rwPacked ? 0x01 : 0));
  const uint16_t blockTypes = static_cast<uint16_t>(0x0001 | (offer.rwPacked ? 0x0004 : 0) | (offer.rwRaw ? 0x0008 : 0));
  const uint8_t buf = offer.underrunProtection ? 0x40 : 0;
  // CD Track at Once: the R-W forms and data block types the drive writes.
  add(0x002D, 2, false, canWrite,
      {static_cast<uint8_t>(buf | rw | 0x04 | 0x02), 0, static_cast<uint8_t>(blockTypes >> 8),
       static_cast<uint8_t>(blockTypes)});
  // CD Mastering: session at once with test write and the cue sheet length it takes; no raw write type.
  add(0x002E, 0, false, canWrite,
      {static_cast<uint8_t>(buf | 0x20 | 0x04 | 0x02 | (offer.rwRaw || offer.rwPacked ? 0x01 : 0)),
       static_cast<uint8_t>(kMaxCueSheetBytes >> 16), static_cast<uint8_t>(kMaxCueSheetBytes >> 8),
       static_cast<uint8_t>(kMaxCueSheetBytes)});
  Put32(d, 0, static_cast<uint32_t>(d.size() - 4));
  return Reply(d, Allocation10(cdb), buffer, length);
}

ScsiResult EmulatedMmcDrive::ReadDiscInformation(const uint8_t* cdb, uint8_t* buffer, size_t length) {
  const VirtualDisc disc = VirtualDisc::Open(folder_);
  if (auto r = NotReady(disc, length)) return *r;
  const auto& info = disc.Info();
  std::vector<uint8_t> d(34, 0);
  Put16(d, 0, 32);
  // Disc status in bits 1-0 and the last session's in bits 3-2: empty, incomplete or complete.
  int status = 0;
  switch (info.state) {
    case DiscState::Blank: status = 0x00; break;
    case DiscState::Unusable: status = 0x05; break;
    default: status = 0x0E; break;
  }
  const auto tao = writer_.TrackAtOnce();
  if (tao) status = 0x05;  // a session being written track at once: incomplete, its last session too
  d[2] = static_cast<uint8_t>((info.medium == Medium::CdRw ? 0x10 : 0) | status);
  d[3] = 1;
  d[4] = 1;
  d[5] = 1;
  d[6] = static_cast<uint8_t>(info.state == DiscState::Complete ? std::max<size_t>(1, info.tracks.size()) : 1);
  if (tao) d[6] = static_cast<uint8_t>(tao->closed.size() + 1);
  d[7] = 0x20;  // unrestricted use
  if ((tao || info.state == DiscState::Blank) && Writable(info.medium)) {
    d[16] = 0;  // lead-in start and the last possible lead-out start, from the ATIP
    PutLeadInStart(d, 17);
    PutMsf(d, 21, info.Capacity());
  } else {
    std::fill(d.begin() + 16, d.begin() + 24, 0xFF);
  }
  return Reply(d, Allocation10(cdb), buffer, length);
}

ScsiResult EmulatedMmcDrive::ReadTrackInformation(const uint8_t* cdb, uint8_t* buffer, size_t length) {
  const VirtualDisc disc = VirtualDisc::Open(folder_);
  if (auto r = NotReady(disc, length)) return *r;
  const auto& info = disc.Info();
  const int addressType = cdb[1] & 0x03;
  const uint32_t value = Get32(cdb + 2);
  if (auto tao = writer_.TrackAtOnce()) return TaoTrackInformation(*tao, info.Capacity(), addressType, value, buffer, length, Allocation10(cdb));
  // A blank disc holds one invisible track, open for writing; an unusable one a damaged track 1.
  const bool complete = info.state == DiscState::Complete && !info.tracks.empty();
  const size_t count = complete ? info.tracks.size() : 1;
  const uint32_t end = complete ? info.leadout : info.Capacity();
  size_t index = count;
  if (addressType == 0) {
    if (value < end)
      for (index = count - 1; index > 0 && (complete ? info.tracks[index].lba : 0) > value; --index) {}
  } else if (addressType == 1) {
    if (value >= 1 && value <= count) index = value - 1;
    if (value == 0xFF && info.state == DiscState::Blank) index = 0;
  } else if (addressType == 2 && value == 1) {
    index = 0;
  }
  if (index >= count) return Check(kInvalidField, length);

  std::vector<uint8_t> d(36, 0);
  Put16(d, 0, static_cast<uint32_t>(d.size() - 2));
  d[2] = static_cast<uint8_t>(index + 1);
  d[3] = 1;
  if (complete) {
    const auto& t = info.tracks[index];
    const uint32_t size = info.TrackLength(index);
    d[5] = static_cast<uint8_t>(t.control & 0x0F);
    d[6] = static_cast<uint8_t>(t.control & 0x04 ? 0x01 : 0x0F);
    Put32(d, 8, t.lba);
    Put32(d, 24, size);
    Put32(d, 28, t.lba + size - 1);
  } else if (info.state == DiscState::Blank) {
    d[6] = 0xCF;  // reserved track, blank, data mode unknown
    d[7] = 0x01;  // the next writable address is valid
    Put32(d, 16, info.Capacity());
    Put32(d, 24, info.Capacity());
  } else {
    d[5] = 0x20;  // damaged: a write stopped on it
    d[6] = 0x0F;
  }
  return Reply(d, Allocation10(cdb), buffer, length);
}

ScsiResult EmulatedMmcDrive::ReadToc(const uint8_t* cdb, uint8_t* buffer, size_t length) {
  const VirtualDisc disc = VirtualDisc::Open(folder_);
  if (auto r = NotReady(disc, length)) return *r;
  const auto& info = disc.Info();
  const bool msf = cdb[1] & 0x02;
  const int format = cdb[2] & 0x0F;
  const size_t allocation = Allocation10(cdb);
  // Room for the longest answer up front (a full TOC): growing from the 4-byte header trips gcc's
  // bounds warnings at -O3.
  std::vector<uint8_t> d;
  d.reserve(4 + 11 * 102);
  d.resize(4, 0);
  if (format == 4) {  // ATIP: what the writable medium is and how much it holds
    if (!Writable(info.medium)) return Check(kInvalidField, length);
    d.resize(4 + 24, 0);
    d[4] = 0xD4;  // a one, the writing power, the reference speed
    d[5] = 0x40;  // unrestricted use
    d[6] = static_cast<uint8_t>(0x80 | (info.medium == Medium::CdRw ? 0x40 : 0));
    PutLeadInStart(d, 8);
    PutMsf(d, 12, info.Capacity());
    Put16(d, 0, static_cast<uint32_t>(d.size() - 2));
    return Reply(d, allocation, buffer, length);
  }
  if (info.state == DiscState::Unusable) return Check(kCannotReadMedium, length);
  if (info.state != DiscState::Complete || info.tracks.empty()) return Check(kInvalidField, length);
  const auto& tracks = info.tracks;
  if (format == 5) {  // CD-Text of the lead-in
    const CdTextStrings text{info.title, info.performer, info.trackTitle, info.trackPerformer};
    const auto packs = EncodeCdText(text, tracks.back().number);
    d.assign(4 + packs.size() * 18, 0);
    for (size_t k = 0; k < packs.size(); ++k) std::memcpy(d.data() + 4 + 18 * k, packs[k].data(), 18);
    Put16(d, 0, static_cast<uint32_t>(d.size() - 2));
    return Reply(d, allocation, buffer, length);
  }
  if (format == 0) {
    const int from = cdb[6];
    d[2] = static_cast<uint8_t>(tracks.front().number);
    d[3] = static_cast<uint8_t>(tracks.back().number);
    auto add = [&](int control, int number, uint32_t lba) {
      size_t at = d.size();
      d.resize(at + 8, 0);
      d[at + 1] = static_cast<uint8_t>(0x10 | (control & 0x0F));
      d[at + 2] = static_cast<uint8_t>(number);
      PutAddress(d, at + 4, lba, msf);
    };
    if (from > tracks.back().number && from != 0xAA) return Check(kInvalidField, length);
    for (const auto& t : tracks)
      if (from != 0xAA && t.number >= from) add(t.control, t.number, t.lba);
    add(tracks.back().control, 0xAA, info.leadout);
  } else if (format == 2) {  // the full TOC as the lead-in's Q carries it, times from 00:00:00
    d[2] = 1;
    d[3] = 1;
    auto add = [&](int control, int point, int64_t lba, int pmin = -1) {
      const size_t at = d.size();
      d.resize(at + 11, 0);
      d[at] = 1;  // session
      d[at + 1] = static_cast<uint8_t>(0x10 | (control & 0x0F));
      d[at + 3] = static_cast<uint8_t>(point);
      if (pmin >= 0)
        d[at + 8] = static_cast<uint8_t>(pmin);
      else
        PutMsf(d, at + 8, lba);
    };
    add(tracks.front().control, 0xA0, 0, tracks.front().number);  // first track; disc type 00h: CD-DA
    add(tracks.back().control, 0xA1, 0, tracks.back().number);    // last track
    add(tracks.back().control, 0xA2, info.leadout);               // the lead-out
    for (const auto& t : tracks) add(t.control, t.number, t.lba);
  } else if (format == 1) {
    d[2] = 1;
    d[3] = 1;
    d.resize(12, 0);
    d[5] = static_cast<uint8_t>(0x10 | (tracks.front().control & 0x0F));
    d[6] = static_cast<uint8_t>(tracks.front().number);
    PutAddress(d, 8, tracks.front().lba, msf);
  } else {
    return Check(kInvalidField, length);
  }
  Put16(d, 0, static_cast<uint32_t>(d.size() - 2));
  return Reply(d, allocation, buffer, length);
}

ScsiResult EmulatedMmcDrive::ReadSubChannel(const uint8_t* cdb, uint8_t* buffer, size_t length) {
  const VirtualDisc disc = VirtualDisc::Open(folder_);
  if (auto r = NotReady(disc, length)) return *r;
  const auto& info = disc.Info();
  if (info.state == DiscState::Unusable) return Check(kCannotReadMedium, length);
  const int format = cdb[3];
  // The whole answer up front, cut to its header when no sub-channel data is asked for: growing it
  // trips gcc's bounds warnings at -O3.
  std::vector<uint8_t> d(24, 0);
  d[1] = 0x15;  // no audio status to report
  if (!(cdb[2] & 0x40)) {
    d.resize(4);
  } else {
    d[4] = static_cast<uint8_t>(format);
    if (format == 2) {  // the disc's catalogue number
      if (info.state == DiscState::Complete && info.upc.size() == 13) {
        d[8] = 0x80;
        std::copy(info.upc.begin(), info.upc.end(), d.begin() + 9);
      }
    } else if (format == 3) {  // a track's ISRC
      const int track = cdb[6];
      if (info.state != DiscState::Complete || track < 1 || track > static_cast<int>(info.tracks.size()))
        return Check(kInvalidField, length);
      d[5] = static_cast<uint8_t>(0x10 | (info.tracks[static_cast<size_t>(track - 1)].control & 0x0F));
      d[6] = static_cast<uint8_t>(track);
      auto it = info.isrc.find(track);
      if (it != info.isrc.end() && it->second.size() == 12) {
        d[8] = 0x80;
        std::copy(it->second.begin(), it->second.end(), d.begin() + 9);
      }
    } else {
      return Check(kInvalidField, length);
    }
    Put16(d, 2, static_cast<uint32_t>(d.size() - 4));
  }
  return Reply(d, Allocation10(cdb), buffer, length);
}

ScsiResult EmulatedMmcDrive::ReadCd(const uint8_t* cdb, uint8_t* buffer, size_t length) {
  const uint32_t lba = Get32(cdb + 2);
  const uint32_t count = Get24(cdb + 6);
  const int expected = (cdb[1] >> 2) & 0x07;  // any, CD-DA, mode 1, mode 2, mode 2 form 1, form 2
  const bool mainChannel = (cdb[9] & 0xF8) != 0;
  // Sub-channel selection: none, raw P-W, formatted Q, or R-W de-interleaved and corrected.
  const int sub = cdb[10] & 0x07;
  if (expected > 5 || (sub != 0 && sub != 1 && sub != 2 && sub != 4)) return Check(kInvalidField, length);
  const size_t subBytes = sub == 2 ? kFormattedQBytes : sub ? vd::kSubcodeBytes : 0;
  const size_t per = (mainChannel ? vd::kAudioBytes : 0) + subBytes;
  if (static_cast<uint64_t>(count) * per > length) return Check(kInvalidField, length);
  const VirtualDisc disc = VirtualDisc::Open(folder_);
  if (auto r = NotReady(disc, length)) return *r;
  const auto& info = disc.Info();
  if (info.state == DiscState::Unusable) return Check(kCannotReadMedium, length);
  const uint64_t endLba = static_cast<uint64_t>(lba) + count;
  if (info.state != DiscState::Complete || endLba > info.leadout) return Check(kOutOfRange, length);
  if (count == 0) return Good(length);
  // A sector of another kind than the one asked for: audio asked of a data track, or data of audio.
  for (size_t t = 0; t < info.tracks.size() && expected; ++t) {
    const uint64_t from = info.tracks[t].lba, to = t + 1 < info.tracks.size() ? info.tracks[t + 1].lba : info.leadout;
    const bool data = info.tracks[t].control & 0x04;
    if (from < endLba && lba < to && data != (expected != 1)) return Check(kIllegalModeForTrack, length);
  }
  if (disc.IsUnreadable(lba, count)) return Check(kUnrecoveredRead, length);
  auto overlaps = [&](uint32_t first, uint32_t n) {
    return n && first < endLba && lba < static_cast<uint64_t>(first) + n;
  };
  // A range that fails only its first reads counts the reads of it that failed.
  bool failing = false;
  for (const vd::UnreadableRange& r : disc.Unreadable()) {
    if (!r.times || !overlaps(r.lba, r.count)) continue;
    uint32_t& failed = failedReads_[{r.lba, r.count}];
    if (failed < r.times) {
      ++failed;
      failing = true;
    }
  }
  if (failing) return Check(kUnrecoveredRead, length);
  // A short read moves the sectors before the first short one and reports GOOD all the same.
  uint32_t whole = count;
  for (const vd::ShortReadRange& r : disc.ShortReads())
    if (overlaps(r.lba, r.count)) whole = std::min(whole, r.lba > lba ? r.lba - lba : 0);
  // The corrected R-W of a sector gathers its symbols from the two sectors after it.
  const uint32_t ahead = sub == 4 ? static_cast<uint32_t>(std::min<uint64_t>(2, info.leadout - endLba)) : 0;
  std::vector<uint8_t> raw(static_cast<size_t>(count + ahead + (sub == 4 ? 2 - ahead : 0)) * vd::kSectorBytes, 0);
  const ReadStatus st = disc.ReadSectors(lba, count + ahead, raw.data());
  if (st == ReadStatus::OutOfRange) return Check(kOutOfRange, length);
  if (st == ReadStatus::NoDisc) return Check(kNoMedium, length);
  if (st != ReadStatus::Ok) return Check(kUnrecoveredRead, length);
  uint8_t* out = buffer;
  for (uint32_t s = 0; s < whole; ++s) {
    const uint8_t* sector = raw.data() + static_cast<size_t>(s) * vd::kSectorBytes;
    if (mainChannel) {
      std::memcpy(out, sector, vd::kAudioBytes);
      out += vd::kAudioBytes;
    }
    if (sub == 1) {
      std::memcpy(out, sector + vd::kAudioBytes, vd::kSubcodeBytes);
    } else if (sub == 2) {
      std::memset(out, 0, kFormattedQBytes);
      for (int j = 0; j < vd::kSubcodeBytes; ++j)
        if (sector[vd::kAudioBytes + j] & 0x40) out[j / 8] = static_cast<uint8_t>(out[j / 8] | 0x80 >> (j % 8));
    } else if (sub == 4) {
      // Symbol i of pack p lies in the disc's pack p + 7 - delay(i), at its swapped place.
      for (int k = 0; k < vd::kPacksPerSector; ++k)
        for (int i = 0; i < vd::kPackSymbols; ++i) {
          const size_t pack = static_cast<size_t>(s) * vd::kPacksPerSector + k + vd::kInterleaveSpan - 1 -
                              static_cast<size_t>(vd::kReadDelay[static_cast<size_t>(i)]);
          const uint8_t* from = raw.data() + pack / vd::kPacksPerSector * vd::kSectorBytes + vd::kAudioBytes;
          out[k * vd::kPackSymbols + i] = from[pack % vd::kPacksPerSector * vd::kPackSymbols + vd::SwappedPosition(i)] & 0x3F;
        }
    }
    out += subBytes;
  }
  return Good(length - static_cast<size_t>(out - buffer));
}

ScsiResult EmulatedMmcDrive::ReadCapacity(uint8_t* buffer, size_t length) {
  const VirtualDisc disc = VirtualDisc::Open(folder_);
  if (auto r = NotReady(disc, length)) return *r;
  const auto& info = disc.Info();
  std::vector<uint8_t> d(8, 0);
  // The last block of the disc's tracks (of none on a blank disc), in blocks of 2048 bytes.
  Put32(d, 0, info.state == DiscState::Complete && info.leadout ? info.leadout - 1 : 0);
  Put32(d, 4, 2048);
  return Reply(d, d.size(), buffer, length);
}

}  // namespace platform::scsi
