// The main window comes up without the sound and media libraries: they load after its first
// paint. A program of its own, so that nothing run before has loaded them.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "library/ui/TabPlaylist.h"
#include "platform/fs/Fs.h"
#include "platform/media/MediaModule.h"
#include "app/AppCommands.h"
#include "app/MainFrame.h"
#include "shell/ui/QtUiServices.h"
#include "shell/SettingsStore.h"
#include "tests/support/TestEnv.h"

namespace {

testenv::Registrar reset([] { CSettingsStore::ResetForTests(); });

// What the start of a program waits for when it links them.
const std::vector<std::string> kLoadedLater = {"libavformat", "libavcodec", "libSDL2", "libasound",
                                               "libSoundTouch", "libminizip", "libcurl", "libQt6Network"};

// The libraries among those that the process has mapped.
std::vector<std::string> MappedOf(const std::string& maps) {
  std::vector<std::string> found;
  for (const std::string& name : kLoadedLater)
    if (maps.find("/" + name) != std::string::npos) found.push_back(name);
  return found;
}

std::vector<std::string> Mapped() { return MappedOf(platform::fs::ReadWholeFile("/proc/self/maps").value_or("")); }

TEST(FirstPaint, TheWindowIsPaintedBeforeTheMediaLibrariesLoad) {
  QtUiServices services;
  SetUiServices(&services);
  auto frame = std::make_unique<CMainFrame>();
  ASSERT_TRUE(frame->OnCreate());
  services.SetMainWindow(frame.get());
  frame->View()->OnInitialUpdate();
  InstallApplicationCommands(frame.get(), &services);
  QSignalSpy painted(frame.get(), &CMainFrame::FirstPainted);
  frame->show();
  ASSERT_TRUE(testenv::WaitUntil([&] { return painted.count() > 0; })) << "no first paint";
  EXPECT_FALSE(platform::MediaModuleLoaded());
  EXPECT_TRUE(Mapped().empty()) << Mapped().front() << " is loaded before the first paint";

  // Once only, also when the window is shown again.
  frame->hide();
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  EXPECT_FALSE(testenv::WaitUntil([&] { return painted.count() > 1; }, 100));
  EXPECT_EQ(painted.count(), 1);

  // The drives too wait for the paint; what plays and decodes loads once asked for.
  frame->StartDrives();
  ASSERT_NE(platform::GetMediaModule(), nullptr) << platform::MediaModuleError();
  EXPECT_TRUE(platform::MediaModuleLoaded());
  EXPECT_EQ(Mapped(), (std::vector<std::string>{"libavformat", "libavcodec", "libSDL2", "libasound", "libSoundTouch",
                                                "libminizip", "libcurl"}));
  frame.reset();
  SetUiServices(nullptr);
}

// The program itself does not link them either: starting it loads none of them.
TEST(FirstPaint, TheProgramLinksNoneOfThem) {
  std::string out;
  ASSERT_EQ(testenv::Run({"ldd", testenv::BuiltProgram("melodane")}, &out), 0) << out;
  EXPECT_NE(out.find("libQt6Widgets"), std::string::npos) << out;
  EXPECT_TRUE(MappedOf(out).empty()) << out;
}

}  // namespace
