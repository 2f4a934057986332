/*
 * Tests the rules that guard the list of song folders. They cover when a chosen folder is refused
 * (already covered by a row, or not writable), which listed folder lies under a row that now scans
 * subfolders, the Karaoke and Audio kinds a save needs, where the default row moves after a
 * removal, and where the folder chooser opens. Each case starts from a Songs/ root holding Pop/
 * and Rock/.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "library/SongFoldersRules.h"
#include "platform/fs/Fs.h"
#include "tests/support/TestEnv.h"

namespace {

using songfolders::PathCheck;

class SongFoldersRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testenv::CaseDir() + "Songs/";
    ASSERT_TRUE(platform::fs::CreateFolders(root_ + "Pop/"));
    ASSERT_TRUE(platform::fs::CreateFolders(root_ + "Rock/"));
  }
  std::string root_;
};

// Pop/ is covered only when the root row scans subfolders. The root itself is refused even without
// its trailing slash. Row 0 chosen again for row 0 is accepted, because the edited row is not
// compared with itself.
TEST_F(SongFoldersRulesTest, AFolderAlreadyCoveredByTheListIsRefused) {
  struct Case {
    bool subs;
    std::string chosen;
    int row;
    PathCheck expected;
  } cases[] = {
      {true, root_ + "Pop/", 1, PathCheck::kInList},
      {false, root_ + "Pop/", 1, PathCheck::kOk},
      {false, root_, 1, PathCheck::kInList},
      {false, root_.substr(0, root_.size() - 1), 1, PathCheck::kInList},  // the same folder without its "/"
      {true, root_, 0, PathCheck::kOk},  // a row changed to the folder it holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen + (c.subs ? " subs" : ""));
    std::vector<SongFoldersStruct> rows{{root_, "Karaoke", c.subs}};
    EXPECT_EQ(songfolders::CheckPath(rows, c.row, c.chosen), c.expected);
  }
}

TEST_F(SongFoldersRulesTest, TheWriteTestIsMadeInTheChosenFolderAndLeavesNothing) {
  // Checking a writable folder leaves no probe file behind in it.
  EXPECT_EQ(songfolders::CheckPath({}, 0, root_ + "Pop/"), PathCheck::kOk);
  EXPECT_TRUE(platform::fs::ListFolder(root_ + "Pop/").empty());
  // A folder of its own without write permission, on a file system that can be written elsewhere.
  ASSERT_EQ(chmod((root_ + "Rock/").c_str(), 0555), 0);
  if (geteuid() != 0) EXPECT_EQ(songfolders::CheckPath({}, 0, root_ + "Rock/"), PathCheck::kNotWritable);
  else EXPECT_EQ(songfolders::CheckPath({}, 0, root_ + "Missing/"), PathCheck::kNotWritable);
  // Restores write permission on Rock/ for the rest of the case.
  chmod((root_ + "Rock/").c_str(), 0755);
  // A folder that happens to be named like the old probe is no obstacle.
  ASSERT_TRUE(platform::fs::CreateFolders(root_ + "zxqpof/"));
  EXPECT_EQ(songfolders::CheckPath({}, 0, root_), PathCheck::kOk);
}

// Row 1 is the root with subs, so Rock/ at row 0 is reported, although Pop/ at row 2 is also under
// it. Rows 0 and 2 do not scan subfolders and give -1.
TEST_F(SongFoldersRulesTest, SubsFindsAListedSubfolderOfTheRowThatChanged) {
  std::vector<SongFoldersStruct> rows{{root_ + "Rock/", "Audio", false}, {root_, "Karaoke", true},
                                      {root_ + "Pop/", "Karaoke", false}};
  EXPECT_EQ(songfolders::ListedSubfolder(rows, 1), 0);
  EXPECT_EQ(songfolders::ListedSubfolder(rows, 2), -1);
  EXPECT_EQ(songfolders::ListedSubfolder(rows, 0), -1);
}

TEST_F(SongFoldersRulesTest, SavingNeedsKaraokeAndAudio) {
  // Two Karaoke rows fail without an Audio row. One row of kind "Karaoke/Audio" counts as both
  // kinds. An empty list fails.
  EXPECT_FALSE(songfolders::HasKaraokeAndAudio({{root_, "Karaoke", false}, {root_ + "Pop/", "Karaoke", false}}));
  EXPECT_TRUE(songfolders::HasKaraokeAndAudio({{root_, "Karaoke/Audio", false}}));
  EXPECT_TRUE(songfolders::HasKaraokeAndAudio({{root_, "Karaoke", false}, {root_ + "Pop/", "Audio", false}}));
  EXPECT_FALSE(songfolders::HasKaraokeAndAudio({}));
}

// The arguments are the default row and the removed row. Removing the default (2, 2) falls back to
// 0. Removing a row above it (2, 0) moves the default down to 1. Removing a row below it (1, 3)
// leaves it at 1.
TEST_F(SongFoldersRulesTest, TheDefaultFollowsItsFolderOrFallsToTheFirstRow) {
  EXPECT_EQ(songfolders::DefaultAfterRemoving(2, 2), 0);
  EXPECT_EQ(songfolders::DefaultAfterRemoving(2, 0), 1);
  EXPECT_EQ(songfolders::DefaultAfterRemoving(1, 3), 1);
}

// A row in range opens at its folder, and row 1, past the one row, falls back to the default
// folder. With no default, the chooser opens at the music folder plus "Songs/", adding the missing
// slash: "/m" gives "/m/Songs/".
TEST_F(SongFoldersRulesTest, TheChooserStartsAtTheRowOrTheDefaultOrTheMusicFolder) {
  std::vector<SongFoldersStruct> rows{{root_, "Karaoke", false}};
  EXPECT_EQ(songfolders::StartFolder(rows, 0, "/d/", "/m/"), root_);
  EXPECT_EQ(songfolders::StartFolder(rows, 1, "/d/", "/m/"), "/d/");
  EXPECT_EQ(songfolders::StartFolder(rows, 1, "", "/m"), "/m/Songs/");
}

}  // namespace
