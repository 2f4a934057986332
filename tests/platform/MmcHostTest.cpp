// The host's side of MMC (what the recording engine sends to a writer and a reader) against the
// emulated drive.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <mutex>
#include <condition_variable>
#include <random>
#include <sstream>

#include "platform/scsi/CdTextPacks.h"
#include "platform/scsi/EmulatedMmcDrive.h"
#include "platform/scsi/MachineDrives.h"
#include "platform/scsi/MmcBurner.h"
#include "platform/scsi/MmcDiscReader.h"
#include "platform/scsi/MmcWriteCache.h"
#include "platform/scsi/MmcWriterDisc.h"
#include "platform/scsi/ScsiTrace.h"
#include "tests/fixtures/DiscFixtures.h"
#include "tests/support/TestEnv.h"

namespace sc = platform::scsi;

namespace {

std::string Case(const std::string& rel) { return testenv::CaseDir() + rel; }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Describe(const std::string& folder, const std::string& lines) {
  std::filesystem::create_directories(folder);
  std::ofstream out(folder + "/disc.txt");
  out << "melodane-virtual-disc 1\n" << lines;
  return bool(out);
}

// A session of two audio tracks (40 and 30 sectors, the second after a 20-sector pre-gap).
sc::BurnSession TwoTracks(sc::SubchannelForm form) {
  sc::BurnSession s;
  s.form = form;
  s.cue.tracks = {{0, 150, {40}, "USABC2600001"}, {0, 20, {30}, ""}};
  s.cue.upc = "0123456789012";
  return s;
}

// Sends every sector of the session: audio of a known pattern, empty sub-channel.
bool SendAll(sc::MmcBurner& burner, uint32_t sectors, std::string* why) {
  std::vector<uint8_t> block(burner.BlockBytes(), 0);
  for (uint32_t s = 0; s < sectors; ++s) {
    std::fill(block.begin(), block.begin() + 2352, static_cast<uint8_t>(s));
    if (!burner.Add(block.data(), why)) return false;
  }
  return true;
}

// Every command on its way to the emulated drive, with the bytes the host sent; `answer` may
// answer one itself.
struct Recorder : sc::ScsiTransport {
  explicit Recorder(const std::string& folder, sc::WriteOffer offer = {}) : drive(folder, offer) {}
  struct Sent {
    std::vector<uint8_t> cdb, data;
    sc::ScsiResult result;
  };
  sc::ScsiResult Execute(const uint8_t* cdb, size_t n, sc::Direction d, uint8_t* buffer, size_t length,
                         uint32_t ms) override {
    Sent sent{{cdb, cdb + n}, {}, {}};
    if (d == sc::Direction::Out && buffer) sent.data.assign(buffer, buffer + length);
    std::optional<sc::ScsiResult> own = answer ? answer(cdb, buffer, length) : std::nullopt;
    sent.result = own ? *own : drive.Execute(cdb, n, d, buffer, length, ms);
    log.push_back(sent);
    return sent.result;
  }
  std::vector<Sent> Of(uint8_t op) const {
    std::vector<Sent> of;
    for (const Sent& s : log)
      if (s.cdb[0] == op) of.push_back(s);
    return of;
  }
  std::function<std::optional<sc::ScsiResult>(const uint8_t* cdb, uint8_t* buffer, size_t length)> answer;
  sc::EmulatedMmcDrive drive;
  std::vector<Sent> log;
};

sc::ScsiResult Refused(uint8_t key, uint8_t asc, uint8_t ascq) {
  sc::ScsiResult r;
  r.status = 2;
  r.sense = sc::MakeSense(key, asc, ascq);
  return r;
}

sc::ScsiResult Good() {
  sc::ScsiResult r;
  r.ok = true;
  return r;
}

}  // namespace

TEST(MmcHost, WhatIsInTheWriterIsNamed) {
  std::mt19937 rng(1);
  discfix::FixtureDisc two;
  two.tracks.push_back({std::vector<uint8_t>(2352 * 40, 1), {}, 0, 0});
  const std::string written = Case("written"), rom = Case("rom");
  ASSERT_TRUE(discfix::WriteFixtureDisc(written, two));
  two.medium = "cd-rom";
  ASSERT_TRUE(discfix::WriteFixtureDisc(rom, two));
  struct Row {
    std::string folder;
    sc::WriterMedium medium;
    bool blank;
    uint32_t capacity;
    std::string why;  // for a burn of 1000 sectors
  } rows[] = {
      {Case("blank-r"), sc::WriterMedium::CdR, true, 359849, ""},
      {Case("blank-rw"), sc::WriterMedium::CdRw, true, 332850, ""},
      {Case("small"), sc::WriterMedium::CdR, true, 900, "too small: it holds 0:12 minutes and the songs need 0:13"},
      {written, sc::WriterMedium::CdR, false, 359849, "CD-R in the Write drive has already been written"},
      {Case("used-rw"), sc::WriterMedium::CdRw, false, 359849, "must be blanked"},
      {rom, sc::WriterMedium::CdRom, false, 0, "CD-ROM"},
      {Case("dvd"), sc::WriterMedium::Dvd, false, 0, "is a DVD"},
      {Case("none"), sc::WriterMedium::None, false, 0, "no disc"},
  };
  ASSERT_TRUE(Describe(Case("blank-r"), "state blank\nmedium cd-r\n"));
  ASSERT_TRUE(Describe(Case("blank-rw"), "state blank\nmedium cd-rw\ncapacity 332850\n"));
  ASSERT_TRUE(Describe(Case("small"), "state blank\nmedium cd-r\ncapacity 900\n"));
  ASSERT_TRUE(Describe(Case("used-rw"), "state unusable\nmedium cd-rw\n"));
  ASSERT_TRUE(Describe(Case("dvd"), "state blank\nmedium dvd\n"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    sc::EmulatedMmcDrive drive(row.folder);
    const sc::WriterDisc disc = sc::ProbeWriterDisc(drive, 1000);
    EXPECT_EQ(disc.medium, row.medium);
    EXPECT_EQ(disc.blank, row.blank);
    EXPECT_EQ(disc.capacity, row.capacity);
    const std::string why = sc::WhyNotWritable(disc, 1000);
    if (row.why.empty()) EXPECT_EQ(why, "");
    else EXPECT_NE(why.find(row.why), std::string::npos) << why;
  }
}

TEST(MmcHost, BurnReadsBackWithCodesTextAndPregaps) {
  const std::string folder = Case("disc");
  ASSERT_TRUE(Describe(folder, "state blank\nmedium cd-r\n"));
  sc::EmulatedMmcDrive drive(folder);
  sc::BurnSession session = TwoTracks(sc::SubchannelForm::None);
  sc::CdTextStrings text{"Ballads", "The Singers", {{1, "First"}, {2, "Second"}}, {{1, "Ann"}, {2, "Ann"}}};
  session.cdText = sc::EncodeCdText(text, 2);
  sc::MmcBurner burner(drive, nullptr);
  std::string why;
  ASSERT_TRUE(burner.Begin(session, &why)) << why;
  ASSERT_TRUE(SendAll(burner, 150 + 40 + 20 + 30, &why)) << why;
  ASSERT_TRUE(burner.Finish(&why)) << why;

  platform::vdisc::DiscInfo info;
  std::vector<uint32_t> pregaps;
  sc::MmcDiscReader reader(drive, nullptr);
  ASSERT_TRUE(reader.ReadLayout(&info, &pregaps, &why)) << why;
  ASSERT_EQ(info.tracks.size(), 2u);
  EXPECT_EQ(info.tracks[1].lba, 60u);
  EXPECT_EQ(info.leadout, 90u);
  EXPECT_EQ(pregaps, (std::vector<uint32_t>{150, 20}));
  EXPECT_EQ(info.upc, "0123456789012");
  EXPECT_EQ(info.isrc, (std::map<int, std::string>{{1, "USABC2600001"}}));
  EXPECT_EQ(info.title, "Ballads");
  EXPECT_EQ(info.performer, "The Singers");
  EXPECT_EQ(info.trackTitle, text.trackTitle);
  EXPECT_EQ(info.trackPerformer, text.trackPerformer);  // the second one sent as "same as before"

  // The sectors come back as they were sent, P-W with them.
  std::vector<uint8_t> sectors(2448 * 90);
  int64_t failedAt = -1;
  ASSERT_TRUE(reader.ReadSectors(0, 90, sectors.data(), &failedAt, &why)) << why;
  for (uint32_t s = 0; s < 90; ++s) ASSERT_EQ(sectors[s * 2448 + 7], static_cast<uint8_t>(s + 150)) << s;
}

TEST(MmcHost, RefusalsArePutInWords) {
  // A disc already written takes no cue sheet.
  std::mt19937 rng(2);
  discfix::FixtureDisc two;
  two.tracks.push_back({std::vector<uint8_t>(2352 * 40, 1), {}, 0, 0});
  ASSERT_TRUE(discfix::WriteFixtureDisc(Case("written"), two));
  {
    sc::EmulatedMmcDrive drive(Case("written"));
    sc::MmcBurner burner(drive, nullptr);
    std::string why;
    EXPECT_FALSE(burner.Begin(TwoTracks(sc::SubchannelForm::None), &why));
    EXPECT_EQ(why, "The drive refused the disc layout: the drive refused a write out of order (05/21/02)");
  }
  // Raw R-W from a drive that offers only packs.
  ASSERT_TRUE(Describe(Case("blank"), "state blank\nmedium cd-r\n"));
  {
    sc::EmulatedMmcDrive drive(Case("blank"), sc::WriteOffer{false, true});
    sc::MmcBurner burner(drive, nullptr);
    std::string why;
    EXPECT_FALSE(burner.Begin(TwoTracks(sc::SubchannelForm::Raw), &why));
    EXPECT_EQ(why, "The drive refused the disc layout: the drive does not take these write settings (05/26/00)");
    EXPECT_EQ(Slurp(Case("blank") + "/disc.txt"), "melodane-virtual-disc 1\nstate blank\nmedium cd-r\n");
  }
  // A burn that ends before its last sector is not closed, and the disc says it is unusable.
  {
    sc::EmulatedMmcDrive drive(Case("blank"));
    sc::MmcBurner burner(drive, nullptr);
    std::string why;
    ASSERT_TRUE(burner.Begin(TwoTracks(sc::SubchannelForm::None), &why)) << why;
    ASSERT_TRUE(SendAll(burner, 100, &why)) << why;
    EXPECT_FALSE(burner.Finish(&why));
    EXPECT_EQ(why, "Only 100 of 240 sectors were written.");
  }
  auto d = discfix::DecodeDisc(Case("blank"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->state, "unusable");
  // A write lost on its way: the next one is out of order for the drive.
  ASSERT_TRUE(Describe(Case("lost"), "state blank\nmedium cd-r\n"));
  {
    struct LosesAWrite : sc::ScsiTransport {
      explicit LosesAWrite(const std::string& folder) : drive(folder) {}
      sc::ScsiResult Execute(const uint8_t* cdb, size_t n, sc::Direction d, uint8_t* buffer, size_t length,
                             uint32_t ms) override {
        if (cdb[0] == 0x2A && ++writes == 2) {
          sc::ScsiResult r;
          r.ok = true;  // said to be written, never sent
          return r;
        }
        return drive.Execute(cdb, n, d, buffer, length, ms);
      }
      sc::EmulatedMmcDrive drive;
      int writes = 0;
    } drive(Case("lost"));
    sc::MmcBurner burner(drive, nullptr);
    std::string why;
    ASSERT_TRUE(burner.Begin(TwoTracks(sc::SubchannelForm::None), &why)) << why;
    EXPECT_FALSE(SendAll(burner, 240, &why));
    EXPECT_EQ(why, "The drive could not write sector -98: the drive refused a write out of order (05/21/02)");
  }
  // A short read with good status is a failure, not stale bytes.
  struct ShortDrive : sc::ScsiTransport {
    sc::ScsiResult Execute(const uint8_t*, size_t, sc::Direction, uint8_t*, size_t length, uint32_t) override {
      sc::ScsiResult r;
      r.ok = true;
      r.residue = length / 2;
      return r;
    }
  } shortDrive;
  std::vector<uint8_t> out(2448 * 2);
  sc::ScsiResult r = sc::ReadCdRaw(shortDrive, 0, 2, out.data(), 1000);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "the drive returned 2448 of 4896 bytes");
}

TEST(MmcHost, AnEmulatedDriveIsHeldForWritingByOneAtATime) {
  sc::DriveNode node;
  node.root = "vcd0";
  node.devicePath = Case("held");
  node.emulated = true;
  std::string error;
  auto first = sc::OpenMachineDrive(node, true, &error);
  ASSERT_TRUE(first) << error;
  EXPECT_FALSE(sc::OpenMachineDrive(node, true, &error));
  EXPECT_EQ(error, "vcd0 is in use by another burn");
  EXPECT_TRUE(sc::OpenMachineDrive(node, false, &error)) << "reading is not held off";
  first.reset();
  EXPECT_TRUE(sc::OpenMachineDrive(node, true, &error)) << error;
}

// Track and index numbers go out binary, as MMC gives them: tracks 10 and more are where BCD and
// binary part.
TEST(MmcHost, TheCueSheetNumbersTracksAndIndicesInBinary) {
  ASSERT_TRUE(Describe(Case("twelve"), "state blank\nmedium cd-r\n"));
  Recorder drive(Case("twelve"));
  sc::BurnSession session;
  for (int t = 0; t < 12; ++t) session.cue.tracks.push_back({0, t == 0 ? 150u : 10u, {30}, ""});
  session.cue.tracks[10].indices = {20, 15, 5};  // track 11 with indices 1, 2 and 3
  session.cue.tracks[11].isrc = "USABC2600012";
  sc::MmcBurner burner(drive, nullptr);
  std::string why;
  burner.Begin(session, &why);  // the drive of this branch may still read BCD: the bytes tell
  const auto cues = drive.Of(0x5D);
  ASSERT_FALSE(cues.empty()) << why;
  const std::vector<uint8_t>& cue = cues.front().data;
  ASSERT_EQ(cue.size() % 8, 0u);
  std::vector<std::array<uint8_t, 3>> numbers;  // ADR, TNO, INDEX of each entry
  for (size_t at = 0; at < cue.size(); at += 8) numbers.push_back({static_cast<uint8_t>(cue[at] & 0x0F), cue[at + 1], cue[at + 2]});
  std::vector<std::array<uint8_t, 3>> want = {{1, 0, 0}};
  for (uint8_t t = 1; t <= 12; ++t) {
    if (t == 12) want.push_back({3, 12, 'U'}), want.push_back({3, 12, '6'});  // the ISRC's two halves
    want.push_back({1, t, 0});
    want.push_back({1, t, 1});
    if (t == 11) want.push_back({1, 11, 2}), want.push_back({1, 11, 3});
  }
  want.push_back({1, 0xAA, 1});
  EXPECT_EQ(numbers, want);
  // Track 10's index 1: binary 0Ah, at 150 + 30 + 8 x 40 + 10 = 510 sectors, 00:06:60.
  const uint8_t* ten = cue.data() + 8 * 20;
  EXPECT_EQ(std::vector<uint8_t>(ten, ten + 8), (std::vector<uint8_t>{0x01, 0x0A, 0x01, 0x00, 0x00, 0, 6, 60}));
}

// The page goes back as the drive gave it, with the fields of the burn changed: its length, its
// block descriptor and the fields the burn leaves alone stay the drive's.
TEST(MmcHost, TheWriteParametersPageIsTheDrivesOwnChanged) {
  ASSERT_TRUE(Describe(Case("page"), "state blank\nmedium cd-r\n"));
  Recorder drive(Case("page"));
  std::vector<uint8_t> sensed(8 + 8 + 2 + 0x36);
  for (size_t i = 0; i < sensed.size(); ++i) sensed[i] = static_cast<uint8_t>(0xA0 + i);
  sensed[0] = 0, sensed[1] = static_cast<uint8_t>(sensed.size() - 2);
  sensed[6] = 0, sensed[7] = 8;  // one block descriptor
  sensed[16] = 0x85, sensed[17] = 0x36;  // PS set, a page longer than 32h
  drive.answer = [&](const uint8_t* cdb, uint8_t* buffer, size_t length) -> std::optional<sc::ScsiResult> {
    if (cdb[0] == 0x5A && (cdb[2] & 0x3F) == 0x05) {
      std::memcpy(buffer, sensed.data(), std::min(length, sensed.size()));
      sc::ScsiResult r = Good();
      r.residue = length - std::min(length, sensed.size());
      return r;
    }
    if (cdb[0] == 0x55) return Good();
    if (cdb[0] == 0x5D) return Refused(0x05, 0x2C, 0x00);  // the burn ends here
    return std::nullopt;
  };
  struct Row {
    const char* name;
    sc::SubchannelForm form;
    bool test, bufe, cdText;
    uint8_t byte2, blockType;
  } rows[] = {
      {"audio", sc::SubchannelForm::None, false, false, false, 0x02, 0},
      {"test write, BUFE, raw P-W", sc::SubchannelForm::Raw, true, true, false, 0x52, 3},
      {"packed", sc::SubchannelForm::Packed, false, true, false, 0x42, 2},
      {"CD-Text lead-in", sc::SubchannelForm::None, false, false, true, 0x02, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    drive.log.clear();
    sc::BurnSession session = TwoTracks(row.form);
    session.test = row.test;
    session.bufferUnderrunFree = row.bufe;
    if (row.cdText) session.cdText = sc::EncodeCdText({"Album", "", {}, {}}, 2);
    sc::MmcBurner burner(drive, nullptr);
    std::string why;
    EXPECT_FALSE(burner.Begin(session, &why));
    const auto selects = drive.Of(0x55);
    ASSERT_EQ(selects.size(), 1u);
    const std::vector<uint8_t>& list = selects[0].data;
    EXPECT_EQ((selects[0].cdb[7] << 8 | selects[0].cdb[8]), static_cast<int>(sensed.size()));
    EXPECT_EQ(selects[0].cdb[1] & 0x10, 0x10);  // page format
    ASSERT_EQ(list.size(), sensed.size());
    std::vector<uint8_t> want = sensed;
    want[0] = want[1] = 0;
    want[16] = 0x05;
    want[18] = row.byte2;
    want[19] = 0x00;
    want[20] = static_cast<uint8_t>((sensed[20] & 0xF0) | row.blockType);
    want[24] = 0x00;
    want[30] = 0x00, want[31] = 150;
    EXPECT_EQ(list, want);
  }
}

// A drive that refuses a page or a cue sheet is offered the next variant; each refusal is named in
// the trace, and the burn goes on in the form the drive took.
TEST(MmcHost, RefusedVariantsAreNamedAndTheNextIsTried) {
  ASSERT_TRUE(Describe(Case("packs"), "state blank\nmedium cd-r\n"));
  const std::string trace = Case("trace.txt");
  ASSERT_EQ(::setenv(sc::kScsiTraceVariable, trace.c_str(), 1), 0);
  Recorder drive(Case("packs"), sc::WriteOffer{false, true});  // packs only
  sc::BurnSession session = TwoTracks(sc::SubchannelForm::Raw);
  session.otherForms = {sc::SubchannelForm::Packed};
  sc::MmcBurner burner(drive, nullptr);
  std::string why;
  ASSERT_TRUE(burner.Begin(session, &why)) << why;
  EXPECT_EQ(burner.Form(), sc::SubchannelForm::Packed);
  ASSERT_TRUE(SendAll(burner, 240, &why)) << why;
  ASSERT_TRUE(burner.Finish(&why)) << why;
  ::unsetenv(sc::kScsiTraceVariable);
  // Each refused MODE SELECT or SEND CUE SHEET is followed by the host's note of it.
  std::istringstream lines(Slurp(trace));
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  int refusals = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const bool layout = all[i].rfind("55 ", 0) == 0 || all[i].rfind("5D ", 0) == 0;
    if (!layout || all[i].find("-> CHECK 05/26/00") == std::string::npos) continue;
    ++refusals;
    // Past the line of the data the command sent.
    const size_t note = i + 1 < all.size() && all[i + 1].rfind("  data ", 0) == 0 ? i + 2 : i + 1;
    ASSERT_LT(note, all.size());
    EXPECT_EQ(all[note].rfind("# the drive refused the ", 0), 0u) << all[note];
    EXPECT_NE(all[note].find("(05/26/00); next: "), std::string::npos) << all[note];
  }
  EXPECT_GE(refusals, 1);
  auto d = discfix::DecodeDisc(Case("packs"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->state, "complete");
  // The page that was taken last says packs.
  const auto selects = drive.Of(0x55);
  ASSERT_FALSE(selects.empty());
  EXPECT_EQ(selects.back().data[8 + 4] & 0x0F, 2);
  const std::vector<uint8_t> cue = drive.Of(0x5D).back().data;
  size_t first = 0;
  while (first < cue.size() && !((cue[first] & 0x0F) == 1 && cue[first + 1] == 1)) first += 8;
  ASSERT_LT(first, cue.size());
  EXPECT_EQ(cue[first + 3], 0xC0);  // track 1's index 0: audio with packed R-W
}

// After SYNCHRONIZE CACHE the host waits while the drive reports the long write in progress, and
// only then is the burn done.
TEST(MmcHost, TheHostWaitsWhileTheDriveClosesTheDisc) {
  ASSERT_TRUE(Describe(Case("closing"), "state blank\nmedium cd-r\n"));
  Recorder drive(Case("closing"));
  int busy = 0;
  drive.answer = [&](const uint8_t* cdb, uint8_t*, size_t) -> std::optional<sc::ScsiResult> {
    if (cdb[0] == 0x35) busy = 4;
    if ((cdb[0] == 0x00 || cdb[0] == 0x51) && busy > 0) {
      --busy;
      return Refused(0x02, 0x04, busy % 2 ? 0x08 : 0x07);
    }
    return std::nullopt;
  };
  sc::MmcBurner burner(drive, nullptr);
  std::string why;
  ASSERT_TRUE(burner.Begin(TwoTracks(sc::SubchannelForm::None), &why)) << why;
  ASSERT_TRUE(SendAll(burner, 240, &why)) << why;
  ASSERT_TRUE(burner.Finish(&why)) << why;
  EXPECT_EQ(busy, 0);
  // After the cache: polls, while the drive says it is still writing, until TEST UNIT READY and
  // READ DISC INFORMATION both answer GOOD.
  size_t sync = 0;
  while (drive.log[sync].cdb[0] != 0x35) ++sync;
  std::string after;
  for (size_t i = sync + 1; i < drive.log.size(); ++i) {
    const sc::ScsiResult& r = drive.log[i].result;
    after += drive.log[i].cdb[0] == 0 ? "T" : drive.log[i].cdb[0] == 0x51 ? "I" : "?";
    after += r.ok ? "+" : r.SenseKey() == 2 && r.Asc() == 4 && (r.Ascq() == 7 || r.Ascq() == 8) ? "-" : "!";
  }
  ASSERT_GE(after.size(), 4u);
  EXPECT_EQ(after.substr(after.size() - 4), "T+I+");
  EXPECT_EQ(after.find_first_of("?!"), std::string::npos) << after;
  EXPECT_GE(std::count(after.begin(), after.end(), '-'), 4) << after;

  // A drive that fails otherwise while closing: the burn fails in words.
  ASSERT_TRUE(Describe(Case("lost"), "state blank\nmedium cd-r\n"));
  Recorder lost(Case("lost"));
  bool synced = false;
  lost.answer = [&](const uint8_t* cdb, uint8_t*, size_t) -> std::optional<sc::ScsiResult> {
    if (cdb[0] == 0x35) synced = true;
    if (cdb[0] == 0x00 && synced) return Refused(0x02, 0x3A, 0x00);
    return std::nullopt;
  };
  sc::MmcBurner second(lost, nullptr);
  ASSERT_TRUE(second.Begin(TwoTracks(sc::SubchannelForm::None), &why)) << why;
  ASSERT_TRUE(SendAll(second, 240, &why)) << why;
  EXPECT_FALSE(second.Finish(&why));
  EXPECT_EQ(why, "The drive did not finish the disc: there is no disc in the drive (02/3A/00)");
}

// The cache takes what is read while the drive is still writing what came before, and the drive
// is fed from it while the reader waits: a drive held in its first write does not hold the reader.
TEST(MmcHost, TheWriteCacheReadsAheadOfTheDrive) {
  ASSERT_TRUE(Describe(Case("ahead"), "state blank\nmedium cd-r\n"));
  Recorder drive(Case("ahead"));
  std::mutex m;
  std::condition_variable changed;
  bool open = false;
  int writesStarted = 0;
  drive.answer = [&](const uint8_t* cdb, uint8_t*, size_t) -> std::optional<sc::ScsiResult> {
    if (cdb[0] != 0x2A) return std::nullopt;
    std::unique_lock<std::mutex> lock(m);
    ++writesStarted;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
    return std::nullopt;
  };
  sc::MmcBurner burner(drive, nullptr);
  std::string why;
  ASSERT_TRUE(burner.Begin(TwoTracks(sc::SubchannelForm::None), &why)) << why;
  std::vector<uint8_t> memory(100 * burner.BlockBytes());
  sc::MmcWriteCache cache(burner, memory.data(), memory.size());
  ASSERT_EQ(cache.Capacity(), 100u);
  ASSERT_TRUE(cache.Start(&why)) << why;
  std::vector<uint8_t> block(burner.BlockBytes(), 0);
  uint32_t s = 0;
  auto put = [&](uint32_t until) {
    for (; s < until; ++s) {
      std::fill(block.begin(), block.end(), static_cast<uint8_t>(s));
      if (!cache.Put(block.data(), &why)) return false;
    }
    return true;
  };
  // The first write is held by the drive; the reader puts in four writes' worth all the same.
  ASSERT_TRUE(put(100)) << why;
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return writesStarted == 1; }));
    EXPECT_EQ(writesStarted, 1);
  }
  // At most one write's worth (less one) went to the burner before the held write.
  EXPECT_GE(cache.Peak(), 75u);
  {
    std::lock_guard<std::mutex> lock(m);
    open = true;
  }
  changed.notify_all();
  ASSERT_TRUE(put(240)) << why;
  ASSERT_TRUE(cache.Drain(&why)) << why;
  ASSERT_TRUE(burner.Finish(&why)) << why;
  auto d = discfix::DecodeDisc(Case("ahead"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->state, "complete");
  ASSERT_EQ(d->audio.size(), 90u * 2352);
  for (uint32_t k = 0; k < 90; ++k) ASSERT_EQ(d->audio[k * 2352], static_cast<uint8_t>(k + 150)) << k;

  // A write the drive refuses reaches the reader at its next block, in words.
  ASSERT_TRUE(Describe(Case("refused"), "state blank\nmedium cd-r\n"));
  Recorder refusing(Case("refused"));
  refusing.answer = [&](const uint8_t* cdb, uint8_t*, size_t) -> std::optional<sc::ScsiResult> {
    if (cdb[0] == 0x2A) return Refused(0x03, 0x0C, 0x00);
    return std::nullopt;
  };
  sc::MmcBurner second(refusing, nullptr);
  ASSERT_TRUE(second.Begin(TwoTracks(sc::SubchannelForm::None), &why)) << why;
  sc::MmcWriteCache failing(second, memory.data(), memory.size());
  ASSERT_TRUE(failing.Start(&why)) << why;
  bool refused = false;
  for (int k = 0; k < 240 && !refused; ++k) refused = !failing.Put(block.data(), &why);
  if (!refused) refused = !failing.Drain(&why);
  EXPECT_TRUE(refused);
  EXPECT_EQ(why, "The drive could not write sector -150: the drive could not write the disc (03/0C/00)");
}

// The catalogue number and the ISRCs take the place of some Q position frames, in pre-gaps too:
// the pre-gaps read back whole over them.
TEST(MmcHost, PregapsReadBackWholeOverCodeFramesInQ) {
  ASSERT_TRUE(Describe(Case("codes"), "state blank\nmedium cd-r\n"));
  sc::EmulatedMmcDrive drive(Case("codes"));
  sc::BurnSession session;
  session.cue.upc = "0123456789012";
  session.cue.tracks = {{0, 150, {400}, "USABC2600001"}, {0, 150, {400}, "USABC2600002"}, {0, 300, {400}, "USABC2600003"}};
  sc::MmcBurner burner(drive, nullptr);
  std::string why;
  ASSERT_TRUE(burner.Begin(session, &why)) << why;
  ASSERT_TRUE(SendAll(burner, 150 + 400 + 150 + 400 + 300 + 400, &why)) << why;
  ASSERT_TRUE(burner.Finish(&why)) << why;
  platform::vdisc::DiscInfo info;
  std::vector<uint32_t> pregaps;
  sc::MmcDiscReader reader(drive, nullptr);
  ASSERT_TRUE(reader.ReadLayout(&info, &pregaps, &why)) << why;
  EXPECT_EQ(pregaps, (std::vector<uint32_t>{150, 150, 300}));
  EXPECT_EQ(info.upc, "0123456789012");
  EXPECT_EQ(info.isrc.size(), 3u);
}
