/*
 * Builds the MMC commands of a session-at-once audio burn from a BurnPlan and sends them to a
 * drive: the write parameters page, an ATIP read when there is CD-Text, the cue sheet, WRITE(10)
 * blocks, SYNCHRONIZE CACHE and a wait. Free functions turn the plan into byte layouts: CD-Text
 * packs, six-bit lead-in symbols, the cue sheet and session blocks. Burner holds the plan, the
 * session bytes built at construction, and the cursor next_, an LBA counted from the lead-in or
 * from -150. ReadLeadInStart must run before Write, because it fills leadIn_ and moves next_ back
 * to the lead-in start.
 */
#include "tests/platform/MmcTestWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace mmctest {

ScsiResult Send(ScsiTransport& drive, std::vector<uint8_t> cdb, Direction direction, std::vector<uint8_t>* data) {
  // An absent or empty buffer sends the command with no data phase and length 0, whatever
  // direction was asked for.
  uint8_t* buffer = data && !data->empty() ? data->data() : nullptr;
  return drive.Execute(cdb.data(), cdb.size(), buffer ? direction : Direction::None, buffer,
                       buffer ? data->size() : 0, 10000);
}

std::string SenseOf(const ScsiResult& r) {
  if (r.ok) return "GOOD";
  char text[16];
  // Prints two hex digits each for sense key, ASC and ASCQ, for example "02/04/08". The eight
  // characters and the NUL fit in 16.
  std::snprintf(text, sizeof text, "%02X/%02X/%02X", r.SenseKey(), r.Asc(), r.Ascq());
  return text;
}

// Without CD-Text, Run skips the ATIP read and the cue sheet's lead-in entry uses data form 0x01
// instead of 0x41.
bool HasCdText(const BurnPlan& plan) { return !plan.titles.empty() || !plan.performers.empty(); }

namespace {

// Sends a command again while the drive answers that it is busy writing (02/04/08), for 30 s at
// most; the last answer.
ScsiResult WhileBusy(const std::function<ScsiResult()>& send) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    ScsiResult r = send();
    // Any other answer, GOOD included, returns at once. Past the deadline the busy answer itself
    // is returned, which WaitUntilWritten checks.
    if (SenseOf(r) != "02/04/08" || std::chrono::steady_clock::now() >= deadline) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// CRC-16 with x^16 + x^12 + x^5 + 1, bit by bit, inverted as CD-Text stores it.
uint16_t TextCrc(const uint8_t* bytes, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i)
    for (int b = 7; b >= 0; --b) {
      // Takes data bits most significant first. When the CRC's top bit differs from the data bit,
      // the shifted CRC is XORed with 0x1021. The CRC starts at 0.
      const bool top = ((crc >> 15) ^ (bytes[i] >> b)) & 1;
      crc = static_cast<uint16_t>(crc << 1);
      if (top) crc ^= 0x1021;
    }
  return static_cast<uint16_t>(~crc);
}

}  // namespace

std::vector<std::vector<uint8_t>> CdTextPacks(const BurnPlan& plan) {
  std::vector<std::vector<uint8_t>> packs;
  // Titles (pack type 0x80) come before performers (0x81). A list that is empty gives no packs.
  for (const auto& [type, strings] : {std::pair{0x80, &plan.titles}, std::pair{0x81, &plan.performers}}) {
    if (strings->empty()) continue;
    // The stream of text, and for each of its bytes the string it belongs to and its place there.
    std::string stream;
    std::vector<std::pair<int, int>> owner;
    for (size_t n = 0; n < strings->size(); ++n) {
      // Each string keeps its NUL in the stream, so "AB","C" gives "AB\0C\0" with owners (0,0)
      // (0,1) (0,2) (1,0) (1,1).
      const std::string s = (*strings)[n] + '\0';
      for (size_t i = 0; i < s.size(); ++i) owner.emplace_back(static_cast<int>(n), static_cast<int>(i));
      stream += s;
    }
    for (size_t at = 0; at < stream.size(); at += 12) {
      std::vector<uint8_t> p(18, 0);
      p[0] = static_cast<uint8_t>(type);
      // p[1] is the index of the string owning the pack's first byte. p[2] counts packs across
      // both types. p[3] is that byte's place in its string, capped at 15: a pack starting at byte
      // 12 gets 12, one at byte 24 gets 15.
      p[1] = static_cast<uint8_t>(owner[at].first);
      p[2] = static_cast<uint8_t>(packs.size());
      p[3] = static_cast<uint8_t>(std::min(owner[at].second, 15));
      // The last pack's unused text bytes stay zero.
      for (size_t i = 0; i < 12 && at + i < stream.size(); ++i) p[4 + i] = static_cast<uint8_t>(stream[at + i]);
      // The CRC covers bytes 0–15 and is stored high byte first.
      const uint16_t crc = TextCrc(p.data(), 16);
      p[16] = static_cast<uint8_t>(crc >> 8);
      p[17] = static_cast<uint8_t>(crc);
      packs.push_back(p);
    }
  }
  return packs;
}

std::vector<uint8_t> CdTextLeadIn(const BurnPlan& plan, uint32_t sectors) {
  const auto packs = CdTextPacks(plan);
  std::vector<uint8_t> out;
  // Four 18-byte packs fill a 96-byte sector, 24 symbols each. The packs repeat from the first, so
  // 3 packs over 2 sectors send 0,1,2,0,1,2,0,1. Needs at least one pack.
  for (size_t k = 0; k < static_cast<size_t>(sectors) * 4; ++k) {
    const std::vector<uint8_t>& p = packs[k % packs.size()];
    for (int sym = 0; sym < 24; ++sym) {
      uint8_t v = 0;
      for (int b = 0; b < 6; ++b) {
        // Symbol 0 takes bits 0–5 of byte 0, and symbol 1 takes bits 6–7 of byte 0 plus bits 0–3
        // of byte 1. The top two bits of each output byte stay zero.
        const int bit = sym * 6 + b;
        v = static_cast<uint8_t>(v << 1 | (p[static_cast<size_t>(bit / 8)] >> (7 - bit % 8) & 1));
      }
      out.push_back(v);
    }
  }
  return out;
}

// Both P-W block types are 2352 audio bytes plus 96 subchannel bytes.
size_t BlockBytes(Block block) { return block == Block::Audio ? 2352 : 2448; }

std::vector<uint8_t> WriteParameters(Block block, bool testWrite, int writeType, bool bufferUnderrunFree) {
  std::vector<uint8_t> list(8 + 2 + 0x32, 0);
  // The mode data length leaves out its own two bytes: 60 − 2 = 58.
  list[1] = static_cast<uint8_t>(list.size() - 2);
  uint8_t* p = list.data() + 8;
  p[0] = 0x05;
  p[1] = 0x32;
  p[2] = static_cast<uint8_t>((bufferUnderrunFree ? 0x40 : 0) | (testWrite ? 0x10 : 0) | writeType);
  p[4] = static_cast<uint8_t>(block);
  p[15] = 150;
  return list;
}

std::vector<uint8_t> CueSheet(const BurnPlan& plan) {
  // The cue data form is 0x00 for plain audio, 0x40 for RawPw and 0xC0 for PackedPw.
  const uint8_t form = plan.block == Block::RawPw ? 0x40 : plan.block == Block::PackedPw ? 0xC0 : 0x00;
  std::vector<uint8_t> cue;
  auto entry = [&](uint8_t ctlAdr, uint8_t tno, uint8_t index, uint8_t dataForm, uint32_t address) {
    // Splits a sector address into minutes, seconds and frames at 75 frames a second: 150 gives
    // 00:02:00, and 4575 gives 01:01:00.
    cue.insert(cue.end(), {ctlAdr, tno, index, dataForm, 0, static_cast<uint8_t>(address / 4500),
                           static_cast<uint8_t>(address / 75 % 60), static_cast<uint8_t>(address % 75)});
  };
  // A UPC counts only at 13 characters. It becomes two 8-byte entries: 0x02 and 7 characters, then
  // 0x02, 6 characters and a zero.
  if (!plan.upc.empty() && plan.upc.size() == 13) {
    cue.push_back(0x02);
    cue.insert(cue.end(), plan.upc.begin(), plan.upc.begin() + 7);
    cue.push_back(0x02);
    cue.insert(cue.end(), plan.upc.begin() + 7, plan.upc.end());
    cue.push_back(0);
  }
  entry(0x01, 0, 0, HasCdText(plan) ? 0x41 : 0x01, 0);
  uint32_t address = 0;
  for (size_t i = 0; i < plan.tracks.size(); ++i) {
    const BurnTrack& t = plan.tracks[i];
    const uint8_t ctl = static_cast<uint8_t>(t.control << 4 | 1), tno = static_cast<uint8_t>(i + 1);
    const auto isrc = plan.isrc.find(i);
    // An ISRC counts only at 12 characters. It becomes two 8-byte entries of ADR 3, six characters
    // each.
    if (isrc != plan.isrc.end() && isrc->second.size() == 12) {
      const uint8_t adr3 = static_cast<uint8_t>(t.control << 4 | 3);
      cue.insert(cue.end(), {adr3, tno});
      cue.insert(cue.end(), isrc->second.begin(), isrc->second.begin() + 6);
      cue.insert(cue.end(), {adr3, tno});
      cue.insert(cue.end(), isrc->second.begin() + 6, isrc->second.end());
    }
    // Track 1 always gets 150 sectors and its own pregap field is ignored. A later track with
    // pregap 0 gets no index-0 entry.
    const uint32_t pregap = i == 0 ? 150 : t.pregap;
    if (pregap) entry(ctl, tno, 0, form, address);
    address += pregap;
    entry(ctl, tno, 1, form, address);
    const auto later = plan.laterIndices.find(i);
    for (size_t x = 0; later != plan.laterIndices.end() && x < later->second.size(); ++x)
      entry(ctl, tno, static_cast<uint8_t>(x + 2), form, address + later->second[x]);
    // Only whole sectors count, as in SessionData, which keeps the cue addresses and the sent
    // blocks in step.
    address += static_cast<uint32_t>(t.audio.size() / 2352);
  }
  entry(0x01, 0xAA, 1, 0x01, address);
  return cue;
}

std::vector<uint8_t> SessionData(const BurnPlan& plan) {
  const bool withSub = plan.block != Block::Audio;
  std::vector<uint8_t> data;
  auto silence = [&](uint32_t sectors) { data.resize(data.size() + sectors * BlockBytes(plan.block), 0); };
  for (size_t i = 0; i < plan.tracks.size(); ++i) {
    const BurnTrack& t = plan.tracks[i];
    // Matches CueSheet: 150 silent sectors before track 1 and each other track's pregap before it.
    silence(i == 0 ? 150 : t.pregap);
    for (size_t s = 0; s < t.audio.size() / 2352; ++s) {
      data.insert(data.end(), t.audio.begin() + static_cast<std::ptrdiff_t>(s * 2352),
                  t.audio.begin() + static_cast<std::ptrdiff_t>((s + 1) * 2352));
      if (withSub) {
        const size_t at = s * 96;
        // Subchannel bytes missing from sub are sent as zeros.
        for (size_t b = 0; b < 96; ++b) data.push_back(at + b < t.sub.size() ? t.sub[at + b] : 0);
      }
    }
  }
  return data;
}

ScsiResult Burner::SelectWriteParameters() {
  // With pageBlockTypeZero only the page says Audio; the cue sheet and the blocks keep
  // plan_.block.
  std::vector<uint8_t> list = WriteParameters(plan_.pageBlockTypeZero ? Block::Audio : plan_.block, plan_.testWrite, 2,
                                               plan_.bufferUnderrunFree);
  return Send(drive_, {0x55, 0x10, 0, 0, 0, 0, 0, static_cast<uint8_t>(list.size() >> 8), static_cast<uint8_t>(list.size()), 0},
              Direction::Out, &list);
}

ScsiResult Burner::ReadLeadInStart() {
  std::vector<uint8_t> atip(28, 0);
  ScsiResult r = Send(drive_, {0x43, 0, 4, 0, 0, 0, 0, 0, 28, 0}, Direction::In, &atip);
  if (r.ok) {
    // Converts the ATIP's lead-in start from minutes, seconds and frames to an LBA. For example
    // 97:27:00 gives 438525 − 450150 = −11625, which CdTextLeadIn turns into 11475 lead-in
    // sectors.
    leadInStart_ = atip[8] * 4500 + atip[9] * 75 + atip[10] - 450150;
    leadIn_ = CdTextLeadIn(plan_, static_cast<uint32_t>(-150 - leadInStart_));
    next_ = leadInStart_;
  }
  return r;
}

ScsiResult Burner::SendCueSheet() {
  std::vector<uint8_t> cue = CueSheet(plan_);
  return Send(drive_, {0x5D, 0, 0, 0, 0, 0, static_cast<uint8_t>(cue.size() >> 16), static_cast<uint8_t>(cue.size() >> 8),
                       static_cast<uint8_t>(cue.size()), 0},
              Direction::Out, &cue);
}

ScsiResult Burner::Write(uint32_t sectors, uint32_t chunk) {
  // data_ starts at LBA -150, so 300 sectors end before LBA 150.
  const int64_t total = Total() - 150;
  const int64_t end = sectors ? std::min<int64_t>(next_ + sectors, total) : total;
  ScsiResult r;
  r.ok = true;
  while (next_ < end && r.ok) {
    // Lead-in blocks of 96 bytes and the session's blocks never share a command.
    const bool leadIn = next_ < -150;
    const size_t block = leadIn ? 96 : BlockBytes(plan_.block);
    // A lead-in command stops at -150, so it never reaches into the session blocks.
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(chunk, (leadIn ? std::min<int64_t>(end, -150) : end) - next_));
    const std::vector<uint8_t>& from = leadIn ? leadIn_ : data_;
    // Finds the byte offset in the source: lead-in counts from leadInStart_, session data from
    // -150.
    const size_t at = static_cast<size_t>(next_ - (leadIn ? leadInStart_ : -150)) * block;
    std::vector<uint8_t> part(from.begin() + static_cast<std::ptrdiff_t>(at),
                              from.begin() + static_cast<std::ptrdiff_t>(at + n * block));
    // A negative LBA goes out as 32-bit two's complement, so -150 becomes FFFFFF6A.
    const uint32_t lba = static_cast<uint32_t>(static_cast<int32_t>(next_));
    // A full buffer: the drive takes the blocks again once it has written some.
    r = WhileBusy([&] {
      return Send(drive_, {0x2A, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16), static_cast<uint8_t>(lba >> 8),
                           static_cast<uint8_t>(lba), 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0},
                  Direction::Out, &part);
    });
    // next_ moves only on success, so calling Write again resumes at the failed block.
    if (r.ok) next_ += n;
  }
  return r;
}

ScsiResult Burner::SynchronizeCache() { return Send(drive_, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }

bool Burner::WaitUntilWritten() {
  // Repeats TEST UNIT READY while the drive is busy. Returns false only if it is still busy at the
  // deadline; any other error counts as written.
  return SenseOf(WhileBusy([&] { return Send(drive_, {0, 0, 0, 0, 0, 0}); })) != "02/04/08";
}

ScsiResult Burner::Run() {
  for (auto step : {&Burner::SelectWriteParameters, &Burner::ReadLeadInStart, &Burner::SendCueSheet}) {
    if (step == &Burner::ReadLeadInStart && !HasCdText(plan_)) continue;
    ScsiResult r = (this->*step)();
    if (!r.ok) return r;
  }
  ScsiResult r = Write();
  if (r.ok) r = SynchronizeCache();
  // r keeps the sense data of SYNCHRONIZE CACHE, with only ok cleared.
  if (r.ok && !WaitUntilWritten()) r.ok = false;
  return r;
}

}  // namespace mmctest
