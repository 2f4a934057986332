// The host's side of MMC (what the recording engine sends to a writer and a reader) against the
// emulated drive.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/scsi/CdTextPacks.h"
#include "platform/scsi/EmulatedMmcDrive.h"
#include "platform/scsi/MachineDrives.h"
#include "platform/scsi/MmcBurner.h"
#include "platform/scsi/MmcDiscReader.h"
#include "platform/scsi/MmcWriterDisc.h"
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
    EXPECT_EQ(why, "The drive refused the write settings: the drive does not take these write settings (05/26/00)");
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
