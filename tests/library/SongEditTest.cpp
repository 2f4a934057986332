/*
 * Exercises songedit's deletion and renaming of My Songs rows against real files in a per-case
 * Songs folder. A ScriptedUiServices object answers each message box from a queue and records
 * every box it shows, so each test queues its answers in the order the questions come and then
 * checks the exact texts and types. The play list is a vector behind the PlayListPaths interface.
 * SetUp writes the file-name field order ("Artist", separator, "Title") to the profile, and
 * RenameSong builds new names from it. Tests check the returned row indexes, the files left on
 * disk and the play list entries left.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "library/SongEdit.h"
#include "library/SongFiles.h"
#include "platform/kma/KmaFile.h"
#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"
#include "tests/library/LibraryFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

// Registers a callback with testenv that deletes the Util object, resets the settings store and
// sets the profile key, the process-wide state these tests read and write.
testenv::Registrar resetProcessObjects([] {
  DeleteUtil();
  CSettingsStore::ResetForTests();
  platform::reg::SetProfileKey("Brelvane", "Melodane");
});

// Vector-backed play list. RemoveAt erases in place, so later rows move down by one. PathAt and
// RemoveAt do no bounds check, so a row must be in [0, Count()).
class FakePlayList : public songedit::PlayListPaths {
 public:
  int Count() const override { return static_cast<int>(paths.size()); }
  std::string PathAt(int row) const override { return paths[static_cast<size_t>(row)]; }
  void RemoveAt(int row) override { paths.erase(paths.begin() + row); }
  std::vector<std::string> paths;
};

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class SongEditTest : public ::testing::Test {
 protected:
  // Creates Songs/Sub/ so the subfolder cases have a real folder. It installs ui_ for every
  // songedit call, and TearDown clears it again so nothing points at the fixture's member
  // afterwards.
  void SetUp() override {
    songs_ = testenv::CaseDir() + "Songs/";
    ASSERT_TRUE(platform::fs::CreateFolders(songs_ + "Sub/"));
    SetUiServices(&ui_);
    // File names are "Artist - Title".
    EXPECT_TRUE(platform::reg::WriteProfileString("Default", "DFO Field 1", "Artist"));
    // Separator 2 after the artist gives the " - " in expected names such as "New Singer - New
    // Song.mp3". Separator 0 after the title ends the name there.
    EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "DFO Sep 1", 2));
    EXPECT_TRUE(platform::reg::WriteProfileString("Default", "DFO Field 2", "Title"));
    EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "DFO Sep 2", 0));
  }
  void TearDown() override { SetUiServices(nullptr); }
  // Uses EXPECT rather than ASSERT, so a file that could not be made fails the case but still
  // returns the full path.
  std::string Make(const std::string& name, size_t bytes = 10) {
    EXPECT_TRUE(libfixtures::MakeFile(songs_ + name, bytes));
    return songs_ + name;
  }
  bool Exists(const std::string& name) { return platform::fs::FileExists(songs_ + name); }
  // One song folder row of kind "Karaoke/Audio". The subs flag decides whether files in subfolders
  // count as inside it.
  std::vector<SongFoldersStruct> Folders(bool subs = false) { return {{songs_, "Karaoke/Audio", subs}}; }
  // Row fields in order: duration, title, artist, full path.
  MySongsRow Row(const std::string& name, const std::string& title = "T", const std::string& artist = "A") {
    return {"01:00", title, artist, songs_ + name};
  }

  ScriptedUiServices ui_;
  FakePlayList playList_;
  std::string songs_;
};

// Song.cdg stays because Song.wav still has the stem "Song". SOLO.CDG goes with Solo.mp3 although
// its name differs in case. One answer is enough here: with an empty play list and no .kmh files,
// only the "Are you sure?" box is shown.
TEST_F(SongEditTest, DeleteKeepsACdgThatAnotherAudioFileOfTheStemStillUses) {
  Make("Song.mp3");
  Make("Song.wav");
  Make("Song.cdg");
  Make("Solo.mp3");
  Make("SOLO.CDG");
  ui_.QueueMessageBoxAnswer(IDYES);  // "Are you sure?"
  // The second argument holds the indexes of the selected rows. The result lists the indexes of
  // the rows whose files were actually deleted.
  auto deleted = songedit::DeleteSongs({Row("Song.mp3"), Row("Solo.mp3")}, {0, 1}, playList_, Folders());
  EXPECT_EQ(deleted, (std::vector<int>{0, 1}));
  EXPECT_FALSE(Exists("Song.mp3"));
  EXPECT_TRUE(Exists("Song.wav"));
  EXPECT_TRUE(Exists("Song.cdg"));
  EXPECT_FALSE(Exists("Solo.mp3"));
  EXPECT_FALSE(Exists("SOLO.CDG"));  // its last audio file is gone, whatever the case of its name
}

// Answering no to the first question stops everything: the result is empty, the file stays and no
// further box appears.
TEST_F(SongEditTest, TheFirstQuestionNamesWhatIsDeleted) {
  const std::string one = Make("ABBA - Waterloo.mp3");
  ui_.QueueMessageBoxAnswer(IDNO);
  EXPECT_TRUE(songedit::DeleteSongs({Row("ABBA - Waterloo.mp3", "Waterloo", "ABBA")}, {0}, playList_, Folders()).empty());
  EXPECT_TRUE(Exists("ABBA - Waterloo.mp3"));
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  // For one song, the box names its title and artist and ends with the full path. It is a plain
  // yes/no box.
  EXPECT_EQ(ui_.Boxes()[0].text, "Are you sure?\n\nThe song \"Waterloo\" by ABBA will be deleted from your disk:\n" + one);
  EXPECT_EQ(ui_.Boxes()[0].type, static_cast<unsigned>(MB_YESNO));

  // Many songs: the first ten by name, the rest counted.
  std::vector<MySongsRow> rows;
  std::vector<int> selected;
  // Twelve selected rows: the text lists the first ten as title, artist and file name, then counts
  // the other two.
  for (int i = 0; i < 12; ++i) {
    rows.push_back(Row("s" + std::to_string(i) + ".mp3", "Song " + std::to_string(i), "Band"));
    selected.push_back(i);
  }
  ui_.Clear();
  ui_.QueueMessageBoxAnswer(IDNO);
  songedit::DeleteSongs(rows, selected, playList_, Folders());
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  const std::string text = ui_.Boxes()[0].text;
  // rfind with position 0 checks a prefix, so the list must open with the count and the first row.
  EXPECT_EQ(text.rfind("Are you sure?\n\nThese 12 songs will be deleted from your disk:\n\"Song 0\" by Band (s0.mp3)\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("\"Song 9\" by Band (s9.mp3)\n... and 2 more"), std::string::npos) << text;
  // "Song 10" must not appear, which shows that the eleventh and twelfth rows are only counted.
  EXPECT_EQ(text.find("Song 10"), std::string::npos) << text;
}

TEST_F(SongEditTest, DeleteAsksThePlayListQuestionForEachEntryAndTheTrellingQuestion) {
  const std::string mp3 = Make("Duo.mp3");
  Make("Duo.mp3.kmh");
  playList_.paths = {mp3, songs_ + "other.mp3", mp3};
  ui_.QueueMessageBoxAnswer(IDYES);  // sure
  ui_.QueueMessageBoxAnswer(IDYES);  // first Play List entry
  ui_.QueueMessageBoxAnswer(IDYES);  // second one
  ui_.QueueMessageBoxAnswer(IDYES);  // the Trelling question (a .kmh companion)
  auto deleted = songedit::DeleteSongs({Row("Duo.mp3")}, {0}, playList_, Folders());
  EXPECT_EQ(deleted, std::vector<int>{0});
  // Both matching entries are removed and the unrelated one is kept.
  EXPECT_EQ(playList_.paths, std::vector<std::string>{songs_ + "other.mp3"});
  EXPECT_FALSE(Exists("Duo.mp3"));
  // Deleting the audio file also deletes its .kmh companion.
  EXPECT_FALSE(Exists("Duo.mp3.kmh"));
  auto boxes = ui_.Boxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[1].text.rfind("The Play List currently contains the song you selected.\n", 0), 0u);
  EXPECT_EQ(boxes[1].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(boxes[3].text.rfind("You have requested to delete a Trelling song.\n", 0), 0u);
}

// A no to a per-song question keeps only that song: nothing is deleted, the result is empty and
// the play list keeps b.mp3. The box after "Are you sure?" is the Trelling one.
TEST_F(SongEditTest, AnswersOfNoKeepTheFileAndItsRow) {
  Make("a.kma", 300);
  const std::string b = Make("b.mp3");
  playList_.paths = {b};
  ui_.QueueMessageBoxAnswer(IDYES);  // sure
  ui_.QueueMessageBoxAnswer(IDNO);   // Trelling question for a.kma
  ui_.QueueMessageBoxAnswer(IDNO);   // Play List question for b.mp3
  auto deleted = songedit::DeleteSongs({Row("a.kma"), Row("b.mp3")}, {0, 1}, playList_, Folders());
  EXPECT_TRUE(deleted.empty());
  EXPECT_TRUE(Exists("a.kma"));
  EXPECT_TRUE(Exists("b.mp3"));
  EXPECT_EQ(playList_.paths.size(), 1u);
  EXPECT_NE(ui_.Boxes()[1].text.find("some Trelling songs"), std::string::npos);
}

// Each path lies outside the scanned folders: a sibling folder, a ".." escape from the song
// folder, a subfolder while subs is false, and a relative path. Both DeleteSongs and RenameSong
// must refuse it.
TEST_F(SongEditTest, PathsOutsideTheSongFoldersAreRefused) {
  const std::string outsideFolder = testenv::CaseDir() + "Elsewhere/";
  ASSERT_TRUE(platform::fs::CreateFolders(outsideFolder));
  ASSERT_TRUE(libfixtures::MakeFile(outsideFolder + "x.mp3", 10));
  Make("Sub/deep.mp3");
  struct Case {
    std::string path;
    bool subs;
  };
  const Case cases[] = {
      {outsideFolder + "x.mp3", true},
      {songs_ + "../Elsewhere/x.mp3", true},
      {songs_ + "Sub/deep.mp3", false},  // a subfolder that is not scanned
      {"relative/x.mp3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ui_.Clear();
    ui_.QueueMessageBoxAnswer(IDYES);
    MySongsRow row{"", "T", "A", c.path};
    EXPECT_TRUE(songedit::DeleteSongs({row}, {0}, playList_, Folders(c.subs)).empty());
    // Two boxes: the confirmation, then the refusal naming the song folders.
    ASSERT_EQ(ui_.Boxes().size(), 2u);
    EXPECT_NE(ui_.Boxes()[1].text.find("not in one of your song folders"), std::string::npos);
    EXPECT_FALSE(songedit::RenameSong(row, "New", "Name", Folders(c.subs)).error.empty());
  }
  EXPECT_TRUE(platform::fs::FileExists(outsideFolder + "x.mp3"));
  EXPECT_TRUE(Exists("Sub/deep.mp3"));
  // The same deep path is accepted once subs is true, so the earlier refusal came from the subs
  // flag alone.
  EXPECT_TRUE(songedit::InSongFolders(songs_ + "Sub/deep.mp3", Folders(true)));
}

// The confirmation box is answered yes. The unlink fails on the folder, so the row index is not
// returned and an error box (OK button, error icon) begins with the fixed prefix.
TEST_F(SongEditTest, AFailedDeleteKeepsTheRowAndSaysWhy) {
  // A folder as the "song" cannot be unlinked: the failure path without needing another user.
  ASSERT_TRUE(platform::fs::CreateFolders(songs_ + "dir.mp3/"));
  ui_.QueueMessageBoxAnswer(IDYES);
  MySongsRow row{"", "T", "A", songs_ + "dir.mp3"};
  EXPECT_TRUE(songedit::DeleteSongs({row}, {0}, playList_, Folders()).empty());
  ASSERT_EQ(ui_.Boxes().size(), 2u);
  EXPECT_EQ(ui_.Boxes()[1].text.rfind("The song could not be deleted:\n", 0), 0u);
  EXPECT_EQ(ui_.Boxes()[1].type, MB_OK | MB_ICONERROR);
}

// The new name follows the profile's field order, artist then title. The .cdg with the old stem
// moves with the audio file.
TEST_F(SongEditTest, RenameMovesTheFileAndItsCdg) {
  Make("Old Singer - Old Song.mp3", 20);
  Make("Old Singer - Old Song.cdg", 30);
  auto r = songedit::RenameSong(Row("Old Singer - Old Song.mp3", "Old Song", "Old Singer"), "New Song",
                                "New Singer", Folders());
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.row.path, songs_ + "New Singer - New Song.mp3");
  EXPECT_EQ(r.row.title, "New Song");
  EXPECT_EQ(r.row.artist, "New Singer");
  EXPECT_TRUE(Exists("New Singer - New Song.mp3"));
  EXPECT_TRUE(Exists("New Singer - New Song.cdg"));
  EXPECT_FALSE(Exists("Old Singer - Old Song.mp3"));
  EXPECT_FALSE(Exists("Old Singer - Old Song.cdg"));
}

// "B" would give "B - T.mp3", which clashes with "B - T.MP3" when case is ignored. "D" would move
// A - T.cdg onto D - T.cdg. Both are refused with the same text and the row comes back unchanged.
TEST_F(SongEditTest, RenameRefusesTakenNamesAndAllowsACaseOnlyChange) {
  Make("A - T.mp3");
  Make("A - T.cdg");
  Make("B - T.MP3");     // taken, in another case
  Make("C - T.wav");
  Make("D - T.cdg");     // graphics of another song
  struct Case {
    std::string artist;
    std::string error;
  } cases[] = {
      {"B", "A file already exists with this filename."},
      {"D", "A file already exists with this filename."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.artist);
    auto r = songedit::RenameSong(Row("A - T.mp3"), "T", c.artist, Folders());
    EXPECT_EQ(r.error, c.error);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.row, Row("A - T.mp3"));
  }
  // B - T.MP3 still has its 10 bytes, so the refused rename did not overwrite it.
  EXPECT_EQ(Read(songs_ + "B - T.MP3").size(), 10u);
  EXPECT_TRUE(Exists("A - T.mp3"));
  EXPECT_TRUE(Exists("A - T.cdg"));

  // "a" changes only the case of the artist. The only name that matches is the song's own, so the
  // rename is allowed.
  auto r = songedit::RenameSong(Row("A - T.mp3"), "T", "a", Folders());
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_TRUE(Exists("a - T.mp3"));
  // Six entries remain after a rename that only changes case: Sub/ plus the five songs. No file
  // was lost or replaced.
  EXPECT_EQ(platform::fs::ListFolder(songs_).size(), 6u);  // Sub/ and five songs: nothing replaced
  EXPECT_TRUE(Exists("a - T.cdg"));
  EXPECT_FALSE(Exists("A - T.mp3"));
}

// Slashes and the \x01 byte are dropped from the texts while the dots stay, so "../../escape\x01"
// becomes "....escape". The result stays in songs_.
TEST_F(SongEditTest, RenameNeverLetsANameLeaveTheFolder) {
  Make("A - T.mp3");
  auto r = songedit::RenameSong(Row("A - T.mp3"), "../../escape\x01", "..", Folders());
  EXPECT_TRUE(r.error.empty()) << r.error;
  ASSERT_TRUE(r.changed);
  EXPECT_EQ(songfiles::FolderOf(r.row.path), songs_);
  EXPECT_EQ(songfiles::NameOf(r.row.path), ".. - ....escape.mp3");
  EXPECT_TRUE(platform::fs::FileExists(r.row.path));

  // With the artist alone in the field order, an artist of nothing but a slash names no file.
  EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "DFO Sep 1", 0));
  MySongsRow now = r.row;
  r = songedit::RenameSong(now, "T", "/", Folders());
  EXPECT_EQ(r.error, "Filename will be empty. Action rejected.");
  EXPECT_TRUE(platform::fs::FileExists(now.path));
}

// The .cdg also serves A - T.wav, so it keeps its old stem and the renamed mp3 gets none.
TEST_F(SongEditTest, RenameLeavesACdgSharedWithAnotherAudioFile) {
  Make("A - T.mp3");
  Make("A - T.wav");
  Make("A - T.cdg");
  auto r = songedit::RenameSong(Row("A - T.mp3"), "T", "Z", Folders());
  EXPECT_TRUE(r.changed) << r.error;
  EXPECT_TRUE(Exists("Z - T.mp3"));
  EXPECT_TRUE(Exists("A - T.cdg"));
  EXPECT_FALSE(Exists("Z - T.cdg"));
}

// The file was never created, so the rename fails and the error begins with the fixed prefix
// followed by the reason.
TEST_F(SongEditTest, AFailedRenameSaysWhy) {
  // The song is gone from disk since My Songs listed it.
  auto r = songedit::RenameSong(Row("A - T.mp3"), "T", "Z", Folders());
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(r.error.rfind("The song could not be renamed: ", 0), 0u) << r.error;
}

// A .kme rename rewrites the header in place and keeps the path. Only bytes 28 to 155 may change:
// two 64-byte fields, the artist at 28 and the title at 92.
TEST_F(SongEditTest, RenamingAKmeRewritesOnlyTheHeaderTexts) {
  ASSERT_TRUE(libfixtures::MakeKma(songs_ + "s.kme", "Old Artist", "Old Title", "03:10", 3, 500));
  const std::string before = Read(songs_ + "s.kme");
  // 70 characters, the last of them two bytes in UTF-8 but one in Windows-1252.
  const std::string longTitle = std::string(62, 't') + "\xC3\xA9\xE2\x82\xAC" + "zzzzzz";
  // The texts are given as UTF-8 and written as Windows-1252 bytes.
  auto r = songedit::RenameSong(Row("s.kme"), longTitle, "Bj\xC3\xB6rk \xE2\x82\xAC", Folders());
  ASSERT_TRUE(r.changed) << r.error;
  EXPECT_EQ(r.row.path, songs_ + "s.kme");
  const std::string after = Read(songs_ + "s.kme");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    // Every byte outside the two text fields must match the original, so the duration and the rest
    // of the file are untouched.
    if (i < 28 || i >= 156) {
      ASSERT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  // The artist converts to 7 bytes, and the other 57 bytes of the field are NUL.
  EXPECT_EQ(after.substr(28, 64), std::string("Bj\xF6rk \x80") + std::string(57, '\0'));
  // 63 bytes at most: the title is cut after the e-acute, with the euro sign left out.
  EXPECT_EQ(after.substr(92, 64), std::string(62, 't') + "\xE9" + std::string(1, '\0'));
  const auto h = kma::ReadHeader(songs_ + "s.kme");
  ASSERT_TRUE(h.has_value());
  // Reading the header back gives the UTF-8 artist that was passed in.
  EXPECT_EQ(h->artist, "Bj\xC3\xB6rk \xE2\x82\xAC");
}

// With a .kmh companion, the companion's header takes the new texts and the audio file keeps its
// path.
TEST_F(SongEditTest, RenamingASongWithAKmhCompanionWritesTheCompanion) {
  Make("A - T.mp3");
  ASSERT_TRUE(libfixtures::MakeKma(songs_ + "A - T.mp3.kmh", "A", "T", "01:00", 5));
  auto r = songedit::RenameSong(Row("A - T.mp3"), "New", "Artist", Folders());
  ASSERT_TRUE(r.changed) << r.error;
  EXPECT_EQ(r.row.path, songs_ + "A - T.mp3");
  const auto h = kma::ReadHeader(songs_ + "A - T.mp3.kmh");
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->title, "New");
  EXPECT_EQ(h->artist, "Artist");
}

// A 100-byte file has no complete header to rewrite. The rename reports an error, claims no change
// and leaves the file's size as it was.
TEST_F(SongEditTest, AHeaderThatCannotBeUpdatedChangesNothing) {
  Make("short.kma", 100);  // shorter than a header
  auto r = songedit::RenameSong(Row("short.kma"), "New", "Artist", Folders());
  EXPECT_FALSE(r.changed);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(Read(songs_ + "short.kma").size(), 100u);
}

// Cancel returns false and leaves the play list alone. OK returns true and removes the matching
// entry. Once the path is no longer in the list, it returns true without showing any box.
TEST_F(SongEditTest, RenameInThePlayListAsksAndRemovesTheSong) {
  const std::string path = Make("A - T.mp3");
  playList_.paths = {path, songs_ + "x.mp3"};
  ui_.QueueMessageBoxAnswer(IDCANCEL);
  EXPECT_FALSE(songedit::ConfirmRenameInPlayList(path, playList_));
  EXPECT_EQ(playList_.paths.size(), 2u);
  ui_.QueueMessageBoxAnswer(IDOK);
  EXPECT_TRUE(songedit::ConfirmRenameInPlayList(path, playList_));
  EXPECT_EQ(playList_.paths, std::vector<std::string>{songs_ + "x.mp3"});
  EXPECT_EQ(ui_.Boxes()[0].type, MB_OKCANCEL | MB_ICONINFORMATION);
  ui_.Clear();
  EXPECT_TRUE(songedit::ConfirmRenameInPlayList(path, playList_));
  EXPECT_TRUE(ui_.Boxes().empty());
}

}  // namespace
