#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "drives/DeviceManager.h"
#include "platform/audio/AudioDevices.h"
#include "platform/registry/Registry.h"
#include "playback/cdg/CdgPlayer.h"
#include "shell/SettingsStore.h"
#include "app/CoreServices.h"
#include "shell/ScriptedUiServices.h"
#include "shell/Util.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/Signal.h"
#include "tests/support/TestEnv.h"

namespace {

// What the song player does when the CD+G engine tells it the song is over: it writes to the
// settings store. At exit that must still be the store that is saved.
struct EndSeen {
  std::atomic<int> calls{0};
  std::atomic<bool> storeThere{false};
  static int Callback(int, void* user) {
    auto* self = static_cast<EndSeen*>(user);
    CSettingsStore* store = CSettingsStore::PeekInstance();
    self->storeThere = store != nullptr;
    if (store) store->SetKeyChange(5);
    ++self->calls;
    return 1;
  }
};

TEST(Shutdown, EnginesAndTheDeviceManagerEndBeforeTheSettingsStoreTheyUse) {
  fixtures::UseSdlDiskDevice();
  ASSERT_TRUE(platform::audio::InitAudio());
  const std::string wav = testenv::CaseDir() + "song.wav";
  ASSERT_TRUE(fixtures::WriteWav(wav, fixtures::StereoSine(440, 5.0, 0.3, 0.3), 44100, 2));
  ScriptedUiServices ui;
  CoreParts parts;
  parts.ui = &ui;
  parts.tell = [](const std::string&, unsigned) {};  // the disc libraries need not be found here
  CoreServices core(CoreServices::Kind::Program, std::move(parts));
  core.Start();
  GetSettings()->SetKeyChange(0);
  ASSERT_NE(GetUtil(), nullptr);
  ASSERT_NE(GetDeviceManager(nullptr), nullptr);

  // A song plays when the program ends.
  MCdgPlayer* engine = CreateCdgPlayer(nullptr, nullptr);
  engine->SetWavFile(wav, nullptr, 0);
  EndSeen end;
  ASSERT_TRUE(engine->Play(MCdgPlayer::kFlagAudio, 0, 0xFFFFFFFFu, &EndSeen::Callback, &end));
  ASSERT_TRUE(testenv::WaitUntil([&] { return engine->GetFramesPlayed() > 0; }));

  core.End();
  EXPECT_EQ(end.calls.load(), 1);
  EXPECT_TRUE(end.storeThere.load()) << "the settings store went before the engine";
  EXPECT_EQ(GetCdgPlayer(), nullptr);
  EXPECT_EQ(ExistingDeviceManager(), nullptr);
  EXPECT_EQ(CSettingsStore::PeekInstance(), nullptr);
  // What the engine's end wrote was saved with the rest.
  EXPECT_EQ(platform::reg::GetProfileInt(CSettingsStore::kSection, "KeyChange", -1), 5);
}

}  // namespace
