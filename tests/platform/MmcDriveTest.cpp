// The emulated drive as a CD-R/CD-RW writer: its answers command by command, whole burns through
// the transport read back with the tests' own decoder and encoder, test writes, refusals and
// stopped burns, and the command trace.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "platform/scsi/EmulatedMmcDrive.h"
#include "platform/scsi/ScsiTrace.h"
#include "platform/vdisc/VirtualDisc.h"
#include "tests/fixtures/DiscFixtures.h"
#include "tests/platform/MmcTestWriter.h"
#include "tests/support/TestEnv.h"

namespace vd = platform::vdisc;
using platform::scsi::EmulatedMmcDrive;
using platform::scsi::WriteOffer;
using namespace mmctest;

namespace {

std::string Case(const std::string& rel) { return testenv::CaseDir() + rel; }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names and contents of a folder's files: what a refused command must leave alone.
std::string Snapshot(const std::string& folder) {
  std::string all;
  if (!std::filesystem::exists(folder)) return all;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    all += e.path().filename().string() + "\n" + Slurp(e.path().string()) + "\n";
  return all;
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

bool WriteDescription(const std::string& folder, const std::string& lines) {
  std::filesystem::create_directories(folder);
  std::ofstream out(folder + "/disc.txt");
  out << "melodane-virtual-disc 1\n" << lines;
  return bool(out);
}

// Two tracks of whole sectors, the second after a 20-sector pre-gap; graphics on track 2 when asked.
discfix::FixtureDisc TwoTracks(std::mt19937& rng, bool graphics) {
  discfix::FixtureDisc disc;
  disc.tracks.push_back({RandomBytes(rng, 2352 * 40), {}, 0, 0});
  disc.tracks.push_back({RandomBytes(rng, 2352 * 30), graphics ? RandomBytes(rng, 96 * 30) : std::vector<uint8_t>{}, 20, 0});
  return disc;
}

BurnPlan PlanOf(const discfix::FixtureDisc& disc, Block block) {
  BurnPlan plan;
  plan.block = block;
  for (const auto& t : disc.tracks) plan.tracks.push_back({t.pregap, t.audio, block == Block::Audio ? std::vector<uint8_t>{} : t.cdg, t.control});
  return plan;
}

std::vector<uint8_t> In(size_t n) { return std::vector<uint8_t>(n, 0xEE); }

std::vector<uint8_t> Cdb10(uint8_t op, uint8_t b1, uint32_t b2to5, uint16_t allocation) {
  return {op, b1, static_cast<uint8_t>(b2to5 >> 24), static_cast<uint8_t>(b2to5 >> 16), static_cast<uint8_t>(b2to5 >> 8),
          static_cast<uint8_t>(b2to5), 0, static_cast<uint8_t>(allocation >> 8), static_cast<uint8_t>(allocation), 0};
}
const std::vector<uint8_t> kConfig = Cdb10(0x46, 0, 0, 512);
const std::vector<uint8_t> kDiscInfo = Cdb10(0x51, 0, 0, 34);
const std::vector<uint8_t> kTrack1 = Cdb10(0x52, 1, 1, 36);
const std::vector<uint8_t> kTrack3 = Cdb10(0x52, 1, 3, 36);
const std::vector<uint8_t> kAtip = {0x43, 0, 4, 0, 0, 0, 0, 0, 28, 0};
const std::vector<uint8_t> kToc = {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0};
const std::vector<uint8_t> kWriteParams = {0x5A, 0x08, 0x05, 0, 0, 0, 0, 0, 64, 0};
const std::vector<uint8_t> kSavedParams = {0x5A, 0x08, 0xC5, 0, 0, 0, 0, 0, 64, 0};
const std::vector<uint8_t> kTur = {0, 0, 0, 0, 0, 0};
const std::vector<uint8_t> kReadCd0 = {0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0x01, 0};

// A feature descriptor of a GET CONFIGURATION reply; null when the reply has none.
const uint8_t* Feature(const std::vector<uint8_t>& reply, uint16_t code) {
  const size_t end = std::min(reply.size(), 4 + static_cast<size_t>(reply[0] << 24 | reply[1] << 16 | reply[2] << 8 | reply[3]));
  for (size_t at = 8; at + 4 <= end; at += 4 + reply[at + 3])
    if ((reply[at] << 8 | reply[at + 1]) == code) return &reply[at];
  return nullptr;
}

uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

class MmcWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(discfix::WriteBlankDisc(blankR, "cd-r"));
    ASSERT_TRUE(WriteDescription(blankRw74, "state blank\nmedium cd-rw\ncapacity 332850\n"));
    ASSERT_TRUE(WriteDescription(unusable, "state unusable\nmedium cd-r\n"));
    std::mt19937 rng(3);
    ASSERT_TRUE(discfix::WriteFixtureDisc(complete, TwoTracks(rng, false)));
    discfix::FixtureDisc rom = TwoTracks(rng, false);
    rom.medium = "cd-rom";
    ASSERT_TRUE(discfix::WriteFixtureDisc(cdRom, rom));
    ASSERT_TRUE(discfix::WriteBlankDisc(dvd, "dvd"));
  }
  const std::string blankR = Case("blank-r"), blankRw74 = Case("blank-rw"), unusable = Case("unusable"),
                    complete = Case("complete"), cdRom = Case("rom"), dvd = Case("dvd"), none = Case("none");
};

TEST_F(MmcWrite, AnswersOfEachCommand) {
  using Look = std::function<void(const std::vector<uint8_t>&)>;
  struct Row {
    std::string folder;
    std::vector<uint8_t> cdb;
    std::string sense;
    Look look;
  } rows[] = {
      {blankR, kConfig, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[6] << 8 | d[7], 0x0009);
         const uint8_t* profiles = Feature(d, 0x0000);
         ASSERT_TRUE(profiles);
         for (int i = 0; i < profiles[3] / 4; ++i)
           EXPECT_EQ(profiles[6 + 4 * i] & 1, (profiles[4 + 4 * i] << 8 | profiles[5 + 4 * i]) == 0x0009) << i;
         const uint8_t *tao = Feature(d, 0x002D), *master = Feature(d, 0x002E);
         ASSERT_TRUE(tao && master);
         EXPECT_EQ(tao[2] & 1, 1) << "current";
         EXPECT_EQ(tao[4], 0x5F) << "BUF, R-W raw, R-W pack, test write, CD-RW, R-W sub-code";
         EXPECT_EQ(tao[7], 0x0D) << "data block types 0, 2, 3";
         EXPECT_EQ(master[2] & 1, 1);
         EXPECT_EQ(master[4], 0x67) << "BUF, SAO, test write, CD-RW, R-W; no raw write type";
       }},
      {blankRw74, kConfig, "GOOD", [](const std::vector<uint8_t>& d) { EXPECT_EQ(d[6] << 8 | d[7], 0x000A); }},
      {complete, kConfig, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[6] << 8 | d[7], 0x0009);
         ASSERT_TRUE(Feature(d, 0x002E));
         EXPECT_EQ(Feature(d, 0x002E)[2] & 1, 0) << "a finished disc takes no write";
       }},
      {none, kConfig, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[6] << 8 | d[7], 0);
         const uint8_t* profiles = Feature(d, 0x0000);
         for (int i = 0; i < profiles[3] / 4; ++i) EXPECT_EQ(profiles[6 + 4 * i] & 1, 0);
       }},
      {blankR, kDiscInfo, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[2], 0x00) << "empty, not erasable";
         EXPECT_EQ(std::vector<int>(d.begin() + 21, d.begin() + 24), (std::vector<int>{79, 59, 74})) << "last lead-out";
       }},
      {blankRw74, kDiscInfo, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[2], 0x10) << "empty, erasable";
         EXPECT_EQ(std::vector<int>(d.begin() + 21, d.begin() + 24), (std::vector<int>{74, 0, 0}));
       }},
      {complete, kDiscInfo, "GOOD", [](const std::vector<uint8_t>& d) { EXPECT_EQ(d[2], 0x0E); }},
      {unusable, kDiscInfo, "GOOD", [](const std::vector<uint8_t>& d) { EXPECT_EQ(d[2], 0x05) << "incomplete"; }},
      {none, kDiscInfo, "02/3A/00", nullptr},
      {blankR, kTrack1, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[6] & 0x40, 0x40) << "blank";
         EXPECT_EQ(d[7] & 1, 1) << "next writable address valid";
         EXPECT_EQ(Be32(&d[12]), 0u);
         EXPECT_EQ(Be32(&d[16]), vd::kDefaultCapacity) << "free blocks";
       }},
      {complete, kTrack1, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(Be32(&d[8]), 0u);
         EXPECT_EQ(Be32(&d[24]), 60u) << "to the pre-gap's end of track 2";
         EXPECT_EQ(d[7] & 1, 0);
       }},
      {unusable, kTrack1, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[5] & 0x20, 0x20) << "damaged";
         EXPECT_EQ(d[7] & 1, 0);
       }},
      {complete, kTrack3, "05/24/00", nullptr},
      {blankR, kAtip, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[6] & 0xC0, 0x80) << "CD-R";
         EXPECT_EQ(std::vector<int>(d.begin() + 12, d.begin() + 15), (std::vector<int>{79, 59, 74}));
       }},
      {blankRw74, kAtip, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[6] & 0xC0, 0xC0) << "CD-RW";
         EXPECT_EQ(std::vector<int>(d.begin() + 12, d.begin() + 15), (std::vector<int>{74, 0, 0}));
       }},
      {complete, kAtip, "GOOD", nullptr},
      {cdRom, kAtip, "05/24/00", nullptr},
      {unusable, kToc, "05/30/02", nullptr},
      {unusable, kReadCd0, "05/30/02", nullptr},
      {blankR, kWriteParams, "GOOD", [](const std::vector<uint8_t>& d) {
         const uint8_t* p = &d[8];
         EXPECT_EQ(p[0], 0x05);
         EXPECT_EQ(p[2], 0x42) << "session at once, buffer under-run protection, no test write";
         EXPECT_EQ(p[4], 0);
         EXPECT_EQ(p[14] << 8 | p[15], 150);
       }},
      {blankR, kSavedParams, "05/39/00", nullptr},
      {blankR, kTur, "GOOD", nullptr},
      {none, kTur, "02/3A/00", nullptr},
      {dvd, kTur, "02/30/00", nullptr},
      {dvd, kConfig, "GOOD", [](const std::vector<uint8_t>& d) { EXPECT_EQ(d[6] << 8 | d[7], 0) << "no profile of this drive"; }},
  };
  for (const Row& row : rows) {
    EmulatedMmcDrive drive(row.folder);
    std::vector<uint8_t> data = In(2448);
    const ScsiResult r = Send(drive, row.cdb, Direction::In, &data);
    const std::string what = row.folder.substr(row.folder.rfind('/') + 1) + " op " + std::to_string(row.cdb[0]);
    EXPECT_EQ(SenseOf(r), row.sense) << what;
    if (r.ok && row.look) {
      SCOPED_TRACE(what);
      row.look(data);
    }
  }
}

// Each sub-channel form burns the disc the tests' own encoder makes of the same tracks, and the
// drive reads it back sector for sector.
TEST_F(MmcWrite, SessionAtOnceBurnReadsBack) {
  for (Block block : {Block::Audio, Block::PackedPw, Block::RawPw}) {
    SCOPED_TRACE(static_cast<int>(block));
    std::mt19937 rng(11 + static_cast<int>(block));
    const discfix::FixtureDisc fixture = TwoTracks(rng, block != Block::Audio);
    const std::string twin = Case("twin" + std::to_string(static_cast<int>(block)));
    ASSERT_TRUE(discfix::WriteFixtureDisc(twin, fixture));
    const std::string stored = Slurp(twin + "/sectors.bin");

    BurnPlan plan = PlanOf(fixture, block);
    plan.upc = "0123456789012";
    if (block == Block::RawPw) {
      // Every stored sector's audio and R-W as the disc carries them, with P and Q bits that the
      // drive must replace by its own.
      plan.session.assign(150 * 2448, 0);
      plan.session.insert(plan.session.end(), stored.begin(), stored.end());
      for (size_t at = 150 * 2448; at < plan.session.size(); at += 2448)
        for (size_t b = 2352; b < 2448; ++b) plan.session[at + b] ^= 0xC0;
    }
    const std::string folder = Case("burn" + std::to_string(static_cast<int>(block)));
    ASSERT_TRUE(discfix::WriteBlankDisc(folder, "cd-r"));
    EmulatedMmcDrive drive(folder);
    ASSERT_EQ(SenseOf(Burner(drive, plan).Run()), "GOOD");
    EXPECT_EQ(Slurp(folder + "/sectors.bin"), stored);

    const vd::VirtualDisc disc = vd::VirtualDisc::Open(folder);
    ASSERT_EQ(disc.Info().state, vd::DiscState::Complete) << disc.Error();
    ASSERT_EQ(disc.Info().tracks.size(), 2u);
    EXPECT_EQ(disc.Info().tracks[1].lba, 60u);
    EXPECT_EQ(disc.Info().leadout, 90u);
    EXPECT_EQ(disc.Info().upc, "0123456789012");

    auto decoded = discfix::DecodeDisc(folder);
    ASSERT_TRUE(decoded);
    for (size_t p = 0; p < decoded->wholePacks; ++p) ASSERT_TRUE(discfix::ParityOk(decoded->packs[p])) << p;
    const auto cdg = discfix::PacksOf(fixture.tracks[1].cdg);
    for (size_t k = 0; k < cdg.size() && 240 + k < decoded->wholePacks; ++k)
      ASSERT_TRUE(discfix::SameData(decoded->packs[240 + k], cdg[k])) << k;

    std::vector<uint8_t> back = In(90 * 2448);
    ASSERT_EQ(SenseOf(Send(drive, {0xBE, 0, 0, 0, 0, 0, 0, 0, 90, 0xF8, 0x01, 0}, Direction::In, &back)), "GOOD");
    EXPECT_EQ(std::string(back.begin(), back.end()), stored);
  }
}

// CD-Text sent in the lead-in, as a writer sends it from the ATIP's lead-in start, lands in the
// disc's description; the disc itself is the one burnt without it.
TEST_F(MmcWrite, CdTextOfTheLeadIn) {
  std::mt19937 rng(17);
  const discfix::FixtureDisc fixture = TwoTracks(rng, true);
  BurnPlan plan = PlanOf(fixture, Block::PackedPw);
  plan.titles = {"Karaoke Hits", "First Song", "Caf\xE9 Night, a title of several packs"};
  plan.performers = {"The Singers", "\t", "Other One"};
  ASSERT_GT(CdTextPacks(plan).size(), 4u) << "the text takes more packs than one sector holds";
  EmulatedMmcDrive drive(blankR);
  Burner burner(drive, plan);
  ASSERT_EQ(SenseOf(burner.SelectWriteParameters()), "GOOD");
  ASSERT_EQ(SenseOf(burner.ReadLeadInStart()), "GOOD");
  EXPECT_EQ(burner.Next(), -11634);
  std::vector<uint8_t> audioSector(2448);
  ASSERT_EQ(SenseOf(burner.SendCueSheet()), "GOOD");
  EXPECT_EQ(SenseOf(Send(drive, Cdb10(0x2A, 0, static_cast<uint32_t>(-150), 1), Direction::Out, &audioSector)), "05/21/02")
      << "the lead-in comes first";
  ASSERT_EQ(SenseOf(burner.Write(0, 300)), "GOOD");
  ASSERT_EQ(SenseOf(burner.SynchronizeCache()), "GOOD");

  const vd::VirtualDisc disc = vd::VirtualDisc::Open(blankR);
  ASSERT_EQ(disc.Info().state, vd::DiscState::Complete) << disc.Error();
  EXPECT_EQ(disc.Info().title, "Karaoke Hits");
  EXPECT_EQ(disc.Info().performer, "The Singers");
  EXPECT_EQ(disc.Info().trackTitle, (std::map<int, std::string>{{1, "First Song"}, {2, "Caf\u00e9 Night, a title of several packs"}}));
  EXPECT_EQ(disc.Info().trackPerformer, (std::map<int, std::string>{{1, "The Singers"}, {2, "Other One"}}));
  const std::string twin = Case("twin");
  ASSERT_TRUE(discfix::WriteFixtureDisc(twin, fixture));
  EXPECT_EQ(Slurp(blankR + "/sectors.bin"), Slurp(twin + "/sectors.bin"));
}

TEST_F(MmcWrite, TestWriteLeavesTheDiscAsItWas) {
  std::mt19937 rng(5);
  BurnPlan plan = PlanOf(TwoTracks(rng, true), Block::PackedPw);
  plan.testWrite = true;
  for (const std::string& folder : {blankR, blankRw74}) {
    const std::string before = Snapshot(folder);
    EmulatedMmcDrive drive(folder);
    Burner burner(drive, plan);
    ASSERT_EQ(SenseOf(burner.SelectWriteParameters()), "GOOD");
    std::vector<uint8_t> page = In(64);
    ASSERT_TRUE(Send(drive, kWriteParams, Direction::In, &page).ok);
    EXPECT_EQ(page[10] & 0x10, 0x10) << "the test write shows in the page";
    ASSERT_EQ(SenseOf(burner.SendCueSheet()), "GOOD");
    ASSERT_EQ(SenseOf(burner.Write(100)), "GOOD");
    EXPECT_EQ(Snapshot(folder), before) << "nothing marked while the test write runs";
    ASSERT_EQ(SenseOf(burner.Write()), "GOOD");
    ASSERT_EQ(SenseOf(burner.SynchronizeCache()), "GOOD");
    EXPECT_EQ(Snapshot(folder), before);
    std::vector<uint8_t> info = In(34);
    ASSERT_TRUE(Send(drive, kDiscInfo, Direction::In, &info).ok);
    EXPECT_EQ(info[2] & 0x03, 0) << "still empty";
  }
}

// What a real writer refuses, each with its sense, leaving the disc as it was.
TEST_F(MmcWrite, RefusalsWithTheirSense) {
  std::mt19937 rng(7);
  const BurnPlan packed = PlanOf(TwoTracks(rng, true), Block::PackedPw);
  BurnPlan raw = packed;
  raw.block = Block::RawPw;
  ASSERT_TRUE(WriteDescription(Case("tiny"), "state blank\nmedium cd-r\ncapacity 80\n"));
  BurnPlan badStart = packed;
  badStart.tracks[0].pregap = 0;

  struct Row {
    std::string name, folder;
    WriteOffer offer;
    std::function<ScsiResult(EmulatedMmcDrive&)> run;
    std::string sense;
  } rows[] = {
      {"write before the cue sheet", blankR, {}, [&](EmulatedMmcDrive& d) {
         std::vector<uint8_t> s(2448);
         return Send(d, Cdb10(0x2A, 0, static_cast<uint32_t>(-150), 1), Direction::Out, &s);
       }, "05/2C/00"},
      {"first write not at the first pre-gap sector", blankR, {}, [&](EmulatedMmcDrive& d) {
         Burner b(d, packed);
         b.SelectWriteParameters();
         b.SendCueSheet();
         std::vector<uint8_t> s(2448);
         return Send(d, Cdb10(0x2A, 0, 0, 1), Direction::Out, &s);
       }, "05/21/02"},
      {"cue sheet on a finished disc", complete, {}, [&](EmulatedMmcDrive& d) {
         Burner b(d, packed);
         b.SelectWriteParameters();
         return b.SendCueSheet();
       }, "05/21/02"},
      {"cue sheet on a cd-rom", cdRom, {}, [&](EmulatedMmcDrive& d) {
         Burner b(d, packed);
         b.SelectWriteParameters();
         return b.SendCueSheet();
       }, "05/30/00"},
      {"disc full", Case("tiny"), {}, [&](EmulatedMmcDrive& d) {
         Burner b(d, packed);
         b.SelectWriteParameters();
         return b.SendCueSheet();
       }, "05/21/00"},
      {"raw R-W where the drive offers none", blankR, {false, true}, [&](EmulatedMmcDrive& d) {
         return Burner(d, raw).SelectWriteParameters();
       }, "05/26/00"},
      {"cue sheet form other than the selected blocks", blankR, {}, [&](EmulatedMmcDrive& d) {
         Burner b(d, raw);
         b.SelectWriteParameters();
         return Burner(d, packed).SendCueSheet();
       }, "05/26/00"},
      {"cue sheet dropped by a new page", blankR, {}, [&](EmulatedMmcDrive& d) {
         Burner b(d, packed);
         b.SelectWriteParameters();
         b.SendCueSheet();
         Burner(d, PlanOf(TwoTracks(rng, false), Block::Audio)).SelectWriteParameters();
         std::vector<uint8_t> s(2448);
         return Send(d, Cdb10(0x2A, 0, static_cast<uint32_t>(-150), 1), Direction::Out, &s);
       }, "05/2C/00"},
      {"track at once", blankR, {}, [&](EmulatedMmcDrive& d) {
         std::vector<uint8_t> list = WriteParameters(Block::Audio, false, 1);
         return Send(d, {0x55, 0x10, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(list.size()), 0}, Direction::Out, &list);
       }, "05/26/00"},
      {"track 1 without its pre-gap", blankR, {}, [&](EmulatedMmcDrive& d) {
         std::vector<uint8_t> cue = CueSheet(packed);
         cue.erase(cue.begin() + 8, cue.begin() + 16);  // drops track 1's index 0
         Burner(d, packed).SelectWriteParameters();
         return Send(d, {0x5D, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(cue.size()), 0}, Direction::Out, &cue);
       }, "05/26/00"},
      {"blank a cd-r", blankR, {}, [&](EmulatedMmcDrive& d) { return Send(d, {0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); },
       "05/30/00"},
      {"write with no disc", none, {}, [&](EmulatedMmcDrive& d) {
         std::vector<uint8_t> s(2448);
         return Send(d, Cdb10(0x2A, 0, static_cast<uint32_t>(-150), 1), Direction::Out, &s);
       }, "02/3A/00"},
      {"eject while removal is prevented", blankR, {}, [&](EmulatedMmcDrive& d) {
         Send(d, {0x1E, 0, 0, 0, 0x01, 0});
         return Send(d, {0x1B, 0, 0, 0, 0x02, 0});
       }, "05/53/02"},
  };
  for (const Row& row : rows) {
    const std::string before = Snapshot(row.folder);
    EmulatedMmcDrive drive(row.folder, row.offer);
    EXPECT_EQ(SenseOf(row.run(drive)), row.sense) << row.name;
    EXPECT_EQ(Snapshot(row.folder), before) << row.name;
    // The drive tells the same sense once more when asked, then nothing.
    std::vector<uint8_t> sense = In(18);
    ASSERT_TRUE(Send(drive, {0x03, 0, 0, 0, 18, 0}, Direction::In, &sense).ok) << row.name;
    char text[16];
    std::snprintf(text, sizeof text, "%02X/%02X/%02X", sense[2] & 0x0F, sense[12], sense[13]);
    EXPECT_EQ(text, row.sense) << row.name;
    ASSERT_TRUE(Send(drive, {0x03, 0, 0, 0, 18, 0}, Direction::In, &sense).ok);
    EXPECT_EQ(sense[2] & 0x0F, 0) << row.name;
  }

  // Past the lead-out, and out of order once the write runs.
  EmulatedMmcDrive drive(blankR);
  Burner burner(drive, packed);
  ASSERT_TRUE(burner.SelectWriteParameters().ok && burner.SendCueSheet().ok);
  std::vector<uint8_t> tooMany(241 * 2448);
  EXPECT_EQ(SenseOf(Send(drive, Cdb10(0x2A, 0, static_cast<uint32_t>(-150), 241), Direction::Out, &tooMany)), "05/21/00");
  ASSERT_EQ(SenseOf(burner.Write(10)), "GOOD");
  std::vector<uint8_t> one(2448);
  EXPECT_EQ(SenseOf(Send(drive, Cdb10(0x2A, 0, static_cast<uint32_t>(-150), 1), Direction::Out, &one)), "05/21/02");
  EXPECT_EQ(SenseOf(Send(drive, Cdb10(0x2A, 0, static_cast<uint32_t>(-139), 1), Direction::Out, &one)), "05/21/02");
  EXPECT_EQ(SenseOf(Send(drive, {0x1B, 0, 0, 0, 0x02, 0})), "05/2C/00") << "no eject while writing";
  ASSERT_EQ(SenseOf(burner.Write()), "GOOD") << "the write goes on from where it was";
  ASSERT_EQ(SenseOf(burner.SynchronizeCache()), "GOOD");
  EXPECT_EQ(vd::VirtualDisc::Open(blankR).Info().state, vd::DiscState::Complete);
}

TEST_F(MmcWrite, TrayAndReadiness) {
  EmulatedMmcDrive drive(blankR);
  const std::vector<uint8_t> eject = {0x1B, 0, 0, 0, 0x02, 0}, load = {0x1B, 0, 0, 0, 0x03, 0};
  std::vector<std::string> seen;
  for (const auto* cdb : {&kTur, &eject, &kTur, &kDiscInfo, &load, &kTur, &kTur}) {
    std::vector<uint8_t> data = In(64);
    seen.push_back(SenseOf(Send(drive, *cdb, (*cdb)[0] == 0x51 ? Direction::In : Direction::None, &data)));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"GOOD", "GOOD", "02/3A/02", "02/3A/02", "GOOD", "02/04/01", "GOOD"}));
}

// A burn stopped or killed part-way leaves a disc that says it is unusable, never a whole one.
TEST_F(MmcWrite, StoppedPartWayLeavesAnUnusableDisc) {
  std::mt19937 rng(9);
  const BurnPlan plan = PlanOf(TwoTracks(rng, true), Block::PackedPw);
  auto halfway = [&](EmulatedMmcDrive& drive) {
    Burner burner(drive, plan);
    ASSERT_TRUE(burner.SelectWriteParameters().ok && burner.SendCueSheet().ok);
    ASSERT_EQ(SenseOf(burner.Write(200)), "GOOD");
  };
  struct Row {
    std::string name, medium;
    std::function<void(const std::string&)> stop;
  } rows[] = {
      {"cache synchronised part-way", "cd-r", [&](const std::string& folder) {
         EmulatedMmcDrive drive(folder);
         halfway(drive);
         EXPECT_EQ(SenseOf(Send(drive, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})), "GOOD");
       }},
      {"drive closed part-way", "cd-rw", [&](const std::string& folder) {
         EmulatedMmcDrive drive(folder);
         halfway(drive);
       }},
      {"process killed part-way", "cd-rw", [&](const std::string& folder) {
         const pid_t pid = fork();
         ASSERT_GE(pid, 0);
         if (pid == 0) {
           EmulatedMmcDrive drive(folder);
           halfway(drive);
           ::kill(::getpid(), SIGKILL);
           ::_exit(1);
         }
         int status = 0;
         ASSERT_TRUE(testenv::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30000));
         EXPECT_TRUE(WIFSIGNALED(status));
       }},
  };
  for (const Row& row : rows) {
    const std::string folder = Case("stopped-" + std::to_string(&row - rows));
    ASSERT_TRUE(discfix::WriteBlankDisc(folder, row.medium));
    row.stop(folder);
    const vd::VirtualDisc disc = vd::VirtualDisc::Open(folder);
    EXPECT_EQ(disc.Info().state, vd::DiscState::Unusable) << row.name;
    std::vector<uint8_t> sector(2448);
    EXPECT_NE(disc.ReadSectors(0, 1, sector.data()), vd::ReadStatus::Ok) << row.name;
    auto decoded = discfix::DecodeDisc(folder);
    ASSERT_TRUE(decoded) << row.name;
    EXPECT_EQ(decoded->state, "unusable") << row.name;
    EXPECT_TRUE(decoded->tracks.empty()) << row.name;

    EmulatedMmcDrive drive(folder);
    std::vector<uint8_t> toc = In(804), info = In(34);
    EXPECT_EQ(SenseOf(Send(drive, kToc, Direction::In, &toc)), "05/30/02") << row.name;
    ASSERT_TRUE(Send(drive, kDiscInfo, Direction::In, &info).ok);
    EXPECT_EQ(info[2] & 0x0F, 0x05) << row.name;
    Burner again(drive, plan);
    ASSERT_TRUE(again.SelectWriteParameters().ok);
    EXPECT_EQ(SenseOf(again.SendCueSheet()), "05/21/02") << row.name << ": no second write";
    if (row.medium == "cd-rw") {
      // Blanking gives the disc back, without what the stopped write left in the folder.
      ASSERT_EQ(SenseOf(Send(drive, {0xA1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), "GOOD") << row.name;
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << row.name;
      EXPECT_EQ(SenseOf(Burner(drive, plan).Run()), "GOOD") << row.name;
      EXPECT_EQ(vd::VirtualDisc::Open(folder).Info().state, vd::DiscState::Complete) << row.name;
    }
  }
}

// The page and the cue sheet a host sends follow their commands; the data of other commands
// (sectors) stays out of the trace.
TEST(ScsiTrace, ParameterListsOfModeSelectAndCueSheet) {
  using platform::scsi::TraceDataLine;
  const uint8_t cue[8] = {0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xAB};
  const std::vector<uint8_t> send = Cdb10(0x5D, 0, 0, 8), select = Cdb10(0x55, 0x10, 0, 8), write = Cdb10(0x2A, 0, 0, 1);
  EXPECT_EQ(TraceDataLine(send.data(), send.size(), cue, 8), "  data 01000001000000ab\n");
  EXPECT_EQ(TraceDataLine(select.data(), select.size(), cue, 2), "  data 0100\n");
  EXPECT_EQ(TraceDataLine(write.data(), write.size(), cue, 8), "");
  EXPECT_EQ(TraceDataLine(send.data(), send.size(), nullptr, 0), "");
}

TEST(ScsiTrace, OneLinePerCommandAppended) {
  const std::string trace = Case("trace.txt"), folder = Case("blank");
  ASSERT_TRUE(discfix::WriteBlankDisc(folder));
  { std::ofstream(trace) << "earlier line\n"; }
  ASSERT_EQ(::setenv(platform::scsi::kScsiTraceVariable, trace.c_str(), 1), 0);
  {
    EmulatedMmcDrive drive(folder);
    std::vector<uint8_t> one(2448);
    Send(drive, kTur);
    Send(drive, Cdb10(0x2A, 0, static_cast<uint32_t>(-150), 1), Direction::Out, &one);
    EmulatedMmcDrive empty(Case("nothing"));
    Send(empty, kTur);
  }
  ::unsetenv(platform::scsi::kScsiTraceVariable);
  {
    EmulatedMmcDrive drive(folder);
    Send(drive, kTur);
  }
  EXPECT_EQ(Slurp(trace),
            "earlier line\n"
            "00 00 00 00 00 00 -> GOOD\n"
            "2A 00 FF FF FF 6A 00 00 01 00 -> CHECK 05/2C/00\n"
            "00 00 00 00 00 00 -> CHECK 02/3A/00\n");
}

}  // namespace
