/*
 * Plays a CD+G track through the engine from an emulated drive built from a fixture disc, once to
 * the end and once with the disc removed mid-play. SDL writes its audio to a file, so no sound
 * device is needed. Each case checks that deleting the player releases the drive.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "playback/cdg/CdgDriveSource.h"
#include "drives/DeviceManager.h"
#include "platform/sync/Event.h"
#include "playback/cdg/CdgPlayer.h"
#include "tests/drives/DriveTestSupport.h"
#include "tests/support/TestEnv.h"

using namespace drivetest;

namespace {

struct Ended {
  // Manual reset keeps the event set after the callback, so IsSet can be polled later.
  platform::Event event{platform::Event::Reset::Manual};
  std::atomic<int> result{-1};
  static int Callback(int result, void* user) {
    auto* e = static_cast<Ended*>(user);
    e->result = result;
    e->event.Set();
    return 1;
  }
};

// The engine plays a CD+G track straight from the drive: its pictures are the corrected packs.
TEST(CdgDriveSource, TheEnginePlaysADriveTrackWithCorrectedSubcode) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (testenv::CaseDir() + "device.raw").c_str(), 1);
  const uint32_t sectors = 90;
  discfix::FixtureDisc d;
  discfix::FixtureTrack t;
  t.audio = RandomAudio(sectors, 21);
  t.cdg = RandomCdg(sectors, 22);
  d.tracks = {t};
  // One fault is placed in each of the 360 packs (4 per sector), with its second field cycling 0
  // to 23; the comparison below shows they are all corrected.
  for (size_t p = 0; p < sectors * 4u; ++p) d.faults.push_back({p, static_cast<int>(p % 24), 0x21});
  const std::string folder = DiscFolder("disc");
  ASSERT_TRUE(discfix::WriteFixtureDisc(folder, d));
  UseEmulatedDrives({folder});
  CDeviceManager* m = GetDeviceManager(nullptr);
  ASSERT_EQ(m->LoadToc(0, false, false), 1);
  MCdgPlayer* engine = CreateCdgPlayer(nullptr, nullptr);
  engine->SetCdTrack(0);
  Ended ended;
  ASSERT_TRUE(engine->Play(MCdgPlayer::kFlagAudio, 0, 0xFFFFFFFFu, Ended::Callback, &ended));
  ASSERT_TRUE(ended.event.Wait(30000));
  EXPECT_EQ(ended.result, MCdgPlayer::kEndPlayed);
  // A CD sector holds 588 stereo frames, so a full play is at least 90 × 588 = 52920 frames; each
  // sector also yields 96 subcode bytes, 8640 in all.
  EXPECT_GE(engine->GetFramesPlayed(), sectors * 588);
  ASSERT_EQ(engine->GetSubcodeBytesAppended(), sectors * 96u);
  std::vector<uint8_t> cdg(engine->GetCdgBuffer(), engine->GetCdgBuffer() + sectors * 96);
  std::vector<discfix::Pack> played = discfix::PacksOf(cdg), logical = discfix::PacksOf(t.cdg);
  // Each sector plays its own packs; the track ends the disc, which does not hold the symbols
  // that its last 7 packs spread past its end.
  for (size_t q = 0; q + 7 < played.size(); ++q)
    EXPECT_TRUE(discfix::SameData(played[q], logical[q])) << "pack " << q;
  DeleteCdgPlayer();
  EXPECT_FALSE(m->DrivesInUse());
}

// A disc taken out while its track plays: the song does not count as played.
TEST(CdgDriveSource, ADiscTakenOutWhileItsTrackPlaysEndsThePlayAsAFailure) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (testenv::CaseDir() + "device.raw").c_str(), 1);
  const uint32_t sectors = 75 * 6;  // six seconds
  discfix::FixtureDisc d;
  discfix::FixtureTrack t;
  t.audio = RandomAudio(sectors, 31);
  t.cdg = RandomCdg(sectors, 32);
  d.tracks = {t};
  const std::string folder = DiscFolder("disc");
  ASSERT_TRUE(discfix::WriteFixtureDisc(folder, d));
  UseEmulatedDrives({folder});
  CDeviceManager* m = GetDeviceManager(nullptr);
  ASSERT_EQ(m->LoadToc(0, false, false), 1);
  MCdgPlayer* engine = CreateCdgPlayer(nullptr, nullptr);
  engine->SetCdTrack(0);
  Ended ended;
  ASSERT_TRUE(engine->Play(MCdgPlayer::kFlagAudio, 0, 0xFFFFFFFFu, Ended::Callback, &ended));
  // 22050 frames is half a second at 44100 Hz. Waiting for it makes sure the drive is being read
  // before the disc goes, and the next check confirms that play had not already ended.
  ASSERT_TRUE(testenv::WaitUntil([&] { return engine->GetFramesPlayed() >= 22050 || ended.event.IsSet(); }));
  ASSERT_FALSE(ended.event.IsSet());
  std::filesystem::remove_all(folder);  // an empty tray
  ASSERT_TRUE(ended.event.Wait(10000));
  EXPECT_EQ(ended.result, MCdgPlayer::kEndSourceError);
  // Ending early means fewer than 450 × 588 = 264600 frames were played.
  EXPECT_LT(engine->GetFramesPlayed(), sectors * 588);
  DeleteCdgPlayer();
  EXPECT_FALSE(m->DrivesInUse());
}

}  // namespace
