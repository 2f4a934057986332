// The hive files as the program and other processes share them: written at once and atomically,
// read again when another process changed them, set aside when damaged.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>

#include <cstring>
#include <set>

#include "platform/fs/Fs.h"
#include "platform/registry/RegFormat.h"
#include "platform/registry/Registry.h"
#include "tests/platform/Child.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestEnv.h"

using namespace platform::reg;
using platformtest::Child;

namespace {

// "W" + std::to_string(i) trips a false -Wrestrict warning of GCC 12 in Release builds.
std::string Named(const char* prefix, size_t i) {
  std::string s(prefix);
  s += std::to_string(i);
  return s;
}

const char kKey[] = "Software\\Brelvane\\Melodane\\Default";

std::string UserFile() { return HiveFilePath(Hive::CurrentUser); }
std::string UserFolder() { return platform::fs::ConfigHome() + "Brelvane/"; }
std::string MachineFile() { return HiveFilePath(Hive::LocalMachine); }

void WriteText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(platform::fs::CreateFolders(path.substr(0, path.rfind('/'))));
  ASSERT_TRUE(platform::fs::WriteFileAtomically(path, text, 0644));
}

std::vector<std::string> DamagedCopies() {
  std::vector<std::string> out;
  for (const auto& name : platform::fs::ListFolder(UserFolder()))
    if (name.find("registry.reg.damaged") == 0) out.push_back(UserFolder() + name);
  return out;
}

std::string HelperGet(const std::string& name) {
  std::string out;
  EXPECT_EQ(testenv::Run({platformtest::HelperPath(), "reg-get", name}, &out), 0);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { SetProfileKey("Brelvane", "Melodane"); }
};

TEST_F(Registry, FileLocationsFollowTheXdgFolders) {
  EXPECT_EQ(UserFile(), testenv::CaseDir() + "config/Brelvane/registry.reg");
  EXPECT_EQ(MachineFile(), testenv::CaseDir() + "sysconfig/Brelvane/registry.reg");
  EXPECT_EQ(ProfileKeyPath("Default"), kKey);
}

TEST_F(Registry, DamagedFileIsSetAsideAndDefaultsAreUsed) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not a registry file", "[Settings]\nEnableFreeDB=1\n"},
      {"unclosed key", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\n"},
      {"value outside a key", "Windows Registry Editor Version 5.00\n\"A\"=dword:00000001\n"},
      {"bad dword", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software]\n\"A\"=dword:xyz\n"},
      {"dword too long", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software]\n\"A\"=dword:123456789\n"},
      {"bad hex", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software]\n\"A\"=hex:0g,01\n"},
      {"other root", "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software]\n"},
      {"open quote", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software]\n\"A\"=\"never closed\n"},
      {"binary noise", std::string("\x00\xff\xfe\x01garbage\x00\x00", 13)},
      {"cut short", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Brelvane\\Melodane\\Default]\n\"EnableFreeDB\"=dwo"},
      {"short dword", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software]\n\"A\"=dword:0000001\n"},
      {"hex list ending in a comma", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software]\n\"A\"=hex:01,02,\n"},
      {"hex list cut after a continuation", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software]\n\"A\"=hex:01,02,\\\n"},
      {"half a hex byte", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software]\n\"A\"=hex:01,0\n"},
      {"open quote at the end", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software]\n\"A\"=\"ends in \\\"\n"},
      {"hex type beyond 32 bits", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software]\n\"A\"=hex(fffffffffffffffff):01\n"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    ResetForTests();
    SetProfileKey("Brelvane", "Melodane");
    for (const auto& old : DamagedCopies()) unlink(old.c_str());
    WriteText(UserFile(), text);

    EXPECT_EQ(GetProfileInt("Default", "EnableFreeDB", 5), 5);
    EXPECT_EQ(GetProfileString("Default", "Folder", "dflt"), "dflt");
    auto aside = DamagedCopies();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(platform::fs::ReadWholeFile(aside[0]), text) << "the damaged file is kept as it was";

    // The next change writes a fresh, sound file; the damaged copy stays.
    ASSERT_TRUE(WriteProfileInt("Default", "EnableFreeDB", 1));
    HiveData hive;
    std::string error;
    EXPECT_TRUE(ParseRegText(*platform::fs::ReadWholeFile(UserFile()), "HKEY_CURRENT_USER", hive, &error)) << error;
    EXPECT_EQ(GetProfileInt("Default", "EnableFreeDB", 5), 1);
    EXPECT_EQ(DamagedCopies().size(), 1u);
  }
}

// A settings file must be a regular file of a settings file's size: a pipe is never waited on,
// a device never read, a huge file never read into memory. Each is set aside as a damaged file
// is (a link to a device: the link, never the device), and the defaults are used.
TEST_F(Registry, APipeADeviceOrAHugeFileIsSetAsideUnread) {
  ASSERT_TRUE(platform::fs::CreateFolders(UserFolder()));
  ASSERT_EQ(::mkfifo(UserFile().c_str(), 0600), 0);
  int value = 0;
  ASSERT_TRUE(testenv::EndsWithoutAWriter(UserFile(), [&] { value = GetProfileInt("Default", "X", 5); }))
      << "the settings were waited for from a pipe";
  EXPECT_EQ(value, 5);
  auto aside = DamagedCopies();
  ASSERT_EQ(aside.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::lstat(aside[0].c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe itself is kept aside";
  ASSERT_TRUE(WriteProfileInt("Default", "X", 1));
  EXPECT_TRUE(platform::fs::FileExists(UserFile()));
  EXPECT_EQ(GetProfileInt("Default", "X", 5), 1);

  // A file far larger than any settings file, with a sound beginning: not read at all.
  ResetForTests();
  SetProfileKey("Brelvane", "Melodane");
  for (const auto& old : DamagedCopies()) unlink(old.c_str());
  const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n";
  WriteText(UserFile(), head);
  ASSERT_EQ(::truncate(UserFile().c_str(), 320ll << 20), 0);
  struct rusage before {}, after {};
  ::getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(GetProfileInt("Default", "X", 5), 5);
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes taken to read the settings";
  ASSERT_EQ(DamagedCopies().size(), 1u);
  EXPECT_EQ(platform::fs::FileSize(DamagedCopies()[0]), uint64_t{320} << 20);

  // A link to a device: the link goes aside, the device stays, and the next change writes a file.
  ResetForTests();
  SetProfileKey("Brelvane", "Melodane");
  for (const auto& old : DamagedCopies()) unlink(old.c_str());
  unlink(UserFile().c_str());
  ASSERT_EQ(::symlink("/dev/zero", UserFile().c_str()), 0);
  EXPECT_EQ(GetProfileInt("Default", "X", 5), 5);
  ASSERT_EQ(DamagedCopies().size(), 1u);
  char target[64] = {};
  EXPECT_EQ(::readlink(DamagedCopies()[0].c_str(), target, sizeof target - 1), 9);
  EXPECT_STREQ(target, "/dev/zero");
  ASSERT_EQ(::stat("/dev/zero", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_TRUE(WriteProfileInt("Default", "X", 2));
  EXPECT_TRUE(platform::fs::FileExists(UserFile()));

  // The machine's file is only ever read: a pipe there is ignored and left where it is.
  ASSERT_TRUE(platform::fs::CreateFolders(MachineFile().substr(0, MachineFile().rfind('/'))));
  ASSERT_EQ(::mkfifo(MachineFile().c_str(), 0600), 0);
  bool opened = true;
  ASSERT_TRUE(testenv::EndsWithoutAWriter(MachineFile(), [&] {
    opened = RegKey::Open(Hive::LocalMachine, "Software\\Brelvane\\Melodane").has_value();
  }));
  EXPECT_FALSE(opened);
  ASSERT_EQ(::lstat(MachineFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Registry, EachDamagedFileIsKept) {
  WriteText(UserFile(), "first damage");
  EXPECT_EQ(GetProfileInt("Default", "X", 3), 3);
  WriteText(UserFile(), "second damage");
  EXPECT_EQ(GetProfileInt("Default", "X", 3), 3);
  std::set<std::string> kept;
  for (const auto& path : DamagedCopies()) kept.insert(platform::fs::ReadWholeFile(path).value_or(""));
  EXPECT_EQ(kept, (std::set<std::string>{"first damage", "second damage"}));
}

TEST_F(Registry, EmptyFileIsNotDamaged) {
  WriteText(UserFile(), "");
  EXPECT_EQ(GetProfileInt("Default", "X", 3), 3);
  EXPECT_TRUE(DamagedCopies().empty());
}

TEST_F(Registry, DamagedMachineFileIsIgnoredAndLeftInPlace) {
  WriteText(MachineFile(), "garbage");
  EXPECT_FALSE(RegKey::Open(Hive::LocalMachine, "Software\\Brelvane\\Melodane"));
  EXPECT_EQ(platform::fs::ReadWholeFile(MachineFile()), "garbage");
}

TEST_F(Registry, MachineHiveIsReadOnly) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Brelvane\\Melodane]\n"
      "\"InstallDir\"=\"/usr/local/share/melodane/\"\n";
  WriteText(MachineFile(), text);
  chmod(MachineFile().c_str(), 0644);

  auto key = RegKey::Open(Hive::LocalMachine, "Software\\Brelvane\\Melodane");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->QueryString("InstallDir"), "/usr/local/share/melodane/");
  EXPECT_FALSE(key->SetString("InstallDir", "/tmp/evil"));
  EXPECT_FALSE(key->DeleteValue("InstallDir"));
  EXPECT_FALSE(RegKey::Open(Hive::LocalMachine, "Software\\Brelvane\\Melodane", true));
  EXPECT_FALSE(RegKey::Create(Hive::LocalMachine, "Software\\Brelvane\\New"));
  auto existing = RegKey::Create(Hive::LocalMachine, "Software\\Brelvane\\Melodane");
  if (existing) {
    EXPECT_FALSE(existing->SetDword("X", 1));
  }
  EXPECT_EQ(platform::fs::ReadWholeFile(MachineFile()), text);
  EXPECT_FALSE(KeyExists(Hive::CurrentUser, "Software\\Brelvane\\Melodane"));
}

TEST_F(Registry, ProfileHelpersGiveDefaultsForMissingOrMistypedValues) {
  EXPECT_EQ(GetProfileInt("Default", "Missing", -7), -7);
  EXPECT_EQ(GetProfileString("Default", "Missing", "x"), "x");
  EXPECT_FALSE(GetProfileBinary("Default", "Missing"));
  EXPECT_FALSE(DeleteProfileValue("Default", "Missing"));

  ASSERT_TRUE(WriteProfileString("Default", "Text", "42"));
  ASSERT_TRUE(WriteProfileInt("Default", "Number", -1));
  ASSERT_TRUE(WriteProfileBinary("Default", "Blob", {1, 2, 3}));
  EXPECT_EQ(GetProfileInt("Default", "Text", 9), 9) << "a text is not read as a number";
  EXPECT_EQ(GetProfileString("Default", "Number", "d"), "d");
  EXPECT_FALSE(GetProfileBinary("Default", "Text"));
  EXPECT_EQ(GetProfileInt("Default", "Blob", 4), 4);

  EXPECT_EQ(GetProfileInt("Default", "Number", 0), -1);
  EXPECT_EQ(GetProfileString("Default", "Text", ""), "42");
  EXPECT_EQ(GetProfileBinary("Default", "Blob"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(GetProfileInt("Other Section", "Number", 11), 11);

  EXPECT_TRUE(DeleteProfileValue("Default", "Number"));
  EXPECT_EQ(GetProfileInt("Default", "Number", 6), 6);
  ResetForTests();
  SetProfileKey("Brelvane", "Melodane");
  EXPECT_EQ(GetProfileInt("Default", "Number", 6), 6);
  EXPECT_EQ(GetProfileString("Default", "Text", ""), "42");
}

TEST_F(Registry, ChangeIsWrittenAtOnceForOtherReaders) {
  ASSERT_TRUE(WriteProfileInt("Default", "EnableFreeDB", 1));
  EXPECT_EQ(HelperGet("EnableFreeDB"), "1");
  ASSERT_TRUE(WriteProfileInt("Default", "EnableFreeDB", 0));
  EXPECT_EQ(HelperGet("EnableFreeDB"), "0");
  ASSERT_TRUE(DeleteProfileValue("Default", "EnableFreeDB"));
  EXPECT_EQ(HelperGet("EnableFreeDB"), "none");
  struct stat st {};
  ASSERT_EQ(stat(UserFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "the settings are the user's alone";
}

TEST_F(Registry, ChangeByAnotherProcessIsPickedUp) {
  ASSERT_TRUE(WriteProfileInt("Default", "Mine", 1));
  EXPECT_EQ(GetProfileInt("Default", "Theirs", -1), -1);
  ASSERT_EQ(testenv::Run({platformtest::HelperPath(), "reg-set", "Theirs", "2"}), 0);
  EXPECT_EQ(GetProfileInt("Default", "Theirs", -1), 2);
  EXPECT_EQ(GetProfileInt("Default", "Mine", -1), 1) << "their write kept ours";
  // And our next write keeps theirs.
  ASSERT_TRUE(WriteProfileInt("Default", "Mine", 3));
  EXPECT_EQ(HelperGet("Theirs"), "2");
}

// Another process may replace the file twice between two of our reads; the second copy can get
// back the inode number of the first (the file system hands freed numbers out again), and with
// the same size and within one tick of the file system's clock, the same time stamp. The change
// must still be seen. The writes here keep one time stamp, as writes within one tick get.
TEST_F(Registry, QuickSuccessiveOutsideWritesAreAllSeen) {
  ASSERT_TRUE(WriteProfileInt("Default", "A", 0));
  ASSERT_TRUE(WriteProfileInt("Default", "B", 0));
  auto outsideWrite = [](int a, int b) {
    HiveData hive;
    KeyData& key = hive[FoldCase(kKey)];
    key.path = kKey;
    key.values["a"] = {"A", Value::Dw(static_cast<uint32_t>(a))};
    key.values["b"] = {"B", Value::Dw(static_cast<uint32_t>(b))};
    ASSERT_TRUE(platform::fs::WriteFileAtomically(UserFile(), FormatRegText(hive, "HKEY_CURRENT_USER")));
    const timespec sameTick[2] = {{1800000000, 0}, {1800000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, UserFile().c_str(), sameTick, 0), 0);
  };
  for (int round = 1; round <= 200; ++round) {
    ASSERT_EQ(GetProfileInt("Default", "A", -1), round - 1);
    outsideWrite(round, round - 1);
    outsideWrite(round, round);
    ASSERT_EQ(GetProfileInt("Default", "A", -1), round) << "round " << round;
    ASSERT_EQ(GetProfileInt("Default", "B", -1), round) << "round " << round;
  }
}

// Every write goes through a new file renamed into place: a reader in another process, reading
// all the time, always finds a whole file whose values belong together.
TEST_F(Registry, ReaderInAnotherProcessNeverSeesAHalfWrittenFile) {
  ASSERT_TRUE(WriteProfileInt("Default", "Counter", 0));
  ASSERT_TRUE(WriteProfileBinary("Default", "Blob", std::vector<uint8_t>(4000, 0)));
  Child reader({"reg-reader"});
  ASSERT_TRUE(reader.Started());
  for (int i = 1; i <= 300; ++i) {
    WriteBatch batch;
    ASSERT_TRUE(WriteProfileInt("Default", "Counter", i));
    ASSERT_TRUE(WriteProfileBinary("Default", "Blob", std::vector<uint8_t>(4000 + i * 7, static_cast<uint8_t>(i))));
  }
  reader.CloseInput();
  std::string line = reader.ReadLine();
  EXPECT_EQ(reader.Wait(), 0);
  long reads = -1, bad = -1;
  ASSERT_EQ(std::sscanf(line.c_str(), "reads %ld bad %ld", &reads, &bad), 2) << line;
  EXPECT_GT(reads, 10);
  EXPECT_EQ(bad, 0) << line;
  for (const auto& name : platform::fs::ListFolder(UserFolder()))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
}

// Counts the times a new registry.reg was renamed into place.
class ReplaceCounter {
 public:
  explicit ReplaceCounter(const std::string& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~ReplaceCounter() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  int Count() {
    alignas(inotify_event) char buf[8192];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if ((e->mask & IN_MOVED_TO) && e->len && std::string(e->name) == "registry.reg") ++count_;
        // A file written in place (not through a rename) counts too.
        if ((e->mask & IN_CLOSE_WRITE) && e->len && std::string(e->name) == "registry.reg") ++count_;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return count_;
  }

 private:
  int fd_ = -1;
  int count_ = 0;
};

TEST_F(Registry, WriteBatchWritesOnceWhenTheLastBatchEnds) {
  ASSERT_TRUE(WriteProfileInt("Default", "Before", 1));
  ReplaceCounter writes(UserFolder());
  ASSERT_TRUE(writes.Ok());
  {
    WriteBatch outer;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(WriteProfileInt("Default", Named("V", i), i));
    {
      WriteBatch inner;
      ASSERT_TRUE(WriteProfileString("Default", "Inner", "x"));
    }
    EXPECT_EQ(writes.Count(), 0) << "nothing is written while a batch is open";
    EXPECT_EQ(HelperGet("V5"), "none");
    EXPECT_EQ(GetProfileInt("Default", "V99", -1), 99) << "the batch reads its own changes";
  }
  EXPECT_EQ(writes.Count(), 1);
  EXPECT_EQ(HelperGet("V99"), "99");
  EXPECT_EQ(HelperGet("Before"), "1");
  ResetForTests();
  SetProfileKey("Brelvane", "Melodane");
  EXPECT_EQ(GetProfileString("Default", "Inner", ""), "x");
  EXPECT_EQ(GetProfileInt("Default", "V0", -1), 0);

  // A batch without changes writes nothing.
  { WriteBatch empty; }
  EXPECT_EQ(writes.Count(), 1);
}

// A change that cannot reach the file is told, with the file and the system's reason, by a
// single write and by a batch alike; a write that succeeds tells nothing.
TEST_F(Registry, AWriteThatDoesNotReachTheFileIsToldWithTheFileAndTheReason) {
  std::vector<std::pair<std::string, std::string>> told;
  SetWriteFailureHandler([&](const std::string& file, const std::string& reason) { told.push_back({file, reason}); });
  ASSERT_TRUE(WriteProfileInt("Default", "Kept", 1));
  { WriteBatch batch; ASSERT_TRUE(WriteProfileInt("Default", "AlsoKept", 2)); }
  EXPECT_TRUE(told.empty());
  // The settings folder's disk is full.
  const std::string hive = HiveFilePath(Hive::CurrentUser);
  const auto text = platform::fs::ReadWholeFile(hive);
  ASSERT_TRUE(text);
  testenv::SmallDisk disk(UserFolder(), 64 * 1024);
  if (!disk.Mounted()) {
    SetWriteFailureHandler({});
    GTEST_SKIP() << disk.Why();
  }
  WriteText(hive, *text);
  ResetForTests();
  SetProfileKey("Brelvane", "Melodane");
  ASSERT_TRUE(disk.Fill());
  EXPECT_FALSE(WriteProfileInt("Default", "Lost", 3));
  { WriteBatch batch; (void)WriteProfileInt("Default", "LostToo", 4); }  // taken by the batch, whose end fails
  EXPECT_EQ(GetProfileInt("Default", "AlsoKept", -1), 2);
  SetWriteFailureHandler({});
  const std::pair<std::string, std::string> expected{hive, std::strerror(ENOSPC)};
  EXPECT_EQ(told, (std::vector<std::pair<std::string, std::string>>{expected, expected}));
}

// A batch is applied to the file as it is when the batch ends: a value another process wrote
// while the batch was open stays.
TEST_F(Registry, WriteBatchKeepsWhatAnotherProcessWroteMeanwhile) {
  ASSERT_TRUE(WriteProfileInt("Default", "Mine", 0));
  {
    WriteBatch batch;
    ASSERT_TRUE(WriteProfileInt("Default", "Mine", 1));
    ASSERT_TRUE(DeleteProfileValue("Default", "Mine") && WriteProfileInt("Default", "Mine", 2));
    ASSERT_EQ(testenv::Run({platformtest::HelperPath(), "reg-set", "Theirs", "7"}), 0);
    ASSERT_TRUE(WriteProfileInt("Default", "AlsoMine", 3));
  }
  EXPECT_EQ(HelperGet("Theirs"), "7");
  EXPECT_EQ(HelperGet("Mine"), "2");
  EXPECT_EQ(HelperGet("AlsoMine"), "3");
  EXPECT_EQ(GetProfileInt("Default", "Theirs", -1), 7);
}

// A writer killed half-way leaves its temporary file beside the hive; the next start removes it,
// but not one of a writer that still runs.
TEST_F(Registry, TemporaryFilesOfAKilledWriterAreRemovedAtTheNextStart) {
  ASSERT_TRUE(WriteProfileInt("Default", "A", 1));
  std::string out;
  ASSERT_EQ(testenv::Run({"/bin/sh", "-c", "echo $$"}, &out), 0);
  const std::string gone = UserFile() + ".tmp-" + std::to_string(std::stol(out)) + "-0";
  const std::string running = UserFile() + ".tmp-" + std::to_string(getpid()) + "-77";
  WriteText(gone, "half a file");
  WriteText(running, "being written");
  ResetForTests();
  SetProfileKey("Brelvane", "Melodane");
  EXPECT_EQ(GetProfileInt("Default", "A", -1), 1);
  EXPECT_FALSE(platform::fs::FileExists(gone));
  EXPECT_TRUE(platform::fs::FileExists(running));
}

TEST_F(Registry, SettingsFileThatIsALinkStaysALink) {
  const std::string real = testenv::CaseDir() + "elsewhere/settings.reg";
  ASSERT_TRUE(platform::fs::CreateFolders(UserFolder()));
  ASSERT_TRUE(platform::fs::CreateFolders(testenv::CaseDir() + "elsewhere"));
  // A relative link, as a dotfiles manager makes them; the file it names does not exist yet.
  ASSERT_EQ(symlink("../../elsewhere/settings.reg", UserFile().c_str()), 0);
  ASSERT_TRUE(WriteProfileInt("Default", "A", 1));
  ASSERT_TRUE(WriteProfileInt("Default", "B", 2));
  struct stat st {};
  ASSERT_EQ(lstat(UserFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(platform::fs::ReadWholeFile(real).value_or("").find("\"B\"=dword:00000002"), std::string::npos);
  EXPECT_EQ(HelperGet("A"), "1");
  for (const auto& name : platform::fs::ListFolder(testenv::CaseDir() + "elsewhere"))
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;

  // A damaged file behind the link is set aside beside it; the link stays and the next write
  // goes through it again.
  WriteText(real, "damaged");
  ResetForTests();
  SetProfileKey("Brelvane", "Melodane");
  EXPECT_EQ(GetProfileInt("Default", "A", -1), -1);
  ASSERT_TRUE(WriteProfileInt("Default", "C", 3));
  ASSERT_EQ(lstat(UserFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(platform::fs::ReadWholeFile(real).value_or("").find("\"C\"=dword:00000003"), std::string::npos);
}

// The machine hive is looked for in each system configuration folder in turn; the first that
// holds one wins.
TEST_F(Registry, MachineHiveIsTheFirstFoundInTheConfigFolders) {
  auto hive = [](const std::string& version) {
    return "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software\\Brelvane\\Melodane\\User]\n"
           "\"Version\"=\"" + version + "\"\n";
  };
  const std::string a = testenv::CaseDir() + "a", b = testenv::CaseDir() + "b", c = testenv::CaseDir() + "c";
  WriteText(b + "/Brelvane/registry.reg", hive("b"));
  WriteText(c + "/Brelvane/registry.reg", hive("c"));
  setenv("XDG_CONFIG_DIRS", (a + ":" + b + ":" + c).c_str(), 1);
  ResetForTests();
  EXPECT_EQ(MachineFile(), b + "/Brelvane/registry.reg");
  auto key = RegKey::Open(Hive::LocalMachine, "Software\\Brelvane\\Melodane\\User");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->QueryString("Version"), "b");

  // With none holding one, the first folder is named.
  setenv("XDG_CONFIG_DIRS", a.c_str(), 1);
  ResetForTests();
  EXPECT_EQ(MachineFile(), a + "/Brelvane/registry.reg");
  EXPECT_FALSE(RegKey::Open(Hive::LocalMachine, "Software\\Brelvane\\Melodane\\User"));
}

}  // namespace
