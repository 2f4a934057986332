/*
 * Checks CSettingsStore against the profile: how song folder text is parsed and saved, how the
 * default folder index stays in range, how the known drive list and its testing flag load, colour
 * rules, values with special load or save rules, round trips, locale independence, window
 * placement and reads from another thread. Reload stands for a new run of the program: the current
 * store saves and ends, the holder forgets it, and GetSettings makes a new one from the profile.
 * Each case starts from the shared reset that clears the store.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <thread>

#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "shell/SettingsStore.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

using platform::reg::GetProfileInt;
using platform::reg::GetProfileString;
using platform::reg::WriteProfileInt;
using platform::reg::WriteProfileString;

// Loads a store from what the profile holds now, as a new run of the program does.
CSettingsStore* Reload() {
  // Saving before the reset puts this case's changes in the profile the new store is read from.
  CSettingsStore::SaveAndDelete();
  CSettingsStore::ResetForTests();
  return GetSettings();
}

// With no music folder there is no song folder; once one is set, ChooseSongFolders makes a single
// entry music+"Songs/" with subfolder "Karaoke/Audio", creates that folder, and saves it as one
// "path|sub|No" line followed by the index line "0".
TEST(SettingsStore, FreshProfileGetsOneSongFolderUnderTheMusicFolder) {
  CSettingsStore* s = GetSettings();
  EXPECT_TRUE(s->GetSongFolders().empty()) << "no music folder known yet";
  std::string music = testenv::CaseDir() + "music/";
  s->SetMusicFolder(music);
  EXPECT_TRUE(s->ChooseSongFolders(false));
  auto folders = s->GetSongFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0], (SongFoldersStruct{music + "Songs/", "Karaoke/Audio", false}));
  EXPECT_EQ(s->GetDefaultSongFolderIndex(), 0);
  EXPECT_EQ(s->GetDefaultSongFolder(), music + "Songs/");
  EXPECT_TRUE(platform::fs::FolderExists(music + "Songs/"));

  CSettingsStore::SaveAndDelete();
  EXPECT_EQ(GetProfileString("Default", "SaveToFolder", ""), music + "Songs/|Karaoke/Audio|No\n0\n");
}

// Each line is path|subfolder|flag with the flag read without regard to case and CRLF accepted;
// the last line is the default index. A bare path gets the subfolder "Karaoke/Audio". Traced:
// index 5 with two folders gives 1, the last; -3 gives 0.
TEST(SettingsStore, SongFolderTextParsing) {
  struct Case {
    std::string text;
    std::vector<SongFoldersStruct> folders;
    int index;
  };
  const std::vector<Case> cases = {
      {"/songs/karaoke/", {{"/songs/karaoke/", "Karaoke/Audio", false}}, 0},
      {"/a/|Karaoke|Yes\n/b/|Audio|no\n5\n", {{"/a/", "Karaoke", true}, {"/b/", "Audio", false}}, 1},
      {"/a/|Karaoke|YES\r\n/b/|Audio|No\r\n1\r\n", {{"/a/", "Karaoke", true}, {"/b/", "Audio", false}}, 1},
      {"/a/|Karaoke|No\n/b/|Audio|No\n-3\n", {{"/a/", "Karaoke", false}, {"/b/", "Audio", false}}, 0},
      {"/a/|Karaoke|No\n", {{"/a/", "Karaoke", false}}, 0},
      {"/a/|Karaoke|No\n1", {{"/a/", "Karaoke", false}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CSettingsStore* s = GetSettings();
    s->ParseSongFolders(c.text);
    EXPECT_EQ(s->GetSongFolders(), c.folders);
    EXPECT_EQ(s->GetDefaultSongFolderIndex(), c.index);
  }
}

// One folder under a program folder, Windows or Unix style, drops the whole text, leaving only the
// default music+"Songs/" entry.
TEST(SettingsStore, SongFolderTextUnderProgramFilesIsDiscarded) {
  CSettingsStore* s = GetSettings();
  std::string music = testenv::CaseDir() + "music/";
  s->SetMusicFolder(music);
  for (const std::string& text : {std::string("/songs/|Karaoke|No\nC:\\Program Files\\x\\|Audio|No\n0\n"),
                                 std::string("/usr/share/songs/|Karaoke|No\n0\n")}) {
    s->ParseSongFolders(text);
    auto folders = s->GetSongFolders();
    ASSERT_EQ(folders.size(), 1u) << text;
    EXPECT_EQ(folders[0].path, music + "Songs/") << "the whole text is dropped for the default";
  }
}

// With two folders, indexes 2 and -1 are ignored and 1 stays; shrinking the list to one entry
// pulls the index to 0.
TEST(SettingsStore, DefaultFolderIndexStaysWithinTheList) {
  CSettingsStore* s = GetSettings();
  EXPECT_EQ(s->GetDefaultSongFolder(), "") << "defined for an empty list";
  s->SetSongFolders({{"/a/", "Karaoke", false}, {"/b/", "Audio", false}}, true);
  s->SetDefaultSongFolderIndex(1);
  s->SetDefaultSongFolderIndex(2);
  s->SetDefaultSongFolderIndex(-1);
  EXPECT_EQ(s->GetDefaultSongFolderIndex(), 1);
  EXPECT_EQ(s->GetDefaultSongFolder(), "/b/");
  s->SetSongFolders({{"/c/", "Karaoke", false}}, true);
  EXPECT_EQ(s->GetDefaultSongFolderIndex(), 0) << "a shorter list pulls the index in";
  EXPECT_EQ(s->GetDefaultSongFolder(), "/c/");
  s->SetDefaultSongFolderPath("/d/", true);
  EXPECT_EQ(s->GetDefaultSongFolder(), "/d/");
}

// When the folders are not changed the loaded text is written back byte for byte, even though
// another setting changed; setting new folders rewrites it in the "path|sub|No" then index form. A
// record folder under /usr/lib loads as empty.
TEST(SettingsStore, SongFolderTextKeptWhenFoldersDidNotChange) {
  const std::string text = "/x/|Karaoke|Yes\n/y/|Audio|No\n1\n";
  EXPECT_TRUE(WriteProfileString("Default", "SaveToFolder", text));
  EXPECT_TRUE(WriteProfileString("Default", "CurRecordFolder", "/usr/lib/recorded/"));
  CSettingsStore* s = Reload();
  EXPECT_EQ(s->GetCurRecordFolder(), "") << "no user data under the program folders";
  s->SetOffset(3);
  CSettingsStore::SaveAndDelete();
  EXPECT_EQ(GetProfileString("Default", "SaveToFolder", ""), text);

  s = Reload();
  s->SetSongFolders({{"/z/", "Karaoke", false}}, true);
  CSettingsStore::SaveAndDelete();
  EXPECT_EQ(GetProfileString("Default", "SaveToFolder", ""), "/z/|Karaoke|No\n0\n");
}

// Drives are read from KnownDrive001 on and reading stops at the first missing name, so the gap
// case yields one drive. Testing is needed when no drive is known, when any state is -1, or when
// HiddenDrives is set, and loading removes HiddenDrives from the profile.
TEST(SettingsStore, KnownDrivesAndTheTestingFlag) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> profile;  // entries 1, 2, 3 (empty name: missing)
    std::string hidden;
    size_t expectedCount;
    int needTesting;
  };
  const std::vector<Case> cases = {
      {"none known", {}, "", 0, 1},
      {"all tested", {{"HL-DT-ST DVDRAM", 1}, {"TSST DVD", 0}}, "", 2, 0},
      {"one untested", {{"HL-DT-ST DVDRAM", 1}, {"TSST DVD", -1}}, "", 2, 1},
      {"gap ends the list", {{"HL-DT-ST DVDRAM", 1}, {"", 0}, {"Third", 1}}, "", 1, 0},
      {"hidden drives", {{"HL-DT-ST DVDRAM", 1}}, "E:", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)platform::reg::DeleteProfileValue("Default", "HiddenDrives");
    // An empty name in a case deletes that entry so the gap is real rather than a leftover from an
    // earlier case.
    for (int i = 1; i <= 3; ++i) {
      char n[32];
      std::snprintf(n, sizeof n, "KnownDrive%03d", i);
      bool present = i <= static_cast<int>(c.profile.size()) && !c.profile[i - 1].first.empty();
      if (present) {
        EXPECT_TRUE(WriteProfileString("Default", n, c.profile[i - 1].first));
        std::snprintf(n, sizeof n, "KnownDriveState%03d", i);
        EXPECT_TRUE(WriteProfileInt("Default", n, c.profile[i - 1].second));
      } else if (i <= static_cast<int>(c.profile.size())) {
        (void)platform::reg::DeleteProfileValue("Default", n);
      }
    }
    if (!c.hidden.empty()) EXPECT_TRUE(WriteProfileString("Default", "HiddenDrives", c.hidden));
    // A fresh store is made so it loads what was just written.
    CSettingsStore::ResetForTests();
    CSettingsStore* s = GetSettings();
    EXPECT_EQ(s->GetKnownDrives().size(), c.expectedCount);
    EXPECT_EQ(s->GetDrivesNeedTesting(), c.needTesting);
    EXPECT_EQ(GetProfileString("Default", "HiddenDrives", "gone"), "gone");
    // The names are cleared so a case listing fewer drives does not see names an earlier case
    // wrote.
    CSettingsStore::ResetForTests();
    // Start each case from an empty drive list.
    for (int i = 1; i <= 3; ++i) {
      char n[32];
      std::snprintf(n, sizeof n, "KnownDrive%03d", i);
      (void)platform::reg::DeleteProfileValue("Default", n);
    }
  }
}

// Setting a state adds a drive, in the order first seen; MarkDriveGood gives 1 and MarkDriveBad 0,
// but only for listed drives. For an unlisted name GetKnownDriveState returns false and leaves the
// out value as it was. Saved, Drive A is entry 001 and Drive B's state 0 is entry 002, with no
// third.
TEST(SettingsStore, KnownDriveStatesChangeOnlyForListedDrives) {
  CSettingsStore* s = GetSettings();
  s->SetKnownDriveState("Drive A", -1);
  s->SetKnownDriveState("Drive B", 1);
  s->SetKnownDriveState("Drive A", 0);
  s->MarkDriveGood("Drive A");
  s->MarkDriveBad("Drive B");
  s->MarkDriveGood("Not listed");
  int state = 5;
  EXPECT_FALSE(s->GetKnownDriveState("Not listed", state));
  EXPECT_EQ(state, 5);
  ASSERT_TRUE(s->GetKnownDriveState("Drive A", state));
  EXPECT_EQ(state, 1);
  ASSERT_TRUE(s->GetKnownDriveState("Drive B", state));
  EXPECT_EQ(state, 0);
  CSettingsStore::SaveAndDelete();
  EXPECT_EQ(GetProfileString("Default", "KnownDrive001", ""), "Drive A");
  EXPECT_EQ(GetProfileInt("Default", "KnownDriveState002", 9), 0);
  EXPECT_EQ(GetProfileString("Default", "KnownDrive003", "none"), "none");
}

// A background of 0 is kept as 0x010101, whether set or loaded, and is saved as 65793, which is
// 0x010101; the text colour is white on the dark backgrounds here and black on the light ones.
TEST(SettingsStore, BackgroundColourAndTextColour) {
  struct Case {
    COLORREF set, stored, text;
  };
  for (const Case& c : {Case{0, 0x010101, 0xFFFFFF}, Case{0xC0C0C0, 0xC0C0C0, 0},
                        Case{0x400000, 0x400000, 0xFFFFFF}, Case{0x00FFFF, 0x00FFFF, 0}}) {
    GetSettings()->SetBackgroundColor(c.set);
    EXPECT_EQ(GetSettings()->GetBackgroundColor(), c.stored);
    EXPECT_EQ(GetSettings()->GetTextColor(), c.text);
  }
  CSettingsStore::ResetForTests();
  EXPECT_TRUE(WriteProfileInt("Default", "BackgroundColor", 0));
  CSettingsStore* s = GetSettings();
  EXPECT_EQ(s->GetBackgroundColor(), 0x010101u);
  CSettingsStore::SaveAndDelete();
  EXPECT_EQ(GetProfileInt("Default", "BackgroundColor", 0), 65793);
}

// A stored AutoPlayDelay of 10 loads and saves as 0; SetPlayRetries does not reach the profile,
// which keeps 4; ReaderSpeed and WriterSpeed are written as 0 although this case never set them.
TEST(SettingsStore, SpecialLoadAndSaveRules) {
  EXPECT_TRUE(WriteProfileInt("Default", "AutoPlayDelay", 10));
  EXPECT_TRUE(WriteProfileInt("Default", "PlayRetries", 4));
  EXPECT_TRUE(WriteProfileInt("Default", "ImportRetries", 7));
  CSettingsStore* s = Reload();
  EXPECT_EQ(s->GetAutoPlayDelay(), 0);
  EXPECT_EQ(s->GetPlayRetries(), 4);
  EXPECT_EQ(s->GetImportRetries(), 7);
  s->SetPlayRetries(1);
  CSettingsStore::SaveAndDelete();
  EXPECT_EQ(GetProfileInt("Default", "AutoPlayDelay", -1), 0);
  EXPECT_EQ(GetProfileInt("Default", "PlayRetries", -1), 4) << "written only by the drive dialog";
  EXPECT_EQ(GetProfileInt("Default", "ReaderSpeed", -1), 0);
  EXPECT_EQ(GetProfileInt("Default", "WriterSpeed", -1), 0);
}

// A missing slash is added, an existing one is not doubled, and an empty folder stays empty.
TEST(SettingsStore, DupeDiscFolderEndsWithASlash) {
  CSettingsStore* s = GetSettings();
  // The duplication appends the image's file name to it.
  s->SetDupeDiscFolder("/media/images");
  EXPECT_EQ(s->GetDupeDiscFolder(), "/media/images/");
  s->SetDupeDiscFolder("/media/images/");
  EXPECT_EQ(s->GetDupeDiscFolder(), "/media/images/");
  s->SetDupeDiscFolder("");
  EXPECT_EQ(s->GetDupeDiscFolder(), "");
}

// Screen-dependent defaults such as the play window position come from the size given here, so it
// is set before the first GetSettings makes the store. The drive name's quotes and backslash
// survive the profile, and the float is written as "1.500000".
TEST(SettingsStore, EveryValueRoundTripsThroughTheProfile) {
  CSettingsStore::SetPrimaryScreenSize(1920, 1080);
  CSettingsStore* s = GetSettings();
  EXPECT_EQ(s->GetPlayWndLeftPos(), 1520);
  EXPECT_EQ(s->GetPlayWndBottomPos(), 1040);
  EXPECT_EQ(s->GetDiscMediaSpace(), 4798);
  EXPECT_EQ(s->GetDisplaySingerFontName(), "Arial");
  EXPECT_EQ(s->GetOutputMode(), 1);
  s->SetKaraokeAudioID(3);
  s->SetReadDriveName("HL-DT-ST \"BD\" \\ E:");
  s->SetDupeDiscFolder("/media/images/");
  s->SetCompressReleaseTime(44100);
  s->SetDisplayMicState(2);
  s->SetSoftwareBoost(1.5f);
  CSettingsStore::SaveAndDelete();
  CSettingsStore::ResetForTests();
  s = GetSettings();
  EXPECT_EQ(s->GetKaraokeAudioID(), 3);
  EXPECT_EQ(s->GetReadDriveName(), "HL-DT-ST \"BD\" \\ E:");
  EXPECT_EQ(s->GetDupeDiscFolder(), "/media/images/");
  EXPECT_EQ(s->GetCompressReleaseTime(), 44100);
  EXPECT_EQ(s->GetDisplayMicState(), 2);
  EXPECT_FLOAT_EQ(s->GetSoftwareBoost(), 1.5f);
  EXPECT_EQ(GetProfileString("Default", "SoftwareBoost", ""), "1.500000");
}

// Tries locales that write a decimal comma; in any of them "2.25" must still load and 0.75 save as
// "0.750000". The C locale is restored before the last check so a failure there does not leave
// later cases in the comma locale.
TEST(SettingsStore, FloatsIgnoreTheUserLocale) {
  const char* comma = nullptr;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "nl_NL.UTF-8"}) {
    if (std::setlocale(LC_ALL, name)) {
      comma = name;
      break;
    }
  }
  EXPECT_TRUE(WriteProfileString("Default", "SoftwareBoost", "2.25"));
  CSettingsStore* s = Reload();
  EXPECT_FLOAT_EQ(s->GetSoftwareBoost(), 2.25f);
  s->SetSoftwareBoost(0.75f);
  CSettingsStore::SaveAndDelete();
  EXPECT_EQ(GetProfileString("Default", "SoftwareBoost", ""), "0.750000");
  std::setlocale(LC_ALL, "C");
  EXPECT_NE(comma, nullptr) << "no locale with a decimal comma (scripts/install-deps makes de_DE.UTF-8); "
                               "checked in the C locale only";
}

// The separator appended is '/', only when missing, and nothing is added to an empty string.
TEST(SettingsStore, AddTrailingBackslashAndDupeFolder) {
  std::string p = "/media/cd";
  CSettingsStore::AddTrailingBackslash(p);
  EXPECT_EQ(p, "/media/cd/");
  CSettingsStore::AddTrailingBackslash(p);
  EXPECT_EQ(p, "/media/cd/");
  std::string empty;
  CSettingsStore::AddTrailingBackslash(empty);
  EXPECT_EQ(empty, "");
}

// With nothing saved, LoadWindowPlacement gives 153,25 sized 765 by 460 and returns true; once a
// placement is saved it returns false and the saved rectangle, and saving nullptr afterwards keeps
// it returning false.
TEST(SettingsStore, WindowPlacementDefaultsAndSave) {
  RECT r;
  EXPECT_TRUE(GetSettings()->LoadWindowPlacement(r));
  EXPECT_EQ(r, (RECT{153, 25, 153 + 765, 25 + 460}));
  WindowPlacementInfo info{false, RECT{10, 20, 910, 620}};
  GetSettings()->SaveWindowPlacement(&info);
  EXPECT_FALSE(GetSettings()->LoadWindowPlacement(r));
  EXPECT_EQ(r, (RECT{10, 20, 910, 620}));
  GetSettings()->SaveWindowPlacement(nullptr);
  EXPECT_FALSE(GetSettings()->LoadWindowPlacement(r));
}

// Each name set is long enough to need heap storage, so every set replaces the buffer; the reader
// checks every name it gets is empty or starts with 'D', as a torn read would not.
TEST(SettingsStore, WorkersReadWhileTheUiThreadWrites) {
  CSettingsStore* s = GetSettings();
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::thread reader([&] {
    while (!stop) {
      std::string name = s->GetReadDriveName();
      EXPECT_TRUE(name.empty() || name[0] == 'D') << name;
      s->GetSongFolders();
      ++reads;
    }
  });
  for (int i = 0; i < 20000; ++i) {
    s->SetReadDriveName("Drive with a long enough name to live on the heap " + std::to_string(i));
    s->SetSongFolders({{"/folder/number/" + std::to_string(i) + "/", "Karaoke", false}}, false);
  }
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
