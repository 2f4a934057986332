/*
 * Checks the functions that keep each song folder's per-mode list files in step when a song is
 * written, renamed or deleted, and the rule deciding whether a folder is listed in a mode. The
 * fixture makes a Songs folder holding an MP3 with a CDG and a lone WAV. It writes a mode 0 list
 * with only the pair and a mode 2 list with both songs. Row builds list rows with full paths under
 * that folder, and Lines reads a list back, recording a failure when the file cannot be read.
 */
#include <gtest/gtest.h>

#include "library/SongListSync.h"
#include "platform/fs/Fs.h"
#include "tests/library/LibraryFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

class SongListSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    songs_ = testenv::CaseDir() + "Songs/";
    ASSERT_TRUE(platform::fs::CreateFolders(songs_));
    // The folder lists in both modes: an MP3+G pair and a WAV of its own.
    for (const char* f : {"pair.mp3", "pair.cdg", "solo.wav"}) ASSERT_TRUE(libfixtures::MakeFile(songs_ + f, 10));
    // The mode 0 list holds only the MP3+G pair, while the mode 2 list holds the pair and the WAV.
    ASSERT_TRUE(songlist::Write(karaoke(), {Row("03:00", "Pair", "P", "pair.mp3")}));
    ASSERT_TRUE(songlist::Write(audio(), {Row("03:00", "Pair", "P", "pair.mp3"), Row("01:00", "Solo", "S", "solo.wav")}));
  }
  MySongsRow Row(const std::string& time, const std::string& title, const std::string& artist, const std::string& name) {
    return {time, title, artist, songs_ + name};
  }
  std::string karaoke() const { return songlist::FileName(songs_, 0); }
  std::string audio() const { return songlist::FileName(songs_, 2); }
  std::vector<MySongsRow> Lines(const std::string& file) {
    std::vector<MySongsRow> rows;
    EXPECT_TRUE(songlist::Read(file, rows)) << file;
    return rows;
  }
  std::string songs_;
};

TEST_F(SongListSyncTest, AWrittenSongJoinsTheListsOfTheModesThatListIt) {
  // A new MP3+G pair is a song of both modes; a WAV without graphics of the Audio mode only.
  for (const char* f : {"new.mp3", "new.cdg", "take.wav"}) ASSERT_TRUE(libfixtures::MakeFile(songs_ + f, 10));
  // New songs are appended after the existing lines. The MP3 with a CDG joins both lists, and the
  // WAV joins only the mode 2 list.
  songlistsync::SongWritten(Row("02:00", "New", "N", "new.mp3"));
  songlistsync::SongWritten(Row("00:30", "Take", "T", "take.wav"));
  EXPECT_EQ(Lines(karaoke()), (std::vector<MySongsRow>{Row("03:00", "Pair", "P", "pair.mp3"),
                                                       Row("02:00", "New", "N", "new.mp3")}));
  EXPECT_EQ(Lines(audio()), (std::vector<MySongsRow>{Row("03:00", "Pair", "P", "pair.mp3"),
                                                     Row("01:00", "Solo", "S", "solo.wav"),
                                                     Row("02:00", "New", "N", "new.mp3"),
                                                     Row("00:30", "Take", "T", "take.wav")}));

  // Written again under its name: still one line, with what the song is now.
  songlistsync::SongWritten(Row("00:45", "Take", "T", "take.wav"));
  std::vector<MySongsRow> rows = Lines(audio());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3], Row("00:45", "Take", "T", "take.wav"));

  // A folder without song lists gets none: its next gathering reads all of its songs.
  const std::string other = testenv::CaseDir() + "Other/";
  ASSERT_TRUE(platform::fs::CreateFolders(other));
  ASSERT_TRUE(libfixtures::MakeFile(other + "x.wav", 10));
  // Other has no list files, and writing a song there creates none. The folder still holds only
  // x.wav.
  songlistsync::SongWritten({"00:10", "X", "Y", other + "x.wav"});
  EXPECT_TRUE(platform::fs::ListFolder(other) == std::vector<std::string>{"x.wav"});
}

TEST_F(SongListSyncTest, ARenameAndADeleteReachBothLists) {
  // The new row's time is empty, so each list keeps the 03:00 it already had while the title,
  // artist and path change.
  songlistsync::SongRenamed(songs_ + "pair.mp3", Row("", "Duet", "Two", "Two - Duet.mp3"));
  // The time each list had stays.
  EXPECT_EQ(Lines(karaoke()), std::vector<MySongsRow>{Row("03:00", "Duet", "Two", "Two - Duet.mp3")});
  EXPECT_EQ(Lines(audio()), (std::vector<MySongsRow>{Row("03:00", "Duet", "Two", "Two - Duet.mp3"),
                                                     Row("01:00", "Solo", "S", "solo.wav")}));

  // A path that no list holds is ignored. The renamed song leaves both lists.
  songlistsync::SongsDeleted({songs_ + "Two - Duet.mp3", songs_ + "never listed.mp3"});
  EXPECT_TRUE(Lines(karaoke()).empty());
  EXPECT_EQ(Lines(audio()), std::vector<MySongsRow>{Row("01:00", "Solo", "S", "solo.wav")});
}

// A folder is listed only in the modes its category names. Subfolders count only when its flag is
// on, so /m/Audio/sub is not listed. Karaoke/Audio covers modes 0 and 2 but not mode 1, and a path
// outside every folder is never listed.
TEST(SongListSync, FolderListedByModeAndSubfolders) {
  const std::vector<SongFoldersStruct> folders = {
      {"/m/Karaoke/", "Karaoke", true}, {"/m/Audio/", "Audio", false}, {"/m/Both/", "Karaoke/Audio", false}};
  struct Case {
    const char* path;
    int mode;
    bool listed;
  };
  const Case cases[] = {
      {"/m/Karaoke/a.zip", 0, true},    {"/m/Karaoke/sub/a.zip", 0, true}, {"/m/Karaoke/a.mp3", 2, false},
      {"/m/Audio/a.wav", 2, true},      {"/m/Audio/sub/a.wav", 2, false},  {"/m/Both/a.mp3", 0, true},
      {"/m/Both/a.mp3", 2, true},       {"/m/Both/a.mp3", 1, false},       {"/m/Elsewhere/a.mp3", 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(songlistsync::FolderListed(c.path, c.mode, folders), c.listed) << c.path << " mode " << c.mode;
}

}  // namespace
