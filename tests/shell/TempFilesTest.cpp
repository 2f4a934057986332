/*
 * Tests the tempfiles helpers on real folders under testenv::CaseDir(). EmptyFolder removes plain
 * files and symbolic links from a folder whose path passes its name check. It keeps dot files,
 * subfolders and files named for a running process of the program. OwnerOf reads a process id from
 * an unpacked file's name, and UniquePath makes distinct names. RemovePair deletes an audio file
 * together with its .cdg partner. The ownership test forks one child that keeps running and one
 * that has ended.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "platform/fs/Fs.h"
#include "shell/TempFiles.h"
#include "tests/support/TestEnv.h"

namespace {

// ListFolder's order is not relied on, so results are sorted before they are compared.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(TempFiles, EmptyingTakesFilesAndLinksAndLeavesDotFilesAndFolders) {
  const std::string temp = testenv::CaseDir() + "cache/melodane/temp/DADUDI86/";
  const std::string kept = testenv::CaseDir() + "Songs/";
  ASSERT_TRUE(platform::fs::CreateFolders(temp + "sub/"));
  ASSERT_TRUE(platform::fs::CreateFolders(kept));
  for (const std::string& f : {temp + "rsn-1-1.mp3", temp + "rsn-1-1.cdg", temp + ".hidden", temp + "sub/inner.mp3",
                               kept + "song.mp3"})
    std::ofstream{f} << "x";
  // The link points outside the temp folder, into Songs.
  ASSERT_EQ(::symlink((kept + "song.mp3").c_str(), (temp + "link.mp3").c_str()), 0);

  // The 3 are the two rsn-1-1 files and link.mp3; .hidden, sub and sub/inner.mp3 stay.
  EXPECT_EQ(tempfiles::EmptyFolder(temp), 3);
  EXPECT_EQ(Sorted(platform::fs::ListFolder(temp)), (std::vector<std::string>{".hidden", "sub"}));
  EXPECT_TRUE(platform::fs::FileExists(temp + "sub/inner.mp3"));
  EXPECT_TRUE(platform::fs::FileExists(kept + "song.mp3")) << "a link goes, not what it names";

  // Only a folder that holds "temp" after its first character is ever emptied.
  for (const std::string& folder : {kept, std::string(), testenv::CaseDir() + "Songs"}) {
    // A path without "temp", an empty path and Songs without a trailing slash each give 0.
    EXPECT_EQ(tempfiles::EmptyFolder(folder), 0) << folder;
  }
  EXPECT_TRUE(platform::fs::FileExists(kept + "song.mp3"));
  const std::string upper = testenv::CaseDir() + "My TEMP Songs/";
  ASSERT_TRUE(platform::fs::CreateFolders(upper));
  std::ofstream{upper + "a"} << "x";
  // "TEMP" in capitals still qualifies, so the case of the name is ignored.
  EXPECT_EQ(tempfiles::EmptyFolder(upper), 1);
}

TEST(TempFiles, TheOwnerOfAnUnpackedFileIsInItsName) {
  struct Case {
    const char* name;
    long owner;
  };
  // Only a name ending in "-<owner>-<counter>" after a prefix gives an owner; a missing or
  // non-numeric part, or no prefix, gives 0.
  for (const Case& c : std::vector<Case>{{"temp-24641-2.mp3", 24641}, {"rsn-7-12.cdg", 7}, {"a-b-temp-3-4", 3},
                                         {"zipped.mp3", 0}, {"temp-x1-2.mp3", 0}, {"temp-12-.mp3", 0},
                                         {"temp--2.mp3", 0}, {"12-2.mp3", 0}, {"out.dat", 0}})
    EXPECT_EQ(tempfiles::OwnerOf(c.name), c.owner) << c.name;
}

// Another process of the program that still runs keeps what it unpacked; what a process that has
// ended, or one of another program, left goes.
TEST(TempFiles, EmptyingKeepsTheFilesOfOtherRunningProcessesOfTheProgram) {
  const std::string temp = testenv::CaseDir() + "cache/melodane/temp/DADUDI86/";
  ASSERT_TRUE(platform::fs::CreateFolders(temp));
  // The child is a fork of this test, so it is the same program; it pauses until it is killed.
  const pid_t sibling = ::fork();  // the same program, running
  ASSERT_GE(sibling, 0);
  if (sibling == 0) {
    ::pause();
    ::_exit(0);
  }
  pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  // This child exits at once and is reaped, so its id names no running process.
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string mine = "temp-" + std::to_string(sibling) + "-1.mp3";
  // The test's own id is among the removed names, so the process that empties the folder keeps
  // none of its own files.
  const std::vector<std::string> gone = {"temp-" + std::to_string(ended) + "-1.mp3", "temp-1-1.mp3",
                                         "temp-" + std::to_string(::getpid()) + "-1.mp3", "zipped.mp3"};
  for (const std::string& f : gone) std::ofstream{temp + f} << "x";
  std::ofstream{temp + mine} << "x";
  // All four files in gone are removed; only the sibling's file remains.
  EXPECT_EQ(tempfiles::EmptyFolder(temp), static_cast<int>(gone.size()));
  EXPECT_EQ(platform::fs::ListFolder(temp), std::vector<std::string>{mine});
  ::kill(sibling, SIGKILL);
  ::waitpid(sibling, nullptr, 0);
}

TEST(TempFiles, EveryUnpackingHasAPathOfItsOwn) {
  const std::string temp = testenv::CaseDir() + "temp";
  std::set<std::string> paths;
  for (int i = 0; i < 100; ++i) {
    const std::string p = tempfiles::UniquePath(temp, "zipped", ".mp3");
    // Each path is folder + "/zipped-" + something unique + ".mp3", and 100 calls give 100
    // distinct paths.
    EXPECT_EQ(p.rfind(temp + "/zipped-", 0), 0u) << p;
    EXPECT_EQ(p.substr(p.size() - 4), ".mp3");
    paths.insert(p);
  }
  EXPECT_EQ(paths.size(), 100u);
  // An empty folder gives an empty path, not a bare name.
  EXPECT_EQ(tempfiles::UniquePath("", "zipped", ".mp3"), "") << "never a path in the working folder";

  // The folder is created only here, before the files are written into it.
  ASSERT_TRUE(platform::fs::CreateFolders(temp));
  const std::string audio = *paths.begin();
  const std::string cdg = audio.substr(0, audio.size() - 4) + ".cdg";
  std::ofstream{audio} << "a";
  std::ofstream{cdg} << "c";
  // The .cdg with the same stem goes along with the audio file.
  tempfiles::RemovePair(audio);
  EXPECT_FALSE(platform::fs::FileExists(audio));
  EXPECT_FALSE(platform::fs::FileExists(cdg));
}

}  // namespace
