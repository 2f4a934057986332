// What goes wrong is told to the user in the program's window, once and with its cause: a disk
// that takes no settings, a folder that takes no song list, no sound device, a page or browser
// that is not there, a drive test that learns nothing. And the program's own windows stay where
// the user can answer them.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/Fs.h"
#include "platform/registry/RegFormat.h"
#include "platform/registry/Registry.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "tests/e2e/RoadFixtures.h"
#include "tests/e2e/UiDriver.h"
#include "tests/e2e/WindowFixture.h"
#include "tests/fixtures/DiscFixtures.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/library/LibraryFixtures.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestEnv.h"

extern char** environ;

namespace {

using e2e::Program;
using e2e::Snapshot;
using e2e::Widget;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The words of the message boxes up now.
[[maybe_unused]] std::vector<std::string> BoxTexts(const Snapshot& s) {
  std::vector<std::string> out;
  for (const Widget* w : s.Windows()) {
    if (!w->Is("QMessageBox")) continue;
    std::string text;
    for (const Widget* label : s.All("QLabel", w)) text += label->text + "\n";
    out.push_back(text);
  }
  return out;
}

class NoticesTest : public e2e::WindowFixture {
 protected:
  // The emulated drive's name as the drive layer gives it.
  inline static const std::string kDrive = DriveName(0);

  // Waits for a box saying `words`, and closes it with its only button.
  void ExpectBox(const std::string& words, std::string* shown = nullptr) {
    EXPECT_TRUE(program_->Answer(words, "OK", 15000, shown)) << "no box saying: " << words << "\n" << program_->Dump();
  }

  // The install values of the local machine, as an install writes them.
  void Install(const std::string& folder) {
    platform::reg::HiveData hive;
    platform::reg::KeyData& key = hive[platform::reg::FoldCase("Software\\Brelvane\\Melodane\\User")];
    key.path = "Software\\Brelvane\\Melodane\\User";
    key.values["installfolder"] = {"InstallFolder", platform::reg::Value::Str(folder)};
    const std::string file = platform::reg::HiveFilePath(platform::reg::Hive::LocalMachine);
    ASSERT_TRUE(platform::fs::CreateFolders(file.substr(0, file.rfind('/') + 1)));
    ASSERT_TRUE(songfix::WriteBytes(file, Bytes(platform::reg::FormatRegText(hive, "HKEY_LOCAL_MACHINE"))));
    platform::reg::ResetForTests();
  }

  // A desktop whose handler finds no program for anything: it fails as xdg-open does then.
  std::string NoBrowserPath() {
    const std::string bin = testenv::CaseDir() + "bin/";
    EXPECT_TRUE(platform::fs::CreateFolders(bin));
    EXPECT_TRUE(songfix::WriteBytes(bin + "xdg-open", Bytes("#!/bin/sh\necho 'xdg-open: no method available for opening' \"$1\" >&2\nexit 3\n")));
    ::chmod((bin + "xdg-open").c_str(), 0755);
    return "PATH=" + bin + ":" + std::getenv("PATH");
  }

  // An emulated drive holding a disc of this state ("blank", ...), named for the program.
  std::string EmulatedDrive(const std::string& state) {
    const std::string disc = testenv::CaseDir() + "disc/";
    EXPECT_TRUE(platform::fs::CreateFolders(disc));
    EXPECT_TRUE(songfix::WriteBytes(disc + "disc.txt", Bytes("melodane-virtual-disc 1\nstate " + state + "\nmedium cd-r\n")));
    return "MELODANE_EMULATED_DRIVES=" + disc;
  }

  // Another window manager in place of the first: one that keeps a box's owner right under it.
  void UseWindowManager(const std::vector<std::string>& argv) {
    std::string why;
    ASSERT_TRUE(wm_.Start(argv, &why)) << why;
  }
};

// A blank disc says nothing of the drive: the test tells what it needs, and the drive is not
// marked bad (which would leave no drive to choose for writing).
TEST_F(NoticesTest, ADriveTestOnABlankDiscAsksForACdgDiscAndDoesNotMarkTheDriveBad) {
  program_ = std::make_unique<Program>(std::vector<std::string>{EmulatedDrive("blank")});
  Snapshot last;
  // A drive never tested: the dialog comes up at start.
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return now.Window("CDefaultDrives"); }, 60000, &last))
      << Program::Describe(last);
  ASSERT_TRUE(program_->ClickNamed("test0", true, 10000, "CDefaultDrives"));
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) {
    const Widget* b = now.WindowOf("CBalloonHelp");
    return b && b->text == "Drive Test";
  }, 15000, &last)) << Program::Describe(last);
  const Widget* balloon = last.WindowOf("CBalloonHelp");
  EXPECT_NE(balloon->tip.find("blank"), std::string::npos) << balloon->tip;
  EXPECT_NE(balloon->tip.find("The test needs a disc with CD+G tracks"), std::string::npos) << balloon->tip;
  const Widget* dialog = last.Window("CDefaultDrives");
  ASSERT_TRUE(dialog);
  const auto rows = last.Rows(*last.Named("list", dialog));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].at(1), "Untested");
  // The drive stays untested in the settings too.
  program_.reset();
  platform::reg::ResetForTests();
  CSettingsStore::ResetForTests();
  platform::reg::SetProfileKey("Brelvane", "Melodane");
  int state = 5;
  for (const auto& row : rows)
    if (GetSettings()->GetKnownDriveState(row[0], state)) break;
  EXPECT_EQ(state, -1) << "the drive is known as untested";
  CSettingsStore::ResetForTests();
}

// The manual and the drive dialog's test procedure say where they were looked for when they are
// not there; the web pages say so when no browser could be started.
TEST_F(NoticesTest, PagesThatCannotBeShownSayWhy) {
  const std::string install = testenv::CaseDir() + "install/";
  ASSERT_TRUE(platform::fs::CreateFolders(install));
  ASSERT_NO_FATAL_FAILURE(Install(install));
  const std::string drive = EmulatedDrive("blank");
  Seed([](CSettingsStore& s) {
    s.SetReadDriveName(kDrive);
    s.SetWriteDriveName(kDrive);
    s.SetKnownDriveState(kDrive, 1);
  });
  ASSERT_NO_FATAL_FAILURE(Start(0, {NoBrowserPath(), drive}));
  ASSERT_TRUE(program_->ChooseMenu("Tools", "Default Drives..."));
  ASSERT_TRUE(program_->ClickNamed("manual", true, 10000, "CDefaultDrives"));
  std::string shown;
  ExpectBox("was not found. It was looked for here:", &shown);
  EXPECT_NE(shown.find(install + "Manual/test-drive.htm"), std::string::npos) << shown;
  EXPECT_NE(shown.find("drive test procedure"), std::string::npos) << shown;
  ASSERT_TRUE(program_->ClickNamed("cancel", true, 10000, "CDefaultDrives"));
  Snapshot last;
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return !now.Window("CDefaultDrives"); }, 10000, &last))
      << Program::Describe(last);

  ASSERT_TRUE(program_->ClickMenuBar("Manual"));
  ExpectBox("was not found. It was looked for here:", &shown);
  EXPECT_NE(shown.find(install + "Manual/melodman-frame.htm"), std::string::npos) << shown;

  ASSERT_TRUE(program_->ClickMenuBar("Buy Songs"));
  ExpectBox("No web browser could be started to open", &shown);
  EXPECT_NE(shown.find("https://"), std::string::npos) << shown;
  ASSERT_TRUE(program_->ChooseMenu("Help", "Online Support"));
  ExpectBox("No web browser could be started to open", &shown);
  EXPECT_NE(shown.find("support-frame.htm"), std::string::npos) << shown;
}

// A disk that takes no more settings: the program says so once, naming the file and the reason,
// and carries on.
TEST_F(NoticesTest, SettingsThatCannotBeSavedAreToldOnceWithTheFileAndTheReason) {
  const std::string hive = platform::reg::HiveFilePath(platform::reg::Hive::CurrentUser);
  testenv::SmallDisk disk(hive.substr(0, hive.rfind('/') + 1), 256 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  Seed([](CSettingsStore& s) { s.SetShowToolTips(1); });
  ASSERT_TRUE(platform::fs::FileExists(hive));
  ASSERT_TRUE(disk.Fill());
  // The box may come up while My Songs is still being gathered, which then waits for it.
  ASSERT_NO_FATAL_FAILURE(Launch());
  std::string shown;
  ExpectBox("could not save its settings to", &shown);
  EXPECT_NE(shown.find(hive), std::string::npos) << shown;
  EXPECT_NE(shown.find("No space left on device"), std::string::npos) << shown;
  ASSERT_NO_FATAL_FAILURE(WaitListed(0));
  // A change of the user's own after that is not told again.
  ASSERT_TRUE(program_->ChooseMenu("Help", "Show Tool Tips"));
  EXPECT_FALSE(program_->Answer("could not save its settings to", "OK", 3000)) << "told a second time";
  EXPECT_TRUE(program_->Look()) << "the program goes on";
}

// A song folder on a full disk takes no song list: the program says so once for the folder, and
// its songs are listed all the same.
TEST_F(NoticesTest, ASongListThatCannotBeSavedIsToldOnceAndTheSongsStillList) {
  testenv::SmallDisk disk(songs_, 256 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  ASSERT_TRUE(libfixtures::MakeKma(songs_ + "one.kma", "First Artist", "First Title", "01:11", 0, 1000));
  ASSERT_TRUE(libfixtures::MakeKma(songs_ + "two.kma", "Second Artist", "Second Title", "02:22", 0, 1000));
  ASSERT_TRUE(disk.Fill());
  ASSERT_NO_FATAL_FAILURE(Start(2));
  std::string shown;
  ExpectBox("The song list of the folder", &shown);
  EXPECT_NE(shown.find(songs_), std::string::npos) << shown;
  EXPECT_NE(shown.find("Melodane-Karaoke-List.txt"), std::string::npos) << shown;
  EXPECT_NE(shown.find("No space left on device"), std::string::npos) << shown;
  auto s = program_->Look();
  ASSERT_TRUE(s);
  const auto rows = s->Rows(*s->Named(kMySongs));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at(1), "First Title");
  EXPECT_EQ(rows[1].at(0), "02:22");
  // Listed again by Refresh: the folder is not told of a second time.
  ASSERT_TRUE(program_->ClickNamed(Ctl(IDC_REFRESH)));
  EXPECT_FALSE(program_->Answer("The song list of the folder", "OK", 5000)) << "told a second time";
  s = program_->Look();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Rows(*s->Named(kMySongs)).size(), 2u);
}

// Without a sound device no song can be heard, and every kind of song says so in the same words,
// naming the device: none names a file the user never saw.
TEST_F(NoticesTest, WithoutASoundDeviceEverySongNamesTheDevice) {
  std::vector<road::Song> karaoke;
  for (const road::Song& song : road::MakeSongFolder(songs_, 3.0))
    if (song.karaoke) karaoke.push_back(song);
  ASSERT_FALSE(karaoke.empty());
  ASSERT_NO_FATAL_FAILURE(Start(karaoke.size(), {"SDL_AUDIODRIVER=no-such-driver"}));
  std::string first;
  for (const road::Song& song : karaoke) {
    SCOPED_TRACE(song.type);
    auto s = program_->Look();
    ASSERT_TRUE(s);
    const Widget* list = s->Named(kMySongs);
    const auto rows = s->Rows(*list);
    int row = -1;
    for (size_t r = 0; r < rows.size(); ++r)
      if (rows[r].size() > 1 && rows[r][1].find(song.title) != std::string::npos) row = static_cast<int>(r);
    ASSERT_GE(row, 0) << song.title << " is not listed";
    program_->Input().DoubleClick(s->Cell(*list, row, 1)->rect.Center());
    std::string shown;
    ASSERT_TRUE(program_->Answer("could not be opened", "OK", 20000, &shown)) << program_->Dump();
    EXPECT_NE(shown.find("An audio sound card is not installed in this computer.\nYou will not be able to hear the audio when you play Karaoke CDG or Audio CD files.\n\nThe sound device \"Default device\" could not be opened"),
              std::string::npos) << shown;
    EXPECT_EQ(shown.find("temp"), std::string::npos) << shown;
    if (first.empty()) first = shown;
    EXPECT_EQ(shown, first) << "the same words for every song";
    EXPECT_FALSE(program_->WaitFor([](const Snapshot& now) { return now.WindowOf("QMessageBox") != nullptr; }, 1500))
        << "a second box for the song";
  }
}

// The program's start empties its temporary folder, but what another running process of the
// program unpacked there (this test runs from the program's folder, as play-probe does) stays.
TEST_F(NoticesTest, StartingKeepsWhatAnotherRunningProcessOfTheProgramUnpacked) {
  const std::string temp = platform::fs::PrivateTempFolder() + "DADUDI86/";
  ASSERT_TRUE(platform::fs::CreateFolders(temp));
  const std::string inUse = temp + "temp-" + std::to_string(::getpid()) + "-1.mp3";
  const std::string leftOver = temp + "temp-1-1.mp3";
  for (const std::string& f : {inUse, leftOver}) ASSERT_TRUE(songfix::WriteBytes(f, Bytes("x")));
  ASSERT_NO_FATAL_FAILURE(Start(0));
  EXPECT_TRUE(platform::fs::FileExists(inUse)) << "the running process lost its song";
  EXPECT_FALSE(platform::fs::FileExists(leftOver));
}

// A row dragged within the Play List shows the program's own drawn cursor, as songs dragged from
// My Songs do.
TEST_F(NoticesTest, ARowDraggedInThePlayListShowsTheProgramsOwnCursor) {
  ASSERT_TRUE(libfixtures::MakeKma(songs_ + "one.kma", "First Artist", "First Title", "01:11", 0, 1000));
  ASSERT_TRUE(libfixtures::MakeKma(songs_ + "two.kma", "Second Artist", "Second Title", "02:22", 0, 1000));
  ASSERT_NO_FATAL_FAILURE(Start(2));
  auto s = program_->Look();
  ASSERT_TRUE(s);
  const Widget* mySongs = s->Named(kMySongs);
  program_->Input().Click(s->Cell(*mySongs, 0, 1)->rect.Center());
  program_->Input().ClickWith(s->Cell(*mySongs, 1, 1)->rect.Center(), {"Shift_L"});
  ASSERT_TRUE(program_->ClickNamed(kAdd));
  Snapshot last;
  ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return now.Rows(*now.Named(kPlayList)).size() == 2; }, 10000,
                                &last)) << Program::Describe(last);
  const e2e::Rect from = last.Cell(*last.Named(kPlayList), 0, 3)->rect;
  const e2e::Rect to = last.Cell(*last.Named(kPlayList), 1, 3)->rect;
  program_->Input().MoveTo(from.Center());
  program_->Input().Press();
  for (int step = 1; step <= 4; ++step)
    program_->Input().MoveTo({from.Center().x, from.Center().y + (to.Center().y - from.Center().y) * step / 4});
  EXPECT_TRUE(program_->WaitFor([](const Snapshot& now) { return now.pointer.shape == 24; }, 5000, &last))
      << "the cursor while the row is dragged: shape " << last.pointer.shape;
  program_->Input().Release();
  EXPECT_TRUE(program_->WaitFor([](const Snapshot& now) { return now.pointer.shape != 24; }, 5000, &last))
      << "the cursor after the drop: shape " << last.pointer.shape;
}

// A KMA title holding a TAB shows the same at every start, and in the Play List as in My Songs.
TEST_F(NoticesTest, AKmaTitleWithATabShowsTheSameAtEveryStart) {
  ASSERT_TRUE(libfixtures::MakeKma(songs_ + "tab.kma", "Tab Artist", "Tab\tTitle", "01:11", 0, 1000));
  std::string firstTitle;
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    ASSERT_NO_FATAL_FAILURE(Start(1));
    auto s = program_->Look();
    ASSERT_TRUE(s);
    const Widget* mySongs = s->Named(kMySongs);
    const std::string title = s->Rows(*mySongs).at(0).at(1);
    EXPECT_EQ(title, "Tab Title");
    if (start == 1) firstTitle = title;
    EXPECT_EQ(title, firstTitle);
    program_->Input().Click(s->Cell(*mySongs, 0, 1)->rect.Center());
    ASSERT_TRUE(program_->ClickNamed(kAdd));
    Snapshot last;
    EXPECT_TRUE(program_->WaitFor([&](const Snapshot& now) {
      const auto rows = now.Rows(*now.Named(kPlayList));
      return rows.size() == 1 && rows[0].at(3) == title;
    }, 10000, &last)) << Program::Describe(last);
    program_.reset();
  }
}

// While a box of the Import or the Write Disc window is up, that window stays above the main
// window, under either window manager: the box belongs to the window it was asked from.
TEST_F(NoticesTest, WhileABoxIsUpTheImportAndWriteDiscWindowsStayAboveTheMainWindow) {
  // Two short songs for the write list, and a disc of one track to import.
  for (const char* name : {"One - First", "Two - Second"}) {
    ASSERT_TRUE(songfix::WriteBytes(songs_ + name + ".wav", fixtures::pcm::PcmWav(std::vector<uint8_t>(176400, 0x10))));
    ASSERT_TRUE(songfix::WriteBytes(songs_ + name + ".cdg", std::vector<uint8_t>(7200, 0)));
  }
  const std::string disc = testenv::CaseDir() + "disc/";
  discfix::FixtureDisc d;
  discfix::FixtureTrack t;
  t.audio.assign(2352 * 150, 0x11);
  d.tracks.push_back(t);
  ASSERT_TRUE(discfix::WriteFixtureDisc(disc, d));
  Seed([](CSettingsStore& s) {
    s.SetReadDriveName(kDrive);
    s.SetWriteDriveName(kDrive);
    s.SetKnownDriveState(kDrive, 1);
  });
  // Waits for the box, then checks the window stays above the main window, also after a click on
  // the main window as a waiting user makes; the box is then answered.
  auto expectAboveWhileTheBoxIsUp = [&](const std::string& window, const std::string& words, const std::string& button) {
    SCOPED_TRACE(window);
    Snapshot last;
    ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return now.WindowOf("QMessageBox"); }, 10000, &last))
        << Program::Describe(last);
    const std::string mine = last.WindowOf(window)->extra, main = last.Window("MainFrame")->extra;
    auto above = [&] { return testenv::Run({MELODANE_XWIN, "above", mine, main}, nullptr, 10000) == 0; };
    EXPECT_TRUE(testenv::WaitUntil(above, 3000, 50)) << "the window went below the main window";
    program_->Input().Click(last.Named(kMySongs)->rect.Center());
    EXPECT_FALSE(testenv::WaitUntil([&] { return !above(); }, 1500, 50)) << "the main window came to the front";
    ASSERT_TRUE(program_->Answer(words, button)) << program_->Dump();
  };
  for (const char* manager : {"twm", "openbox"}) {
    SCOPED_TRACE(manager);
    if (std::string(manager) == "openbox")
      ASSERT_NO_FATAL_FAILURE(UseWindowManager({"openbox", "--sm-disable", "--config-file", "/dev/null"}));
    ASSERT_NO_FATAL_FAILURE(Start(2, {"MELODANE_EMULATED_DRIVES=" + disc}));

    // Import: a disc without a DiscID asks before it imports.
    Snapshot last;
    ASSERT_TRUE(program_->ImportAllTracks(1, &last)) << Program::Describe(last);
    ASSERT_NO_FATAL_FAILURE(expectAboveWhileTheBoxIsUp("CTabImport", "The current DiscID setting", "Cancel"));
    program_->Input().Key("Escape");
    ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return !now.WindowOf("CTabImport"); }, 10000, &last))
        << Program::Describe(last);

    // Write Disc: deleting two songs of the list asks first.
    auto s = program_->Look();
    ASSERT_TRUE(s);
    const Widget* mySongs = s->Named(kMySongs);
    program_->Input().Click(s->Cell(*mySongs, 0, 1)->rect.Center());
    program_->Input().ClickWith(s->Cell(*mySongs, 1, 1)->rect.Center(), {"Shift_L"});
    ASSERT_TRUE(program_->ClickNamed(kAdd));
    ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return now.Rows(*now.Named(kPlayList)).size() == 2; }, 10000,
                                  &last)) << Program::Describe(last);
    program_->Input().Click(last.Cell(*last.Named(kPlayList), 0, 3)->rect.Center());
    program_->Input().ClickWith(last.Cell(*last.Named(kPlayList), 1, 3)->rect.Center(), {"Shift_L"});
    ASSERT_TRUE(program_->ClickNamed(Ctl(IDC_ADD_TO_WRITE_LIST)));
    ASSERT_TRUE(program_->ClickMenuBar("Write Disc"));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(program_->Answer("is less than 20 seconds in duration", "Yes")) << program_->Dump();
    ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) {
      const Widget* w = now.WindowOf("CWriteDiscDialog");
      return w && now.Rows(*now.Named("1392", w)).size() == 2;
    }, 10000, &last)) << Program::Describe(last);
    const Widget* dialog = last.WindowOf("CWriteDiscDialog");
    const Widget* songs = last.Named("1392", dialog);
    program_->Input().Click(last.Cell(*songs, 0, 1)->rect.Center());
    program_->Input().ClickWith(last.Cell(*songs, 1, 1)->rect.Center(), {"Shift_L"});
    const Widget* remove = last.Named(std::to_string(IDC_WRITE_DELETE), dialog);
    ASSERT_TRUE(remove) << Program::Describe(last);
    program_->Input().Click(remove->rect.Center());
    ASSERT_NO_FATAL_FAILURE(expectAboveWhileTheBoxIsUp("CWriteDiscDialog", "You have selected multiple tracks", "No"));
    program_.reset();
  }
}

}  // namespace
