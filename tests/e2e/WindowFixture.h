#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/UiDriver.h"
#include "tests/e2e/WindowManager.h"

class CSettingsStore;

// What every test of the program through its window starts from: a window manager on the test's
// display, an empty song folder, and the program (started by the test) whose sound goes to SDL's
// file device.
namespace e2e {

class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture();
  void SetUp() override;
  void TearDown() override;

  // A control's object name, which carries its id.
  static std::string Ctl(int id);
  // The main window's controls.
  static const std::string kMySongs, kPlayList, kAdd, kPlayStop;
  // The name the drive layer gives the emulated drive of the n-th folder of
  // MELODANE_EMULATED_DRIVES.
  static std::string DriveName(int n);

  // Settings as a user would have left them, stored before the program starts.
  void Seed(const std::function<void(CSettingsStore&)>& set);
  // Starts the program (with `env`, NAME=VALUE, for it alone) and waits until My Songs lists
  // `rows` songs with no progress window up; what the windows showed then in *listed.
  void Start(size_t rows, const std::vector<std::string>& env = {}, Snapshot* listed = nullptr);
  // The two halves of Start, for a test that has a box to answer before the listing can end.
  void Launch(const std::vector<std::string>& env = {});
  void WaitListed(size_t rows, Snapshot* listed = nullptr);

  // How many frames the sound device has played.
  int64_t DeviceFrames() const;
  // SDL's file device starts its file anew each time a song opens it: a song played next is read
  // from the start of the file, which is removed before it so that nothing older is mistaken for it.
  void ForgetPlayedSound();
  // Waits until the device has played `seconds` more.
  void PlayOn(double seconds);
  // The last `seconds` of what the device played, as stereo samples.
  std::vector<int16_t> LastPlayed(double seconds) const;

  WindowManager wm_;
  std::string songs_;  // the user's song folder
  std::unique_ptr<Program> program_;
};

}  // namespace e2e
