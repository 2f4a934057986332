#include "platform/scsi/EmulatedMmcDrive.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/vdisc/EmulatedDrives.h"
#include "platform/vdisc/VirtualDisc.h"

namespace platform::scsi {
namespace {

using platform::vdisc::DiscState;
using platform::vdisc::Medium;
using platform::vdisc::ReadStatus;
using platform::vdisc::VirtualDisc;

constexpr int kSpeedKb = platform::vdisc::kEmulatedMaxSpeed * 176;

ScsiResult Check(uint8_t key, uint8_t asc, uint8_t ascq, size_t length) {
  ScsiResult r;
  r.status = 2;  // CHECK CONDITION
  r.sense = MakeSense(key, asc, ascq);
  r.residue = length;
  return r;
}
ScsiResult NoMedium(size_t length) { return Check(0x02, 0x3A, 0x00, length); }
ScsiResult InvalidField(size_t length) { return Check(0x05, 0x24, 0x00, length); }
ScsiResult OutOfRange(size_t length) { return Check(0x05, 0x21, 0x00, length); }

// Copies a reply into the caller's buffer as far as both the allocation length and the buffer go.
ScsiResult Reply(const std::vector<uint8_t>& data, size_t allocation, uint8_t* buffer, size_t length) {
  ScsiResult r;
  const size_t room = std::min(allocation, length);
  const size_t n = std::min(room, data.size());
  if (n) std::memcpy(buffer, data.data(), n);
  r.ok = true;
  r.residue = length - n;
  return r;
}

void PutPadded(std::vector<uint8_t>& out, size_t at, const char* text, size_t width) {
  for (size_t i = 0; i < width; ++i) out[at + i] = static_cast<uint8_t>(i < std::strlen(text) ? text[i] : ' ');
}

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// An address as READ TOC gives it: a block address, or 00 M S F counted from the pre-gap.
void PutAddress(std::vector<uint8_t>& out, size_t at, uint32_t lba, bool msf) {
  if (!msf) {
    Put32(out, at, lba);
    return;
  }
  const uint32_t a = lba + platform::vdisc::kLeadInPregap;
  out[at] = 0;
  out[at + 1] = static_cast<uint8_t>(a / 4500);
  out[at + 2] = static_cast<uint8_t>(a / 75 % 60);
  out[at + 3] = static_cast<uint8_t>(a % 75);
}

// A speed asked for by SET CD SPEED as the drive takes it: 0xFFFF is its fastest, and it runs
// between 4x and 48x.
uint32_t Clamped(uint16_t kb) {
  if (kb == 0xFFFF) return kSpeedKb;
  return std::clamp<uint32_t>(kb, platform::vdisc::kEmulatedMinSpeed * 176, kSpeedKb);
}

std::vector<uint8_t> CapabilitiesPage(uint32_t readKb, uint32_t writeKb) {
  std::vector<uint8_t> p(30, 0);
  p[0] = 0x2A;
  p[1] = 28;
  p[2] = 0x03;  // reads CD-R, CD-RW
  p[3] = 0x07;  // writes CD-R, CD-RW, test write
  p[4] = 0x01;  // audio play
  p[5] = 0x87;  // buffer under-run protection, R-W (raw, not corrected), CD-DA stream accurate, CD-DA
  Put16(p, 8, kSpeedKb);    // maximum read speed
  Put16(p, 14, readKb);     // current read speed
  Put16(p, 18, kSpeedKb);   // maximum write speed
  Put16(p, 20, writeKb);    // current write speed
  return p;
}

uint16_t ProfileOf(Medium m) {
  switch (m) {
    case Medium::CdRom: return 0x0008;
    case Medium::CdR: return 0x0009;
    case Medium::CdRw: return 0x000A;
    case Medium::Dvd: return 0x0010;
  }
  return 0;
}

}  // namespace

ScsiResult EmulatedMmcDrive::Execute(const uint8_t* cdb, size_t cdbLength, Direction direction, uint8_t* buffer,
                                     size_t length, uint32_t) {
  if (!cdb || cdbLength < 6) return Check(0x05, 0x20, 0x00, length);
  if (direction != Direction::None && !buffer) length = 0;
  const uint8_t op = cdb[0];
  auto needs = [&](size_t bytes) { return cdbLength >= bytes; };

  switch (op) {
    case 0x00: {  // TEST UNIT READY
      VirtualDisc disc = VirtualDisc::Open(folder_);
      if (!disc.HasDisc()) return NoMedium(length);
      ScsiResult r;
      r.ok = true;
      return r;
    }
    case 0x12: {  // INQUIRY
      if (cdb[1] & 0x01) return InvalidField(length);  // no vital product data pages
      std::vector<uint8_t> d(96, 0);
      d[0] = 0x05;  // CD/DVD device
      d[1] = 0x80;  // removable medium
      d[2] = 0x05;
      d[3] = 0x02;
      d[4] = static_cast<uint8_t>(d.size() - 5);
      PutPadded(d, 8, platform::vdisc::kEmulatedVendor, 8);
      PutPadded(d, 16, platform::vdisc::kEmulatedProduct, 16);
      PutPadded(d, 32, platform::vdisc::kEmulatedRevision, 4);
      if (direction != Direction::In) return InvalidField(length);
      return Reply(d, (static_cast<size_t>(cdb[3]) << 8) | cdb[4], buffer, length);
    }
    case 0x1A:    // MODE SENSE(6)
    case 0x5A: {  // MODE SENSE(10)
      const bool ten = op == 0x5A;
      if (ten && !needs(10)) return Check(0x05, 0x20, 0x00, length);
      const int page = cdb[2] & 0x3F;
      if (page != 0x2A && page != 0x3F) return InvalidField(length);
      std::vector<uint8_t> pageData = CapabilitiesPage(Clamped(readSpeed_), Clamped(writeSpeed_));
      const size_t header = ten ? 8 : 4;
      std::vector<uint8_t> d(header, 0);
      d.insert(d.end(), pageData.begin(), pageData.end());
      if (ten)
        Put16(d, 0, static_cast<uint32_t>(d.size() - 2));
      else
        d[0] = static_cast<uint8_t>(d.size() - 1);
      const size_t allocation = ten ? ((static_cast<size_t>(cdb[7]) << 8) | cdb[8]) : cdb[4];
      if (direction != Direction::In) return InvalidField(length);
      return Reply(d, allocation, buffer, length);
    }
    case 0x46: {  // GET CONFIGURATION: the profile list
      if (!needs(10) || direction != Direction::In) return InvalidField(length);
      VirtualDisc disc = VirtualDisc::Open(folder_);
      const uint16_t current = disc.HasDisc() ? ProfileOf(disc.Info().medium) : 0;
      const uint16_t profiles[] = {0x000A, 0x0009, 0x0008};
      std::vector<uint8_t> d(12 + 4 * std::size(profiles), 0);
      Put32(d, 0, static_cast<uint32_t>(d.size() - 4));
      Put16(d, 6, current);
      d[10] = 0x03;  // persistent, current
      d[11] = static_cast<uint8_t>(4 * std::size(profiles));
      for (size_t i = 0; i < std::size(profiles); ++i) {
        Put16(d, 12 + 4 * i, profiles[i]);
        d[14 + 4 * i] = profiles[i] == current ? 1 : 0;
      }
      return Reply(d, (static_cast<size_t>(cdb[7]) << 8) | cdb[8], buffer, length);
    }
    case 0x51: {  // READ DISC INFORMATION
      if (!needs(10) || direction != Direction::In) return InvalidField(length);
      VirtualDisc disc = VirtualDisc::Open(folder_);
      if (!disc.HasDisc()) return NoMedium(length);
      const auto& info = disc.Info();
      const bool blank = info.state == DiscState::Blank;
      std::vector<uint8_t> d(34, 0);
      Put16(d, 0, 32);
      d[2] = static_cast<uint8_t>((info.medium == Medium::CdRw ? 0x10 : 0) | (blank ? 0x00 : 0x0E));
      d[3] = 1;
      d[4] = 1;
      d[5] = 1;
      d[6] = static_cast<uint8_t>(blank ? 1 : info.tracks.size());
      d[7] = 0x20;  // unrestricted use
      return Reply(d, (static_cast<size_t>(cdb[7]) << 8) | cdb[8], buffer, length);
    }
    case 0x43: {  // READ TOC/PMA/ATIP
      if (!needs(10) || direction != Direction::In) return InvalidField(length);
      VirtualDisc disc = VirtualDisc::Open(folder_);
      if (!disc.HasDisc()) return NoMedium(length);
      const auto& info = disc.Info();
      if (info.state != DiscState::Complete || info.tracks.empty()) return InvalidField(length);
      const bool msf = cdb[1] & 0x02;
      const int format = cdb[2] & 0x0F;
      const size_t allocation = (static_cast<size_t>(cdb[7]) << 8) | cdb[8];
      std::vector<uint8_t> d(4, 0);
      const auto& tracks = info.tracks;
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
        if (from > tracks.back().number && from != 0xAA) return InvalidField(length);
        for (const auto& t : tracks)
          if (from != 0xAA && t.number >= from) add(t.control, t.number, t.lba);
        add(tracks.back().control, 0xAA, info.leadout);
      } else if (format == 1) {
        d[2] = 1;
        d[3] = 1;
        d.resize(12, 0);
        d[5] = static_cast<uint8_t>(0x10 | (tracks.front().control & 0x0F));
        d[6] = static_cast<uint8_t>(tracks.front().number);
        PutAddress(d, 8, tracks.front().lba, msf);
      } else {
        return InvalidField(length);
      }
      Put16(d, 0, static_cast<uint32_t>(d.size() - 2));
      return Reply(d, allocation, buffer, length);
    }
    case 0xBE: {  // READ CD
      if (!needs(12) || direction != Direction::In) return InvalidField(length);
      const uint32_t lba = (static_cast<uint32_t>(cdb[2]) << 24) | (cdb[3] << 16) | (cdb[4] << 8) | cdb[5];
      const uint32_t count = (static_cast<uint32_t>(cdb[6]) << 16) | (cdb[7] << 8) | cdb[8];
      const bool mainChannel = (cdb[9] & 0xF8) != 0;
      const int sub = cdb[10] & 0x07;
      if (sub != 0 && sub != 1) return InvalidField(length);
      const size_t per = (mainChannel ? platform::vdisc::kAudioBytes : 0) + (sub == 1 ? platform::vdisc::kSubcodeBytes : 0);
      if (static_cast<uint64_t>(count) * per > length) return InvalidField(length);
      VirtualDisc disc = VirtualDisc::Open(folder_);
      if (!disc.HasDisc()) return NoMedium(length);
      const uint64_t endLba = static_cast<uint64_t>(lba) + count;
      if (disc.Info().state != DiscState::Complete || endLba > disc.Info().leadout) return OutOfRange(length);
      if (count == 0) {
        ScsiResult r;
        r.ok = true;
        r.residue = length;
        return r;
      }
      if (disc.IsUnreadable(lba, count)) return Check(0x03, 0x11, 0x00, length);
      std::vector<uint8_t> raw(static_cast<size_t>(count) * platform::vdisc::kSectorBytes);
      ReadStatus st = disc.ReadSectors(lba, count, raw.data());
      if (st == ReadStatus::Unreadable) return Check(0x03, 0x11, 0x00, length);
      if (st == ReadStatus::OutOfRange) return OutOfRange(length);
      if (st == ReadStatus::NoDisc) return NoMedium(length);
      if (st != ReadStatus::Ok) return Check(0x03, 0x11, 0x00, length);
      uint8_t* out = buffer;
      for (uint32_t s = 0; s < count; ++s) {
        const uint8_t* sector = raw.data() + static_cast<size_t>(s) * platform::vdisc::kSectorBytes;
        if (mainChannel) {
          std::memcpy(out, sector, platform::vdisc::kAudioBytes);
          out += platform::vdisc::kAudioBytes;
        }
        if (sub == 1) {
          std::memcpy(out, sector + platform::vdisc::kAudioBytes, platform::vdisc::kSubcodeBytes);
          out += platform::vdisc::kSubcodeBytes;
        }
      }
      ScsiResult r;
      r.ok = true;
      r.residue = length - static_cast<size_t>(out - buffer);
      return r;
    }
    case 0xBB: {  // SET CD SPEED
      if (!needs(12)) return Check(0x05, 0x20, 0x00, length);
      readSpeed_ = static_cast<uint16_t>((cdb[2] << 8) | cdb[3]);
      writeSpeed_ = static_cast<uint16_t>((cdb[4] << 8) | cdb[5]);
      ScsiResult r;
      r.ok = true;
      r.residue = length;
      return r;
    }
    default:
      return Check(0x05, 0x20, 0x00, length);  // invalid command operation code
  }
}

}  // namespace platform::scsi
