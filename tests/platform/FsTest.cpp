// Folders of the desktop, the private folders, free space and memory, and atomic file writes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <cstring>

#include "platform/fs/Fs.h"
#include "tests/platform/Child.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestEnv.h"

namespace fs = platform::fs;

namespace {

// Joins the case folder and rel by plain concatenation, with no separator added; with no argument
// it gives the case folder itself.
std::string Case(const std::string& rel = "") { return testenv::CaseDir() + rel; }

// Uses lstat, so a link reports its own mode rather than its target's. The mask 07777 drops the
// file type and keeps the permission and special bits. A path that cannot be read gives 0, which
// matches no mode these tests expect, so a missing path fails the comparison.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// umask can only be read by setting it, so the old mask is put back at once and later file
// creation in the process is unaffected.
mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Makes the missing parent folders first, because the ofstream would otherwise fail without a
// word. The stream is a temporary, so it is flushed and closed when the statement ends.
void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

TEST(Fs, XdgFoldersAndTheirDefaults) {
  // These defaults rest on the test environment pointing HOME and the XDG variables at home,
  // config, data, cache and sysconfig inside the case folder.
  EXPECT_EQ(fs::HomeFolder(), Case("home/"));
  EXPECT_EQ(fs::ConfigHome(), Case("config/"));
  EXPECT_EQ(fs::CommonAppDataFolder(), Case("data/"));
  EXPECT_EQ(fs::CacheHome(), Case("cache/"));
  EXPECT_EQ(fs::SystemConfigFolder(), Case("sysconfig/"));

  setenv("XDG_CONFIG_DIRS", "/opt/first:/etc/xdg", 1);
  // Only the first absolute entry of the list is returned, with a trailing slash added.
  EXPECT_EQ(fs::SystemConfigFolder(), "/opt/first/");
  // An empty list, a list of one relative entry and a list of empty entries all fall back to
  // /etc/xdg/.
  for (const char* v : {"", "relative/dir", ":"}) {
    setenv("XDG_CONFIG_DIRS", v, 1);
    EXPECT_EQ(fs::SystemConfigFolder(), "/etc/xdg/") << v;
  }
  // Relative entries are ignored; after the list comes etc/xdg/ beside this program's folder.
  setenv("XDG_CONFIG_DIRS", "relative/dir:/opt/x::/opt/y/", 1);
  // Trace: "relative/dir" is dropped, "/opt/x" gets a slash, the empty entry between the colons is
  // skipped, "/opt/y/" keeps its single slash, and the third entry is derived from the running
  // program's location.
  auto folders = fs::SystemConfigFolders();
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0], "/opt/x/");
  EXPECT_EQ(folders[1], "/opt/y/");
  // /proc/self/exe names the running test binary. Two parent_path calls step from the binary up
  // past its folder, so /a/b/bin/test gives /a/b and then /a/b/etc/xdg/.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(folders[2], exe.parent_path().parent_path().string() + "/etc/xdg/");
  unsetenv("XDG_CONFIG_DIRS");
  EXPECT_EQ(fs::SystemConfigFolder(), "/etc/xdg/");

  // Unset, empty or relative values fall back to the folders under HOME.
  for (const char* v : {static_cast<const char*>(nullptr), "", "relative"}) {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      if (v) setenv(name, v, 1);
      else unsetenv(name);
    }
    EXPECT_EQ(fs::ConfigHome(), Case("home/.config/"));
    EXPECT_EQ(fs::CommonAppDataFolder(), Case("home/.local/share/"));
    EXPECT_EQ(fs::CacheHome(), Case("home/.cache/"));
  }
  // A HOME that ends in a slash still gives a single slash before .config.
  setenv("HOME", (Case("home") + "/").c_str(), 1);
  EXPECT_EQ(fs::ConfigHome(), Case("home/.config/"));
  EXPECT_EQ(fs::SystemDriveRoot(), "/");
  auto programFiles = fs::ProgramFilesFolders();
  // Only checks that /usr/ is among the entries; their order and any other entries are not
  // checked.
  EXPECT_NE(std::find(programFiles.begin(), programFiles.end(), "/usr/"), programFiles.end());
}

TEST(Fs, MusicFolderFromUserDirs) {
  const std::string home = Case("home");
  // The trailing underscore keeps this type from clashing with the Case helper function.
  struct Case_ {
    const char* file;  // nullptr: no user-dirs.dirs
    std::string music;
  };
  // Trace of the cases. No file gives HOME/Music/. $HOME is expanded, a CRLF line end is accepted
  // and spaces are kept. A value that is HOME alone, a relative path, or a file whose only music
  // line is commented out each fall back to HOME/Music/.
  const Case_ cases[] = {
      {nullptr, home + "/Music/"},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n",
       home + "/Musik/"},
      {"XDG_MUSIC_DIR=\"/srv/songs/\"\r\n", "/srv/songs/"},
      {"XDG_MUSIC_DIR=\"$HOME/My Songs\"\n", home + "/My Songs/"},
      {"XDG_MUSIC_DIR=\"$HOME/\"\n", home + "/Music/"},
      {"XDG_MUSIC_DIR=\"$HOME\"\n", home + "/Music/"},
      {"XDG_MUSIC_DIR=\"relative/path\"\n", home + "/Music/"},
      {"#XDG_MUSIC_DIR=\"/commented\"\nXDG_VIDEOS_DIR=\"/videos\"\n", home + "/Music/"},
  };
  for (const auto& c : cases) {
    std::string path = Case("config/user-dirs.dirs");
    // Clears the previous case's file. On the first pass no file exists and unlink's failure does
    // not matter.
    unlink(path.c_str());
    if (c.file) Write(path, c.file);
    EXPECT_EQ(fs::MusicFolder(), c.music) << (c.file ? c.file : "(no file)");
  }
}

TEST(Fs, PrivateTempFolderIsCreatedClosedToOthers) {
  std::string folder = fs::PrivateTempFolder();
  // The folder is melodane/temp under the cache home, and both of its levels are checked to be
  // 0700.
  EXPECT_EQ(folder, Case("cache/melodane/temp/"));
  EXPECT_TRUE(fs::FolderExists(folder));
  EXPECT_EQ(ModeOf(Case("cache/melodane")), 0700u);
  EXPECT_EQ(ModeOf(Case("cache/melodane/temp")), 0700u);
  // A second call must accept the folder it made before rather than refuse it.
  EXPECT_EQ(fs::PrivateTempFolder(), folder) << "a second call finds it sound";

  // A missing cache folder is made.
  setenv("XDG_CACHE_HOME", Case("new/cache").c_str(), 1);
  EXPECT_EQ(fs::PrivateTempFolder(), Case("new/cache/melodane/temp/"));
}

TEST(Fs, PrivateRuntimeFolderFollowsXdgRuntimeDir) {
  // The test environment points XDG_RUNTIME_DIR at runtime/ in the case folder. The private folder
  // is melodane/ beneath it, also made 0700.
  EXPECT_EQ(fs::PrivateRuntimeFolder(), Case("runtime/melodane/"));
  EXPECT_EQ(ModeOf(Case("runtime/melodane")), 0700u);
  // An unset, empty or relative value makes the runtime folder fall back to the private temp
  // folder.
  for (const char* v : {static_cast<const char*>(nullptr), "", "relative"}) {
    if (v) setenv("XDG_RUNTIME_DIR", v, 1);
    else unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(fs::PrivateRuntimeFolder(), Case("cache/melodane/temp/")) << (v ? v : "unset");
  }
}

TEST(Fs, OpenPrivateFolderIsClosed) {
  for (const char* rel : {"cache/melodane", "cache/melodane/temp"}) {
    std::filesystem::create_directories(Case(rel));
    // chmod is needed because create_directories applies the umask, which would usually strip the
    // bits for others.
    chmod(Case(rel).c_str(), 0777);
  }
  EXPECT_EQ(fs::PrivateTempFolder(), Case("cache/melodane/temp/"));
  EXPECT_EQ(ModeOf(Case("cache/melodane")), 0700u);
  EXPECT_EQ(ModeOf(Case("cache/melodane/temp")), 0700u);
}

TEST(Fs, PrivateFolderRefusedWhenItIsALinkOrAFile) {
  // This world-writable folder stands for one the user does not control. Its mode is checked after
  // each case to show that nothing was changed through a link.
  std::string target = Case("someone-elses");
  std::filesystem::create_directories(target);
  chmod(target.c_str(), 0777);
  struct Setup {
    const char* what;
    std::function<void()> make;
  };
  const Setup setups[] = {
      {"temp is a link", [&] {
         std::filesystem::create_directories(Case("cache/melodane"));
         ASSERT_EQ(symlink(target.c_str(), Case("cache/melodane/temp").c_str()), 0);
       }},
      {"parent is a link", [&] { ASSERT_EQ(symlink(target.c_str(), Case("cache/melodane").c_str()), 0); }},
      {"dangling link", [&] {
         std::filesystem::create_directories(Case("cache/melodane"));
         ASSERT_EQ(symlink(Case("nowhere").c_str(), Case("cache/melodane/temp").c_str()), 0);
       }},
      {"temp is a file", [&] { Write(Case("cache/melodane/temp"), "x"); }},
  };
  for (const auto& s : setups) {
    SCOPED_TRACE(s.what);
    // remove_all deletes a link itself, not what it points to, so the target folder survives from
    // case to case.
    std::filesystem::remove_all(Case("cache/melodane"));
    s.make();
    EXPECT_EQ(fs::PrivateTempFolder(), "");
    EXPECT_EQ(ModeOf(target), 0777u) << "the link's target is left alone";
    // The dangling link must not be followed to create its target, as either a file or a folder.
    EXPECT_FALSE(fs::FileExists(Case("nowhere")));
    EXPECT_FALSE(fs::FolderExists(Case("nowhere")));
  }
  // The runtime folder is checked the same way.
  ASSERT_EQ(symlink(target.c_str(), Case("runtime/melodane").c_str()), 0);
  EXPECT_EQ(fs::PrivateRuntimeFolder(), "");
  EXPECT_TRUE(fs::ListFolder(target).empty());
}

TEST(Fs, PrivateFolderRefusedWhenOwnedBySomeoneElse) {
  // Only root can give a folder to another user; chown to 65534 makes the folder owned by someone
  // other than the test's user.
  if (getuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  std::filesystem::create_directories(Case("cache/melodane/temp"));
  chmod(Case("cache/melodane").c_str(), 0700);
  chmod(Case("cache/melodane/temp").c_str(), 0700);
  ASSERT_EQ(chown(Case("cache/melodane/temp").c_str(), 65534, 65534), 0);
  EXPECT_EQ(fs::PrivateTempFolder(), "");
  // Gives temp back to root and hands the parent away instead. This shows that another owner at
  // either level is refused.
  ASSERT_EQ(chown(Case("cache/melodane/temp").c_str(), 0, 0), 0);
  ASSERT_EQ(chown(Case("cache/melodane").c_str(), 65534, 65534), 0);
  EXPECT_EQ(fs::PrivateTempFolder(), "");
}

// Parses base 10 and stops at the first non-digit; a text with no digits gives 0.
uint64_t ToU64(const std::string& s) { return std::strtoull(s.c_str(), nullptr, 10); }

// An absolute difference for unsigned values, where a plain a - b would wrap whenever b > a.
uint64_t Distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

TEST(Fs, FreeSpaceAgreesWithStat) {
  if (!testenv::HaveProgram("stat")) GTEST_SKIP() << "no stat program";
  std::string out;
  // stat -f reports on the file system: %a is the count of blocks free to unprivileged users and
  // %S is the block size.
  ASSERT_EQ(testenv::Run({"stat", "-f", "-c", "%a %S", Case()}, &out), 0);
  std::istringstream in(out);
  std::string blocks, size;
  in >> blocks >> size;
  // Worked out in 64 bits from the decimal texts: a 32-bit product would wrap above 4 GiB.
  uint64_t expected = ToU64(blocks) * ToU64(size);
  auto free = fs::FreeDiskBytes(Case());
  ASSERT_TRUE(free);
  // Other processes can write to the same disk between the two measurements, so a gap of up to 256
  // MiB is allowed.
  EXPECT_LE(Distance(*free, expected), 256ull << 20) << *free << " vs " << expected;
  // A path that does not exist gives no value.
  EXPECT_FALSE(fs::FreeDiskBytes(Case("does/not/exist")));
}

TEST(Fs, AvailableMemoryAgreesWithFree) {
  if (!testenv::HaveProgram("free")) GTEST_SKIP() << "no free program";
  std::string out;
  // free -b prints a header, then a line starting with "Mem:" whose seventh field is the available
  // memory in bytes; only that field is compared.
  ASSERT_EQ(testenv::Run({"free", "-b"}, &out), 0);
  std::istringstream in(out);
  std::string header;
  std::getline(in, header);
  std::string label, total, used, freeMem, shared, cache, available;
  in >> label >> total >> used >> freeMem >> shared >> cache >> available;
  ASSERT_EQ(label, "Mem:") << out;
  uint64_t expected = ToU64(available);
  auto mem = fs::AvailableMemoryBytes();
  ASSERT_TRUE(mem);
  EXPECT_GT(*mem, 0u);
  // Available memory changes while the test runs, so the allowed gap is the larger of a fifth of
  // the expected value and 512 MiB. For example, 8 GiB expected allows about 1.6 GiB.
  EXPECT_LE(Distance(*mem, expected), std::max<uint64_t>(expected / 5, 512ull << 20))
      << *mem << " vs " << expected;
}

// Several threads replace one file while another reads it: every read finds one writer's whole
// text, and no temporary file stays behind.
TEST(Fs, AtomicWritesFromSeveralThreadsNeverMix) {
  const std::string path = Case("state.txt");
  // Starts with 1000 'a's, so the reader finds a whole file from its first read on.
  ASSERT_TRUE(fs::WriteFileAtomically(path, std::string(1000, 'a')));
  std::atomic<bool> stop{false};
  std::atomic<int> badReads{0}, reads{0};
  std::thread reader([&] {
    while (!stop) {
      auto text = fs::ReadWholeFile(path);
      // A read that fails is counted neither as a read nor as a bad one.
      if (!text) continue;
      ++reads;
      // A whole text is at least 1000 bytes of one repeated character. A text that mixes
      // characters, or is shorter than any writer's text, shows a torn write.
      bool whole = text->size() >= 1000 && text->find_first_not_of(text->front()) == std::string::npos;
      if (!whole) ++badReads;
    }
  });
  std::vector<std::thread> writers;
  std::atomic<int> failedWrites{0};
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 150; ++i) {
        // Lengths cycle from 1000 to 7000 bytes by (i + w) % 7; for example, writer 2 at i = 3
        // writes 6000 'd's. Each writer has its own letter, b through e.
        std::string text(1000 + 1000 * ((i + w) % 7), static_cast<char>('b' + w));
        if (!fs::WriteFileAtomically(path, text)) ++failedWrites;
      }
    });
  }
  for (auto& t : writers) t.join();
  stop = true;
  reader.join();
  EXPECT_EQ(failedWrites, 0);
  EXPECT_EQ(badReads, 0) << "of " << reads;
  auto names = fs::ListFolder(Case());
  // Any name that starts with "state.txt." counts as a temporary file left behind.
  for (const auto& n : names) EXPECT_EQ(n.find("state.txt."), std::string::npos) << n;
  // With no mode given, WriteFileAtomically makes the file 0600, even after the replacements from
  // several threads.
  EXPECT_EQ(ModeOf(path), 0600u);
}

// The new content has no name until it is whole: neither a kill nor a full disk leaves a part of
// it beside the file, and the old content stays.
TEST(Fs, AReplacementCutShortLeavesTheOldFileAndNothingElse) {
  ASSERT_TRUE(fs::CreateFolders(Case("songs")));
  const std::string path = Case("songs/song.wav");
  ASSERT_TRUE(fs::WriteFileAtomically(path, "old", 0644));
  {
    // The child is given "replace-and-wait" and the path. It prints "written" and then waits, so
    // killing it leaves its replacement uncommitted.
    platformtest::Child child({"replace-and-wait", path});
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.ReadLine(), "written");
    child.Kill();
    child.Wait();
  }
  EXPECT_EQ(fs::ReadWholeFile(path), "old");
  // The folder must hold song.wav alone: nothing the killed child wrote may stand under a name.
  EXPECT_EQ(fs::ListFolder(Case("songs")), std::vector<std::string>{"song.wav"});

  // A 256 KiB disk for the full-disk case. Mounting it can fail, for example without the needed
  // rights, and then the rest of the test is skipped.
  testenv::SmallDisk disk(Case("small"), 256 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string onDisk = disk.Folder() + "song.wav";
  ASSERT_TRUE(fs::WriteFileAtomically(onDisk, "old", 0644));
  fs::ReplacingFile file;
  ASSERT_TRUE(file.Open(onDisk, 0644));
  const std::string block(64 * 1024, 'x');
  bool wrote = true;
  // Eight 64 KiB blocks make 512 KiB, twice the disk's size, so a Write must fail before the loop
  // ends. The loop stops at the first failure.
  for (int i = 0; i < 8 && wrote; ++i) wrote = file.Write(block.data(), block.size());
  EXPECT_FALSE(wrote);
  EXPECT_TRUE(fs::IsNoSpace(file.Error())) << std::strerror(file.Error());
  // After a failed write, Commit refuses and the old content stays in place.
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(fs::ReadWholeFile(onDisk), "old");
  EXPECT_EQ(fs::ListFolder(disk.Folder()), std::vector<std::string>{"song.wav"});
  // The disk is named as the user knows it.
  const fs::DiskOf where = fs::FindDisk(onDisk);
  EXPECT_EQ(where.mountPoint + "/", disk.Folder());
  EXPECT_EQ(where.source, "tmpfs");
  // The disk is also found for a path whose folders do not exist yet. mountPoint has no trailing
  // slash, which is why one is added before comparing with Folder.
  EXPECT_EQ(fs::FindDisk(disk.Folder() + "not/yet/made.wav").mountPoint + "/", disk.Folder());
}

TEST(Fs, AReplacementPatchesWhatItWroteAndKeepsGoingAtItsEnd) {
  const std::string path = Case("take.wav");
  fs::ReplacingFile file;
  ASSERT_TRUE(file.Open(path, 0644));
  ASSERT_TRUE(file.Write("HEADER-body", 11));
  // WriteAt patches bytes already written without moving the append position. "HEADER-body"
  // becomes "header-body", and the next Write adds "+more" after byte 11.
  ASSERT_TRUE(file.WriteAt(0, "header", 6));
  ASSERT_TRUE(file.Write("+more", 5));
  EXPECT_FALSE(fs::FileExists(path)) << "nothing stands under the name before the commit";
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(fs::ReadWholeFile(path), "header-body+more");
  // The mode given to Open is reduced by the umask: 0644 stays 0644 under umask 022 and becomes
  // 0600 under 077.
  EXPECT_EQ(ModeOf(path), 0644u & ~CurrentUmask());
}

TEST(Fs, AtomicWriteReportsFailure) {
  // A missing folder makes the write fail; the folder is not created for it.
  EXPECT_FALSE(fs::WriteFileAtomically(Case("missing/folder/file"), "x"));
  std::filesystem::create_directories(Case("ro"));
  chmod(Case("ro").c_str(), 0500);
  // Root is not stopped by a folder's missing write bit, so the read-only check runs only for
  // other users.
  if (getuid() != 0) {
    EXPECT_FALSE(fs::WriteFileAtomically(Case("ro/file"), "x"));
  }
  chmod(Case("ro").c_str(), 0700);
  ASSERT_TRUE(fs::WriteFileAtomically(Case("ro/file"), "first"));
  // Empty content is a valid replacement, and it leaves a file of size 0.
  ASSERT_TRUE(fs::WriteFileAtomically(Case("ro/file"), "", 0644));
  EXPECT_EQ(fs::ReadWholeFile(Case("ro/file")), "");
  EXPECT_EQ(fs::FileSize(Case("ro/file")), 0u);
  // A missing file reads as no value, which differs from the empty string that the existing empty
  // file gives.
  EXPECT_FALSE(fs::ReadWholeFile(Case("ro/none")));
}

// A link is written through to the regular file it names, never to a pipe, a device or a folder
// it leads to: those stay as they are, and the write fails.
TEST(Fs, AReplacementGoesThroughALinkOnlyToARegularFile) {
  ASSERT_TRUE(fs::WriteFileAtomically(Case("real.txt"), "old"));
  std::filesystem::create_symlink(Case("real.txt"), Case("to-real"));
  // Writing through the link replaces the content of its target and leaves the link a link.
  EXPECT_TRUE(fs::WriteFileAtomically(Case("to-real"), "new"));
  EXPECT_EQ(fs::ReadWholeFile(Case("real.txt")), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(Case("to-real")));

  ASSERT_EQ(::mkfifo(Case("pipe").c_str(), 0600), 0);
  ASSERT_TRUE(fs::CreateFolders(Case("folder")));
  for (const char* target : {"pipe", "folder"}) {
    SCOPED_TRACE(target);
    const std::string link = Case(std::string("to-") + target);
    std::filesystem::create_symlink(Case(target), link);
    int error = 0;
    // The last argument receives the reason for the failure, here EINVAL for a link to a pipe or
    // to a folder.
    EXPECT_FALSE(fs::WriteFileAtomically(link, "x", 0600, &error));
    EXPECT_EQ(error, EINVAL);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
  struct stat st {};
  // stat follows no link here; the pipe itself must still be a FIFO and must not have been
  // replaced by a regular file.
  ASSERT_EQ(::stat(Case("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // Bounded reads of regular files only: a pipe, a device and a folder are refused at once, a
  // file above the limit without being read.
  ASSERT_TRUE(fs::WriteFileAtomically(Case("ten"), "0123456789"));
  EXPECT_EQ(fs::ReadRegularFile(Case("ten"), 10), "0123456789");
  // The limit includes its own size: ten bytes read under a limit of 10, and a limit of 9 fails
  // with EFBIG.
  EXPECT_FALSE(fs::ReadRegularFile(Case("ten"), 9));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_FALSE(fs::ReadRegularFile(Case("pipe"), 10));
  EXPECT_EQ(errno, EINVAL);
  // /dev/zero would never end if read, and it is refused by its type. A folder gets EISDIR instead
  // of EINVAL.
  EXPECT_FALSE(fs::ReadRegularFile("/dev/zero", 10));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(fs::ReadRegularFile(Case("folder"), 10));
  EXPECT_EQ(errno, EISDIR);
}

}  // namespace
