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

// Burns the cue sheet onto the blank disc in the library's `device` (emulated drive device - 1).
void Burn(int device, const std::string& cue) {
  ::setenv("MELODANE_IMAGE_PATH", DiscFolder("IMAGE.CDI").c_str(), 1);
  g_prompts = 0;
  ZavSetPromptHandler(&CountPrompt);
  ASSERT_EQ(ZavInit(nullptr), 1);
  ASSERT_EQ(ZavGetDeviceCount(), 3);
  EXPECT_STREQ(ZavWriteDisc(device, 0, nullptr, cue.c_str(), 0, nullptr), "OK");
  ZavDeInit();
  ZavSetPromptHandler(nullptr);
  ::unsetenv("MELODANE_IMAGE_PATH");
  EXPECT_EQ(g_prompts.load(), 0);
}

// The .cdg a rip holds in its first `bytes` bytes of subcode: the R-W symbols of its sectors.
std::string CdgOfRip(const std::vector<uint8_t>& bin, size_t bytes) {
  std::string cdg;
  for (size_t s = 0; s * kSector < bin.size() && cdg.size() < bytes; ++s)
    for (size_t i = 0; i < 96 && cdg.size() < bytes; ++i) cdg += static_cast<char>(bin[s * kSector + kAudio + i] & 0x3F);
  return cdg;
}

void WriteText(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

// FFmpeg's CD+G decoder: a checksum of every picture, in order, with its time.
std::string FfmpegPictures(const std::string& cdg) {
  std::string out;
  EXPECT_EQ(testenv::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", cdg, "-f", "framemd5", "-"}, &out), 0);
  return out;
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

  // The second drive gets the rip of this disc's track 1 burnt again.
  const std::string drive2 = DiscFolder("drive2");
  ASSERT_TRUE(discfix::WriteBlankDisc(drive2));
  UseEmulatedDrives({drive, drive2});
  ASSERT_NO_FATAL_FAILURE(Burn(1, cue));

  CDeviceManager* m = GetDeviceManager(nullptr);
  ASSERT_EQ(m->GetDriveCount(), 2);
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
  DeleteDeviceManager();

  // The rip burnt again (its audio and its packs, as a song's .wav and .cdg) and ripped again
  // holds the same packs at the same sectors, and FFmpeg's decoder shows the pictures of the
  // .cdg at their times in both.
  const std::vector<uint8_t> first = ReadFile(DiscFolder("rip0.bin"));
  const size_t firstSectors = first.size() / kSector;
  std::vector<int16_t> samples(firstSectors * kAudio / 2);
  for (size_t s = 0; s < firstSectors; ++s) std::memcpy(&samples[s * kAudio / 2], &first[s * kSector], kAudio);
  const std::string wav2 = songs + "rip0.wav", cdg2 = songs + "rip0.cdg";
  ASSERT_TRUE(fixtures::WriteWav(wav2, samples, 44100, 2));
  ASSERT_NO_FATAL_FAILURE(WriteText(cdg2, CdgOfRip(first, firstSectors * 96)));
  const std::string cue2 = DiscFolder("again.inf");
  ASSERT_TRUE(discfix::WriteCueSheet(cue2, {{wav2, 0}, {songs + "two.wav"}}, true));
  ASSERT_NO_FATAL_FAILURE(Burn(2, cue2));
  m = GetDeviceManager(nullptr);
  ASSERT_EQ(m->LoadToc(1, false, false), 2);
  const std::string again = DiscFolder("again.bin");
  ASSERT_TRUE(m->RipTrack(again.c_str(), 0, true));
  const std::vector<uint8_t> second = ReadFile(again);
  ASSERT_EQ(second.size(), first.size());
  const std::vector<discfix::Pack> one = discfix::RippedPacks(first), two = discfix::RippedPacks(second);
  for (size_t q = 0; q < one.size(); ++q) ASSERT_TRUE(discfix::SameData(one[q], two[q])) << "pack " << q;
  DeleteDeviceManager();

  ASSERT_TRUE(testenv::HaveProgram("ffmpeg")) << "ffmpeg is one of the test dependencies";
  const std::string original = DiscFolder("songs/one.cdg"), rippedCdg = DiscFolder("ripped.cdg"),
                    againCdg = DiscFolder("again.cdg");
  for (const auto& [path, bin] : {std::pair{rippedCdg, &first}, std::pair{againCdg, &second}})
    ASSERT_NO_FATAL_FAILURE(WriteText(path, CdgOfRip(*bin, cdg.Bytes().size())));
  const std::string want = FfmpegPictures(original);
  ASSERT_FALSE(want.empty());
  EXPECT_TRUE(FfmpegPictures(rippedCdg) == want) << "the first rip";
  EXPECT_TRUE(FfmpegPictures(againCdg) == want) << "the second generation";
}

}  // namespace
