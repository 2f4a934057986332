/*
 * Reads an audio CD through an MMC drive. ReadCdRaw issues one READ CD for raw sectors with the
 * raw P-W sub-channel, ReadWithRetries repeats it up to kReadCdAttempts times, and ReadCdRun falls
 * back to single-sector reads so that a failing run still yields the sectors before the bad one.
 * ReadSectors runs ReadCdRun with the reader's abort event and reports the first unread address.
 * ReadLayout fills DiscInfo from READ TOC, then measures each later track's pre-gap from the Q
 * sub-channel, then adds the catalogue number, ISRCs and CD-Text; these last steps leave their
 * fields empty when the drive gives nothing.
 */
#include "platform/scsi/MmcDiscReader.h"

#include <algorithm>
#include <cstring>

#include "platform/audio/PcmFormat.h"
#include "platform/scsi/CdTextPacks.h"
#include "platform/scsi/MmcReply.h"
#include "platform/scsi/MmcWriterDisc.h"
#include "platform/sync/Event.h"
#include "platform/vdisc/VdiscTypes.h"

namespace platform::scsi {

namespace {

namespace vd = platform::vdisc;
using mmc::Get16;
using mmc::Get32;

// kSector is the stride of one sector in a READ CD buffer with sub-channel; kAudio is the offset
// inside it where the 96 sub-channel bytes begin.
constexpr size_t kSector = pcm::kRawSectorBytes, kAudio = pcm::kSectorAudioBytes;

// Takes the n bytes as a string, or returns it empty when any byte is not a digit or an upper-case
// letter. Callers then check the length (12 for an ISRC) or that all bytes are digits (the
// catalogue number).
std::string Code(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return {};
  return s;
}

}  // namespace

// A negative lba becomes its two's complement, which is how MMC addresses the blocks before LBA 0.
ScsiResult ReadCdRaw(ScsiTransport& drive, int64_t lba, uint32_t count, uint8_t* out, uint32_t timeoutMs) {
  const uint32_t a = static_cast<uint32_t>(lba);
  // READ CD: any sector type, a 4-byte big-endian LBA and a 3-byte count. Byte 9 F8h asks for the
  // whole 2352 bytes of each sector, and byte 10 01h asks for the raw P-W sub-channel after them.
  const uint8_t cdb[12] = {0xBE, 0x00, static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
                           static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), static_cast<uint8_t>(count >> 16),
                           static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), 0xF8, 0x01, 0x00};
  const size_t bytes = static_cast<size_t>(count) * kSector;
  ScsiResult r = drive.Execute(cdb, sizeof cdb, Direction::In, out, bytes, timeoutMs);
  // The min keeps the count of bytes moved from going below zero if a transport reports a residue
  // larger than the request. Example: count 2 asks 4896 bytes; a residue of 2448 gives "returned
  // 2448 of 4896 bytes".
  if (r.ok && r.residue > 0) {
    r.ok = false;
    r.error = "the drive returned " + std::to_string(bytes - std::min(r.residue, bytes)) + " of " +
              std::to_string(bytes) + " bytes";
  }
  return r;
}

namespace {

// Up to kReadCdAttempts tries; false also when the abort event ended them.
bool ReadWithRetries(ScsiTransport& drive, int64_t lba, uint32_t count, uint8_t* out, platform::Event* abort,
                     uint32_t timeoutMs, SectorRun* run) {
  for (int attempt = 0; attempt < kReadCdAttempts; ++attempt) {
    // The event is checked before each try, so a set event stops the next command from being sent,
    // but not one already running.
    if (abort && abort->IsSet()) {
      run->aborted = true;
      return false;
    }
    ScsiResult r = ReadCdRaw(drive, lba, count, out, timeoutMs);
    if (r.ok) return true;
    // Only the latest failure is kept, for ReadSectors' message.
    run->last = r;
  }
  return false;
}

}  // namespace

SectorRun ReadCdRun(ScsiTransport& drive, int64_t lba, uint32_t count, uint8_t* out, platform::Event* abort,
                    uint32_t timeoutMs) {
  SectorRun run;
  // An empty or missing buffer reads nothing and returns zero sectors without sending a command.
  if (count == 0 || !out) return run;
  if (ReadWithRetries(drive, lba, count, out, abort, timeoutMs, &run)) {
    run.sectors = count;
    return run;
  }
  // A single sector has nothing to split into, and after an abort no further command may go out.
  if (run.aborted || count == 1) return run;
  // Each sector lands at its own offset in out. The loop stops at the first sector that fails all
  // its tries, so run.sectors always counts an unbroken prefix. Example: count 26 with sector 10
  // unreadable gives sectors = 10.
  for (uint32_t s = 0; s < count; ++s) {
    if (!ReadWithRetries(drive, lba + s, 1, out + s * kSector, abort, timeoutMs, &run)) break;
    run.sectors = s + 1;
  }
  return run;
}

bool MmcDiscReader::ReadSectors(int64_t lba, uint32_t count, uint8_t* out, int64_t* failedAt, std::string* why) {
  const SectorRun run = ReadCdRun(drive_, lba, count, out, abort_, kCommandMs);
  if (run.sectors == count) return true;
  // Example: lba 1000 with 10 sectors read gives *failedAt = 1010. It is also set when the read
  // was aborted.
  if (failedAt) *failedAt = lba + run.sectors;
  if (why)
    *why = run.aborted ? "the read was stopped"
                       : "sector " + std::to_string(lba + run.sectors) + " cannot be read: " + CommandFailureText(run.last);
  return false;
}

bool MmcDiscReader::ReadLayout(vd::DiscInfo* info, std::vector<uint32_t>* pregaps, std::string* why) {
  *info = vd::DiscInfo{};
  pregaps->clear();
  // The buffer holds the 4-byte header and 100 descriptors of 8 bytes: tracks 1-99 and the
  // lead-out.
  std::vector<uint8_t> toc(4 + 8 * 100, 0);
  // READ TOC format 0 with the MSF bit clear, so addresses come back as LBAs, starting from track
  // 1; bytes 7-8 are the allocation length.
  const uint8_t tocCdb[10] = {0x43, 0, 0, 0, 0, 0, 1, static_cast<uint8_t>(toc.size() >> 8),
                              static_cast<uint8_t>(toc.size()), 0};
  ScsiResult r = drive_.Execute(tocCdb, sizeof tocCdb, Direction::In, toc.data(), toc.size(), kCommandMs);
  if (!r.ok) {
    if (why) *why = "the disc's table of contents cannot be read: " + CommandFailureText(r);
    return false;
  }
  // The TOC data length counts the bytes after its own two, so the reply ends at 2 + length,
  // capped at the buffer.
  const size_t end = std::min<size_t>(toc.size(), 2 + Get16(toc.data()));
  for (size_t at = 4; at + 8 <= end; at += 8) {
    const int number = toc[at + 2];
    const uint32_t lba = Get32(toc.data() + at + 4);
    if (number == 0xAA) {
      info->leadout = lba;
      continue;
    }
    // Entries numbered outside 1..kMaxTracks are skipped, not rejected.
    if (number < 1 || number > vd::kMaxTracks) continue;
    vd::TrackEntry t;
    t.number = number;
    t.lba = lba;
    t.control = toc[at + 1] & 0x0F;
    info->tracks.push_back(t);
  }
  // The leadout stays 0 when no AAh descriptor came back, so this test also fails a TOC without a
  // lead-out.
  if (info->tracks.empty() || info->leadout <= info->tracks.back().lba) {
    if (why) *why = "the disc's table of contents holds no track";
    return false;
  }
  info->state = vd::DiscState::Complete;

  // Pre-gaps: the sectors before each later track whose Q says they are its index 0, read a
  // window of sectors at a time back from the track's start. A Q of another mode (the catalogue
  // number or an ISRC, which take the place of some position frames) tells no position: such a
  // sector belongs to the pre-gap when the position frames on both sides of it do.
  constexpr uint32_t kWindow = 26;  // one READ CD of about 64 KB, which every transport takes
  std::vector<uint8_t> window(static_cast<size_t>(kWindow) * kSector);
  enum class Q { PregapOf, Other, NoPosition };
  // Each sub-channel byte carries one bit of each channel, and bit 6 is Q. The 96 bits are
  // gathered MSB-first into 12 bytes: the low nibble of q[0] is the ADR, q[1] is the BCD track
  // number (12h is track 12), and q[2] is the index. Only ADR 1, index 0 and this track count as
  // pre-gap.
  auto kindOf = [&](const uint8_t* s, int number) {
    uint8_t q[12] = {};
    for (int j = 0; j < pcm::kSectorSubcodeBytes; ++j)
      if (s[kAudio + j] & 0x40) q[j / 8] = static_cast<uint8_t>(q[j / 8] | 0x80 >> (j % 8));
    if ((q[0] & 15) != 1) return Q::NoPosition;
    const int track = (q[1] >> 4) * 10 + (q[1] & 15);
    return q[2] == 0 && track == number ? Q::PregapOf : Q::Other;
  };
  for (size_t t = 0; t < info->tracks.size(); ++t) {
    if (t == 0) {
      // Track 1's pre-gap is taken as 150 sectors and is not read.
      pregaps->push_back(150);
      continue;
    }
    // The search never goes below the sector after the previous track's start. start - gap -
    // unplaced is the lowest sector examined so far.
    const int64_t start = info->tracks[t].lba, floor = static_cast<int64_t>(info->tracks[t - 1].lba) + 1;
    uint32_t gap = 0, unplaced = 0;  // unplaced: sectors without a position just before the gap found
    for (bool more = true; more && start - gap - unplaced > floor;) {
      const int64_t from0 = start - gap - unplaced;
      // Example: start 20000, floor 15001, nothing found yet: n = 26, and sectors 19974-19999 are
      // read.
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kWindow, from0 - floor));
      const int64_t from = from0 - n;
      const SectorRun run = ReadCdRun(drive_, from, n, window.data(), abort_, kCommandMs);
      // If a window cannot be read, the search stops and keeps the gap found so far.
      if (run.sectors < n) break;
      // Scans each window backwards from the sector nearest the track. Sectors without a position
      // wait in unplaced and join the gap only when a pre-gap sector turns up below them. Example:
      // P, N, P gives gap 3; P, N, Other gives gap 1. Unplaced sectors left at a window's end are
      // scanned past in the next window.
      for (uint32_t k = n; k-- > 0;) {
        const Q kind = kindOf(window.data() + static_cast<size_t>(k) * kSector, info->tracks[t].number);
        if (kind == Q::Other) {
          more = false;
          break;
        }
        if (kind == Q::NoPosition) {
          ++unplaced;
          continue;
        }
        gap += unplaced + 1;
        unplaced = 0;
      }
    }
    pregaps->push_back(gap);
  }

  // Codes; a drive that does not give them leaves them out.
  std::vector<uint8_t> sub(24, 0);
  // READ SUB-CHANNEL with SubQ set, format 02h (catalogue number). In the reply, bit 7 of byte 8
  // marks it valid and bytes 9-21 hold its 13 characters.
  const uint8_t mcn[10] = {0x42, 0, 0x40, 0x02, 0, 0, 0, 0, 24, 0};
  if (drive_.Execute(mcn, sizeof mcn, Direction::In, sub.data(), sub.size(), kCommandMs).ok && (sub[8] & 0x80)) {
    const std::string upc = Code(sub.data() + 9, 13);
    if (upc.find_first_not_of("0123456789") == std::string::npos) info->upc = upc;
  }
  for (const vd::TrackEntry& t : info->tracks) {
    // Clears the previous track's reply so that a shorter answer cannot leave its bytes behind.
    std::fill(sub.begin(), sub.end(), 0);
    // Format 03h (ISRC) for the track in byte 6; the validity bit is again bit 7 of byte 8, with
    // the 12 characters from byte 9.
    const uint8_t isrc[10] = {0x42, 0, 0x40, 0x03, 0, 0, static_cast<uint8_t>(t.number), 0, 24, 0};
    if (drive_.Execute(isrc, sizeof isrc, Direction::In, sub.data(), sub.size(), kCommandMs).ok && (sub[8] & 0x80)) {
      const std::string code = Code(sub.data() + 9, 12);
      if (code.size() == 12) info->isrc[t.number] = code;
    }
  }

  // CD-Text.
  std::vector<uint8_t> text(4 + 18 * CdTextPacks::kMaxPacks, 0);
  // READ TOC format 5 returns the CD-Text packs of 18 bytes each after a 4-byte header; the length
  // rule is the same as for the TOC.
  const uint8_t textCdb[10] = {0x43, 0, 0x05, 0, 0, 0, 0, static_cast<uint8_t>(text.size() >> 8),
                               static_cast<uint8_t>(text.size()), 0};
  if (drive_.Execute(textCdb, sizeof textCdb, Direction::In, text.data(), text.size(), kCommandMs).ok) {
    CdTextPacks packs;
    const size_t textEnd = std::min<size_t>(text.size(), 2 + Get16(text.data()));
    for (size_t at = 4; at + 18 <= textEnd; at += 18) {
      CdTextPacks::Pack p;
      std::copy(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(at + 18),
                p.begin());
      packs.AddPack(p);
    }
    const CdTextStrings s = packs.Strings();
    info->title = s.title;
    info->performer = s.performer;
    // Titles and performers are copied only for track numbers the TOC holds.
    for (const vd::TrackEntry& t : info->tracks) {
      if (s.trackTitle.count(t.number)) info->trackTitle[t.number] = s.trackTitle.at(t.number);
      if (s.trackPerformer.count(t.number)) info->trackPerformer[t.number] = s.trackPerformer.at(t.number);
    }
  }
  // The codes and CD-Text are optional: a drive that refuses them still gives true.
  return true;
}

}  // namespace platform::scsi
