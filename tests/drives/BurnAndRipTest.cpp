// A disc burnt by the recording library onto an emulated drive, ripped back by the drive layer.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "drives/DeviceManager.h"
#include "drives/DriveLayer.h"
#include "tests/drives/DriveTestSupport.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/CdgStream.h"
#include "tests/support/TestEnv.h"
#include "zav.h"

using namespace drivetest;

namespace {

constexpr size_t kSector = discfix::kSector, kAudio = discfix::kAudio;

std::atomic<int> g_prompts{0};
int CountPrompt(void*, const char*, const char*, unsigned) {
  ++g_prompts;
  return 2;
}

// A WAV of a chord; returns its PCM bytes.
std::vector<uint8_t> MakeWav(const std::string& path, double seconds, double hz) {
  auto samples = fixtures::Tone(seconds, 44100, 2, {hz, hz * 1.25});
  EXPECT_TRUE(fixtures::WriteWav(path, samples, 44100, 2));
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

TEST(BurnAndRip, ACdgDiscBurntByTheLibraryRipsBackToItsAudioAndPacks) {
  const std::string drive = DiscFolder("drive"), songs = DiscFolder("songs/");
  std::filesystem::create_directories(songs);
  ASSERT_TRUE(discfix::WriteBlankDisc(drive));
  // Track 1 is longer than the 302-sector minimum and ends inside a sector; track 2 is shorter
  // than the minimum and gets padded.
  const std::vector<uint8_t> pcm1 = MakeWav(songs + "one.wav", 5.3, 440), pcm2 = MakeWav(songs + "two.wav", 2.5, 330);
  const size_t sectors1 = (pcm1.size() + kAudio - 1) / kAudio;
  cdgfix::CdgStream cdg = cdgfix::RandomStream(31, sectors1 * 4).PadTo(sectors1 * 4);
  ASSERT_TRUE(cdg.WriteFile(songs + "one.cdg"));
  const std::string cue = DiscFolder("cuesheet.inf");
  ASSERT_TRUE(discfix::WriteCueSheet(cue, {{songs + "one.wav", 0}, {songs + "two.wav"}}, true));

  UseEmulatedDrives({drive});
  ::setenv("MELODANE_IMAGE_PATH", DiscFolder("IMAGE.CDI").c_str(), 1);
  g_prompts = 0;
  ZavSetPromptHandler(&CountPrompt);
  ASSERT_EQ(ZavInit(nullptr), 1);
  ASSERT_EQ(ZavGetDeviceCount(), 2);
  EXPECT_STREQ(ZavWriteDisc(1, 0, nullptr, cue.c_str(), 0, nullptr), "OK");
  ZavDeInit();
  ZavSetPromptHandler(nullptr);
  ::unsetenv("MELODANE_IMAGE_PATH");
  EXPECT_EQ(g_prompts.load(), 0);

  CDeviceManager* m = GetDeviceManager(nullptr);
  ASSERT_EQ(m->GetDriveCount(), 1);
  ASSERT_EQ(m->LoadToc(0, false, false), 2);
  const struct {
    int track;
    const std::vector<uint8_t>* pcm;
    std::vector<discfix::Pack> packs;
    size_t gapBehind;
  } tracks[] = {{0, &pcm1, discfix::PacksOf(cdg.Bytes()), 150}, {1, &pcm2, {}, 0}};
  for (const auto& t : tracks) {
    const std::string out = DiscFolder("rip" + std::to_string(t.track) + ".bin");
    RawReadReport report;
    ASSERT_TRUE(m->RipTrack(out.c_str(), t.track, true, &report)) << "track " << t.track;
    EXPECT_EQ(report.sectorsLost, 0);
    const std::vector<uint8_t> bin = ReadFile(out);
    ASSERT_EQ(bin.size() % kSector, 0u);
    const size_t sectors = bin.size() / kSector;
    EXPECT_EQ(sectors, report.sectorsRead);
    // Every track takes at least 302 sectors; track 1 runs on through the pre-gap of track 2.
    ASSERT_EQ(sectors, std::max<size_t>(302, (t.pcm->size() + kAudio - 1) / kAudio) + t.gapBehind)
        << "track " << t.track;
    std::vector<uint8_t> expected(sectors * kAudio, 0);
    std::memcpy(expected.data(), t.pcm->data(), t.pcm->size());
    for (size_t s = 0; s < sectors; ++s)
      ASSERT_EQ(std::memcmp(bin.data() + s * kSector, expected.data() + s * kAudio, kAudio), 0)
          << "track " << t.track << " sector " << s;
    // Each sector holds the corrected packs of the .cdg's own sector, its last ones too; behind
    // the .cdg, and on the plain track, the packs carry nothing.
    const std::vector<discfix::Pack> ripped = discfix::RippedPacks(bin);
    for (size_t q = 0; q < ripped.size(); ++q) {
      const discfix::Pack want = q < t.packs.size() ? t.packs[q] : discfix::Pack{};
      ASSERT_TRUE(discfix::SameData(ripped[q], want)) << "track " << t.track << " pack " << q;
      ASSERT_TRUE(discfix::ParityOk(ripped[q])) << "track " << t.track << " pack " << q;
    }
  }
}

}  // namespace
