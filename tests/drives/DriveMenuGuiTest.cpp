/*
 * Tests how the main frame's drive menu items and default-drives dialog follow the drives found at
 * start and on later device changes. The fixture registers dialogs with QtUiServices that count
 * their calls and return IDOK. It then builds and creates the CMainFrame, installs the application
 * commands and starts the drives. Each test then reads the actions' enabled state or polls for
 * drive changes. TearDown destroys the frame before clearing the UI services it was built on.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <filesystem>
#include <optional>

#include "drives/DeviceManager.h"
#include "library/ui/TabPlaylist.h"
#include "library/ui/MySongsPane.h"
#include "resources/resource.h"
#include "app/AppCommands.h"
#include "app/MainFrame.h"
#include "shell/ui/QtUiServices.h"
#include "shell/SettingsStore.h"
#include "shell/controls/ListCtrl_Column_Picker.h"
#include "tests/drives/DriveTestSupport.h"

using namespace drivetest;

namespace {

class DriveMenuTest : public ::testing::Test {
 protected:
  void Start(bool withDialogs) {
    // With withDialogs false no dialogs are registered, so the items that need them stay disabled.
    if (withDialogs) {
      services_.RegisterDialog(IDD_DEFAULT_DRIVES, [this](QWidget* parent, int) {
        ++driveDialogs_;
        // The drive dialog must open on the main frame.
        EXPECT_EQ(parent, frame_.get());
        return IDOK;
      });
      services_.RegisterDialog(IDD_IMPORT, [](QWidget*, int) { return IDOK; });
    }
    SetUiServices(&services_);
    frame_ = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame_->OnCreate());
    services_.SetMainWindow(frame_.get());
    InstallApplicationCommands(frame_.get(), &services_);
    // StartDrives runs last because it can open the drive dialog, which counts into driveDialogs_.
    frame_->StartDrives();
  }
  void TearDown() override {
    // The frame goes before the services it uses.
    frame_.reset();
    SetUiServices(nullptr);
  }
  bool Enabled(int id) { return frame_->Action(id)->isEnabled(); }

  QtUiServices services_;
  std::unique_ptr<CMainFrame> frame_;
  int driveDialogs_ = 0;
};

TEST_F(DriveMenuTest, DriveItemsWaitForDrivesAndTheirDialogs) {
  UseEmulatedDrives({});
  Start(true);
  EXPECT_EQ(driveDialogs_, 0);  // no drive: no drive dialog
  for (int id : {ID_IMPORT_TRACKS, ID_WRITE_DISC, ID_DUPLICATE_DISC, ID_DEFAULT_DRIVES}) EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(DriveMenuTest, UntestedDrivesOpenTheDriveDialogAndWakeTheItems) {
  UseEmulatedDrives({DiscFolder("a"), DiscFolder("b")});
  Start(true);
  // Untested drives open the dialog once at start.
  EXPECT_EQ(driveDialogs_, 1);
  EXPECT_TRUE(Enabled(ID_IMPORT_TRACKS));
  EXPECT_TRUE(Enabled(ID_DEFAULT_DRIVES));
  EXPECT_FALSE(Enabled(ID_WRITE_DISC));      // its dialog is not there yet
  EXPECT_FALSE(Enabled(ID_DUPLICATE_DISC));  // nor this one
  frame_->Action(ID_DEFAULT_DRIVES)->trigger();
  EXPECT_EQ(driveDialogs_, 2);
}

TEST_F(DriveMenuTest, SavedDrivesEmptyAListedDiscOnly) {
  UseEmulatedDrives({DiscFolder("a")});
  Start(true);
  CListCtrl_Column_Picker* songs = frame_->View()->MySongs();
  for (int mode : {kModeKaraokeFiles, kModeCdgTracks, kModeAudioFiles, kModeCdTracks}) {
    frame_->View()->MySongsPane().SetSourceMode(mode);
    songs->DeleteAllItems();
    songs->InsertItem(0, "listed");
    // Only in the two CD track modes does the saved drive choice empty the listed items.
    frame_->OnDefaultDrives();
    EXPECT_EQ(songs->GetItemCount(), mode == kModeCdgTracks || mode == kModeCdTracks ? 0 : 1) << mode;
  }
}

TEST_F(DriveMenuTest, WithoutTheDialogsTheItemsStayGrey) {
  UseEmulatedDrives({DiscFolder("a")});
  Start(false);
  for (int id : {ID_IMPORT_TRACKS, ID_WRITE_DISC, ID_DUPLICATE_DISC, ID_DEFAULT_DRIVES}) EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(DriveMenuTest, DeviceChangesRescanOnceTheDrivesAreFree) {
  const std::string a = DiscFolder("a"), b = DiscFolder("b");
  UseEmulatedDrives({a, b});
  Start(true);
  CDeviceManager* m = GetDeviceManager();
  ASSERT_EQ(m->GetDriveCount(), 2);
  const int before = driveDialogs_;

  // The first drive, the chosen one, is unplugged while a rip holds a drive: the rescan waits.
  std::optional<CDeviceManager::DriveUse> use(std::in_place, *m);
  UseEmulatedDrives({b});
  // While a DriveUse is held, the poll marks a rescan pending and keeps the old table and dialog
  // count.
  frame_->PollDrives();
  EXPECT_TRUE(frame_->RescanPending());
  EXPECT_EQ(m->GetDriveCount(), 2);
  EXPECT_EQ(driveDialogs_, before);
  // Releasing the use lets the next poll rescan: one drive remains, and the dialog opens again.
  use.reset();
  frame_->PollDrives();
  EXPECT_FALSE(frame_->RescanPending());
  ASSERT_EQ(m->GetDriveCount(), 1);
  DriveRecord r;
  m->GetDrive(0, &r);
  EXPECT_STREQ(r.displayName, "vcd0 MELODANE EMULATED CD-RW 1.0");  // the folder b, now first
  EXPECT_EQ(driveDialogs_, before + 1);

  // A disc put into a drive: rescan; the dialog only while a drive still needs testing.
  GetSettings()->SetKnownDriveState("vcd0 MELODANE EMULATED CD-RW 1.0", 1);
  GetSettings()->SetDrivesNeedTesting(0);
  WriteTocOnlyDisc(b, {0}, 300);
  frame_->PollDrives();
  EXPECT_EQ(m->GetDriveCount(), 1);
  EXPECT_EQ(driveDialogs_, before + 1);
  // Another new drive: it needs testing, so the dialog opens.
  UseEmulatedDrives({b, a});
  frame_->PollDrives();
  EXPECT_EQ(m->GetDriveCount(), 2);
  EXPECT_EQ(driveDialogs_, before + 2);
}

}  // namespace
