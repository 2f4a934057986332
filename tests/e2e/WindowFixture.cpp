/*
 * Sets up and drives each window test: SetUp brings up twm and makes the Songs folder, Seed stores
 * settings before launch, Launch and WaitListed start the program and poll its snapshots, and
 * TearDown ends the program and then the window manager. The sound helpers read the program's
 * device file as 16-bit stereo at 44100 frames a second, so four bytes make one frame.
 */
#include "tests/e2e/WindowFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "resources/ControlName.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/Signal.h"
#include "tests/support/TestEnv.h"

namespace e2e {

std::string WindowFixture::Ctl(int id) { return ControlName(id).toStdString(); }

const std::string WindowFixture::kMySongs = Ctl(IDC_MY_SONGS);
const std::string WindowFixture::kPlayList = Ctl(IDC_PLAY_LIST);
const std::string WindowFixture::kAdd = Ctl(IDC_ADD);
const std::string WindowFixture::kPlayStop = Ctl(IDC_PLAY_STOP);

std::string WindowFixture::DriveName(int n) { return "vcd" + std::to_string(n) + " MELODANE EMULATED CD-RW 1.0"; }

WindowFixture::WindowFixture() : wm_(MELODANE_XWIN) {}

void WindowFixture::SetUp() {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  std::string why;
  ASSERT_TRUE(wm_.Start({"/usr/bin/env", "LC_ALL=C", "twm", "-f", MELODANE_TWMRC}, &why)) << why;
  songs_ = platform::fs::MusicFolder() + "Songs/";
  ASSERT_TRUE(platform::fs::CreateFolders(songs_));
}

void WindowFixture::TearDown() {
  // The dump is taken while the program still runs; program_ is reset only after it, and before
  // the window manager stops.
  if (HasFailure() && program_) std::printf("%s", program_->Dump().c_str());
  program_.reset();
  wm_.Stop();
}

void WindowFixture::Seed(const std::function<void(CSettingsStore&)>& set) {
  platform::reg::SetProfileKey("Brelvane", "Melodane");
  // Reset before, so set() edits a store made under the profile key set just above, and after, so
  // no cached store or registry state carries into the rest of the test.
  CSettingsStore::ResetForTests();
  set(*GetSettings());
  GetSettings()->SaveSettings();
  CSettingsStore::ResetForTests();
  platform::reg::ResetForTests();
}

void WindowFixture::Start(size_t rows, const std::vector<std::string>& env, Snapshot* listed) {
  ASSERT_NO_FATAL_FAILURE(Launch(env));
  WaitListed(rows, listed);
}

void WindowFixture::Launch(const std::vector<std::string>& env) {
  program_ = std::make_unique<Program>(env);
  ASSERT_TRUE(program_->Input().Ok()) << "no XTest on the display";
}

void WindowFixture::WaitListed(size_t rows, Snapshot* listed) {
  Snapshot s;
  ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) {
    const Widget* list = now.Named(kMySongs);
    // Ready only when the list exists, holds exactly `rows` rows and no progress window is up; the
    // wait gives up after 60 s.
    return list && now.Rows(*list).size() == rows && !now.WindowOf("CDlgProgress");
  }, 60000, &s)) << Program::Describe(s);
  if (listed) *listed = s;
}

int64_t WindowFixture::DeviceFrames() const {
  return static_cast<int64_t>(platform::fs::FileSize(program_->DeviceFile()).value_or(0) / 4);
}

void WindowFixture::ForgetPlayedSound() { std::remove(program_->DeviceFile().c_str()); }

void WindowFixture::PlayOn(double seconds) {
  // For 0.5 s this waits for 22050 frames past the current count, checking every 20 ms for up to
  // 15 s.
  const int64_t until = DeviceFrames() + static_cast<int64_t>(seconds * 44100);
  ASSERT_TRUE(testenv::WaitUntil([&] { return DeviceFrames() >= until; }, 15000, 20)) << "the sound stopped";
}

std::vector<int16_t> WindowFixture::LastPlayed(double seconds) const {
  auto all = fixtures::ToSamples(fixtures::ReadFile(program_->DeviceFile()));
  // Two samples a frame: 1 s keeps 88200 values, or the whole file when it is shorter.
  const size_t keep = std::min(all.size(), static_cast<size_t>(seconds * 44100) * 2);
  return std::vector<int16_t>(all.end() - static_cast<std::ptrdiff_t>(keep), all.end());
}

}  // namespace e2e
