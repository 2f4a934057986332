/*
 * Asks an MMC writer what disc it holds and what it can write, and puts failures into words.
 * ProbeWriterDisc reads the current profile; when there is none, it reads the sense of TEST UNIT
 * READY instead. For a CD-R or CD-RW it also reads the disc status and capacity.
 * ReadWriterFeatures reads the two feature descriptors for CD writing. WhyNotWritable turns a
 * probed disc and the sectors needed into a message for the user, and CommandFailureText does the
 * same for a failed ScsiResult, adding its sense code.
 */
#include "platform/scsi/MmcWriterDisc.h"

#include <cstdio>
#include <vector>

#include "platform/scsi/MmcReply.h"

namespace platform::scsi {

namespace {

using mmc::Get16;

// The reply can be at most the size of data, which also serves as the allocation length the caller
// put in the CDB.
ScsiResult Ask(ScsiTransport& drive, std::initializer_list<uint8_t> cdb, std::vector<uint8_t>& data, uint32_t timeoutMs) {
  return SendCommand(drive, cdb, Direction::In, data.data(), data.size(), timeoutMs);
}

std::string Minutes(uint32_t sectors) {
  char text[32];
  // At 75 sectors a second, 4500 make a minute. Example: 333000 sectors gives "74:00".
  std::snprintf(text, sizeof text, "%u:%02u", sectors / 4500, sectors / 75 % 60);
  return text;
}

}  // namespace

WriterDisc ProbeWriterDisc(ScsiTransport& drive, uint32_t timeoutMs) {
  WriterDisc disc;
  std::vector<uint8_t> config(8, 0);
  // GET CONFIGURATION with RT 2 and an allocation of 8 returns only the header, whose bytes 6-7
  // hold the current profile.
  ScsiResult r = Ask(drive, {0x46, 0x02, 0, 0, 0, 0, 0, 0, 8, 0}, config, timeoutMs);
  const uint32_t profile = r.ok ? Get16(config.data() + 6) : 0;
  if (profile == 0) {
    // No current profile: the tray is empty or open, the drive is spinning up, or the disc is one
    // the drive cannot read.
    const uint8_t tur[6] = {0, 0, 0, 0, 0, 0};
    ScsiResult t = drive.Execute(tur, sizeof tur, Direction::None, nullptr, 0, timeoutMs);
    // An error without sense means the command did not reach the drive, so no medium can be told.
    if (!t.error.empty() && t.sense.empty()) {
      disc.error = t.error;
      return disc;
    }
    if (t.SenseKey() == 0x02 && t.Asc() == 0x3A) disc.medium = t.Ascq() == 0x02 ? WriterMedium::TrayOpen : WriterMedium::None;
    else if (t.SenseKey() == 0x02 && t.Asc() == 0x04) disc.medium = WriterMedium::BecomingReady;
    else if (t.Asc() == 0x30) disc.medium = WriterMedium::Dvd;  // an incompatible medium in a CD drive
    else disc.medium = t.ok ? WriterMedium::Unreadable : WriterMedium::None;
    return disc;
  }
  // Profiles 08h, 09h and 0Ah are CD-ROM, CD-R and CD-RW.
  if (profile == 0x08) disc.medium = WriterMedium::CdRom;
  else if (profile == 0x09) disc.medium = WriterMedium::CdR;
  else if (profile == 0x0A) disc.medium = WriterMedium::CdRw;
  else if (profile >= 0x10) disc.medium = WriterMedium::Dvd;  // DVDs and the discs after them
  else disc.medium = WriterMedium::Unreadable;
  if (disc.medium != WriterMedium::CdR && disc.medium != WriterMedium::CdRw) return disc;

  std::vector<uint8_t> info(34, 0);
  r = Ask(drive, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, info, timeoutMs);
  // The low two bits of byte 2 of READ DISC INFORMATION are the disc status, and 0 means empty. A
  // failed command counts as not blank.
  disc.blank = r.ok && (info[2] & 0x03) == 0;
  std::vector<uint8_t> atip(28, 0);
  // READ TOC format 4 (ATIP) with the MSF bit set. A data length of at least 18 covers the
  // lead-out start in bytes 12-14. Subtracting 150 turns MSF into an LBA. Example: 79:59:74 is
  // 359999, giving a capacity of 359849.
  r = Ask(drive, {0x43, 0x02, 0x04, 0, 0, 0, 0, 0, 28, 0}, atip, timeoutMs);
  if (r.ok && Get16(atip.data()) >= 18) {
    const uint32_t leadout = atip[12] * 4500u + atip[13] * 75u + atip[14];
    disc.capacity = leadout > 150 ? leadout - 150 : 0;
  } else if (disc.blank && (info[21] | info[22] | info[23]) != 0) {
    // The disc information's last possible lead-out start, for a drive without an ATIP reply.
    const uint32_t leadout = info[21] * 4500u + info[22] * 75u + info[23];
    disc.capacity = leadout > 150 ? leadout - 150 : 0;
  }
  return disc;
}

WriterFeatures ReadWriterFeatures(ScsiTransport& drive, uint32_t timeoutMs) {
  WriterFeatures f;
  // Feature 002Dh is CD Track at Once and 002Eh is CD Mastering; byte 12 is the first byte of each
  // descriptor's own data. A drive without the feature answers with another code or none, and that
  // one is skipped.
  for (uint8_t code : {0x2D, 0x2E}) {
    std::vector<uint8_t> d(64, 0);
    ScsiResult r = Ask(drive, {0x46, 0x02, 0, code, 0, 0, 0, 0, 64, 0}, d, timeoutMs);
    if (!r.ok || Get16(d.data() + 8) != code) continue;
    const uint8_t bits = d[12];
    if (code == 0x2D) {
      // Both features carry the BUF (40h) and test-write (04h) bits, so either one sets them.
      f.bufferUnderrunFree = f.bufferUnderrunFree || (bits & 0x40);
      f.rwRaw = bits & 0x10;
      f.rwPacked = bits & 0x08;
      f.testWrite = f.testWrite || (bits & 0x04);
    } else {
      f.bufferUnderrunFree = f.bufferUnderrunFree || (bits & 0x40);
      f.sessionAtOnce = bits & 0x20;
      f.testWrite = f.testWrite || (bits & 0x04);
    }
  }
  return f;
}

std::string WhyNotWritable(const WriterDisc& disc, uint32_t sectors) {
  switch (disc.medium) {
    case WriterMedium::None: return "There is no disc in the Write drive.";
    case WriterMedium::TrayOpen: return "The tray of the Write drive is open.";
    case WriterMedium::BecomingReady: return "The Write drive is not ready yet.";
    case WriterMedium::Dvd: return "The disc in the Write drive is a DVD. Only CD-R and CD-RW discs can be written.";
    case WriterMedium::CdRom: return "The disc in the Write drive is a CD-ROM, which cannot be written.";
    case WriterMedium::Unreadable: return "The Write drive cannot use the disc in it.";
    case WriterMedium::CdR:
      if (!disc.blank) return "The CD-R in the Write drive has already been written. Please insert a blank disc.";
      break;
    case WriterMedium::CdRw:
      if (!disc.blank)
        return "The CD-RW in the Write drive has already been written. It must be blanked (erased) before it can "
               "be written again.";
      break;
  }
  // A capacity of 0 means the size is unknown, and then the size test is skipped.
  if (disc.capacity && sectors > disc.capacity)
    return "The disc in the Write drive is too small: it holds " + Minutes(disc.capacity) + " minutes and the songs need " +
           Minutes(sectors) + ".";
  return {};
}

std::string CommandFailureText(const ScsiResult& r) {
  if (r.ok) return {};
  // Without sense, the transport's own text is used, or a fixed one when there is none.
  if (r.sense.empty()) return r.error.empty() ? "the drive did not answer" : r.error;
  const int key = r.SenseKey(), asc = r.Asc(), ascq = r.Ascq();
  char code[16];
  std::snprintf(code, sizeof code, " (%02X/%02X/%02X)", key, asc, ascq);
  std::string why;
  // The order matters: 21h/02h must come before the other 21h codes, and not-ready 30h before the
  // general 30h. Example: 05/21/02 gives "the drive refused a write out of order (05/21/02)".
  if (asc == 0x3A) why = ascq == 0x02 ? "the tray is open" : "there is no disc in the drive";
  else if (key == 0x02 && asc == 0x04) why = "the drive is not ready";
  else if (asc == 0x21 && ascq == 0x02) why = "the drive refused a write out of order";
  else if (asc == 0x21) why = "the disc is full";
  else if (asc == 0x2C) why = "the drive refused a command out of sequence";
  else if (asc == 0x26 || asc == 0x24) why = "the drive does not take these write settings";
  else if (asc == 0x30 && key == 0x02) why = "the drive cannot use the disc in it";
  else if (asc == 0x30) why = "the disc cannot be written";
  else if (asc == 0x0C) why = "the drive could not write the disc";
  else if (asc == 0x11) why = "a sector of the disc cannot be read";
  else if (asc == 0x53) why = "the tray is locked";
  else if (asc == 0x20) why = "the drive does not know the command";
  else if (key == 0x06) why = "the disc was changed or the drive was reset";
  else why = "the drive reported an error";
  return why + code;
}

}  // namespace platform::scsi
