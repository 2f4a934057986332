/*
 * Runs the built disc-info and rip-probe programs against emulated drives and checks their printed
 * text, exit codes and written files. Each test writes disc folders, lists them with
 * UseEmulatedDrives, then runs a program through testenv::Run, which returns the exit code and
 * fills the captured output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/drives/DriveTestSupport.h"
#include "tests/support/TestEnv.h"

using namespace drivetest;

namespace {

TEST(DiscInfoTool, ListsDrivesTocAndDiscId) {
  // Folder a never gets a disc.txt, so drive 0 is an empty drive that is still listed; only drive
  // 1 holds a TOC.
  const std::string a = DiscFolder("a"), b = DiscFolder("b");
  WriteTocOnlyDisc(b, {0, 14100, 29850}, 44850);  // 0:02, 3:10, 6:40, lead-out 10:00
  UseEmulatedDrives({a, b});
  std::string out;
  ASSERT_EQ(testenv::Run({testenv::BuiltProgram("tools/disc-info"), "--drive", "1"}, &out), 0) << out;
  // Each length is the next start minus this one, and the last uses the lead-out: 44850 - 29850 =
  // 15000.
  EXPECT_EQ(out,
            "0  vcd0 MELODANE EMULATED CD-RW 1.0  reads R-W\n"
            "1  vcd1 MELODANE EMULATED CD-RW 1.0  reads R-W\n"
            "track 1  start 0  length 14100\n"
            "track 2  start 14100  length 15750\n"
            "track 3  start 29850  length 15000\n"
            "10025603\n");
  // Only drives 0 and 1 exist, so 2 is out of range and x is not a number; both must exit nonzero.
  EXPECT_NE(testenv::Run({testenv::BuiltProgram("tools/disc-info"), "--drive", "2"}, &out), 0);
  EXPECT_NE(testenv::Run({testenv::BuiltProgram("tools/disc-info"), "--drive", "x"}, &out), 0);
}

TEST(RipProbeTool, RipsATrackAndFailsOnAnUnreadableOne) {
  discfix::FixtureDisc d;
  discfix::FixtureTrack one, two;
  one.audio = RandomAudio(40, 1);
  two.audio = RandomAudio(60, 2);
  two.cdg = RandomCdg(60, 3);
  two.pregap = 10;
  d.tracks = {one, two};
  const std::string folder = DiscFolder("disc");
  ASSERT_TRUE(discfix::WriteFixtureDisc(folder, d));
  UseEmulatedDrives({folder});
  const std::string bin = DiscFolder("t0.bin"), wav = DiscFolder("t0.wav");
  std::string out;
  // Track one has 40 sectors and track two's 10-sector pre-gap puts it at 50, so track 0 rips 50
  // sectors; a first batch of 26 of them matches the 52% line.
  ASSERT_EQ(testenv::Run({testenv::BuiltProgram("tools/rip-probe"), "--drive", "0", "--track", "0", bin, "--cdg"}, &out), 0)
      << out;
  // The first track runs up to the second one's start: its audio and the pre-gap behind it.
  EXPECT_NE(out.find("Importing Track #1 52%"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.rfind("sectors read")), "sectors read: 50\n");
  const std::vector<uint8_t> ripped = ReadFile(bin);
  // With --cdg each sector is 2352 audio bytes plus 96 subcode bytes.
  EXPECT_EQ(ripped.size(), 50u * 2448);
  ASSERT_EQ(testenv::Run({testenv::BuiltProgram("tools/rip-probe"), "--drive", "0", "--track", "0", wav, "--wav"}, &out), 0);
  std::vector<uint8_t> w = ReadFile(wav);
  ASSERT_EQ(w.size(), 44u + 50 * 2352);
  EXPECT_EQ(std::memcmp(w.data() + 44, one.audio.data(), one.audio.size()), 0);

  // Unreadable at the start of the second track (it begins at 50).
  d.unreadable = {{55, 2}};
  ASSERT_TRUE(discfix::WriteFixtureDisc(folder, d));
  // Sectors 55 and 56 lie 5 sectors into the track's first batch, so nothing is read and all 60
  // sectors count as lost.
  EXPECT_EQ(testenv::Run({testenv::BuiltProgram("tools/rip-probe"), "--drive", "0", "--track", "1", bin}, &out), 1);
  EXPECT_EQ(out.substr(out.rfind("sectors read")), "sectors read: 0\n");
  EXPECT_NE(out.find("sectors lost: 60"), std::string::npos);
  // The failed rip leaves the file that was there as it was, and nothing beside it.
  EXPECT_TRUE(ReadFile(bin) == ripped);
  // Any other name containing t0.bin, such as a leftover temporary file, fails this check; t0.wav
  // does not match.
  for (const auto& e : std::filesystem::directory_iterator(DiscFolder("")))
    EXPECT_FALSE(e.path().filename() != "t0.bin" && e.path().filename().string().find("t0.bin") != std::string::npos)
        << e.path();
  EXPECT_EQ(testenv::Run({testenv::BuiltProgram("tools/rip-probe"), "--drive", "0", "--track", "2", bin}, &out), 1);
  // Without --drive the exit is 2, apart from the 1 of a failed rip.
  EXPECT_EQ(testenv::Run({testenv::BuiltProgram("tools/rip-probe"), "--track", "0", bin}, &out), 2);
}

}  // namespace
