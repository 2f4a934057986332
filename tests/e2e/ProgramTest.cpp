#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "shell/SettingsStore.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/library/LibraryFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

pid_t Start(const std::vector<std::string>& argv) { return testenv::Spawn(argv); }

// Waits for the process to end; its exit status, or -1 when it did not end in time (then killed)
// or was killed by a signal.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  if (testenv::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, static_cast<int>(limit.count()), 20))
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

std::string Xwin(const std::vector<std::string>& args, int* status = nullptr) {
  std::vector<std::string> argv{MELODANE_XWIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  int rc = testenv::Run(argv, &out, 10000);
  if (status) *status = rc;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Each check of the program's windows starts an X client, so they are not checked in a tight loop.
constexpr int kPollMs = 50;

// The main window of the program `pid`, or of any program when -1. Another test's program may
// have a window of the same title on the shared X server.
std::string FindMainWindow(pid_t pid = -1) {
  std::vector<std::string> args{"find", "Melodane"};
  if (pid > 0) args.push_back(std::to_string(pid));
  std::string ids = Xwin(args);
  return ids.substr(0, ids.find('\n'));
}

const char kPolicyKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

std::string UserHiveText() {
  return platform::fs::ReadWholeFile(platform::reg::HiveFilePath(platform::reg::Hive::CurrentUser))
      .value_or("");
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    // A window manager, so windows can be minimised, restored and raised as on a desktop; one left
    // running would keep it out.
    ASSERT_TRUE(testenv::WaitUntil([] { return testenv::Run({MELODANE_XWIN, "wm"}, nullptr, 10000) == 1; }, 5000, kPollMs))
        << "a window manager runs already";
    wm_ = Start({"/usr/bin/env", "LC_ALL=C", "twm", "-f", MELODANE_TWMRC});
    ASSERT_GT(wm_, 0);
    ASSERT_TRUE(testenv::WaitUntil([] { return testenv::Run({MELODANE_XWIN, "wm"}, nullptr, 10000) == 0; },
        10000, kPollMs));
    auto key = platform::reg::RegKey::Create(platform::reg::Hive::CurrentUser, kPolicyKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetDword("NoDriveTypeAutoRun", 145));
    platform::reg::ResetForTests();
  }
  void TearDown() override {
    if (program_ > 0) WaitExit(program_, 100ms);
    if (wm_ > 0) {
      kill(wm_, SIGTERM);
      WaitExit(wm_, 2000ms);
    }
  }

  uint32_t AutoRunValue() {
    platform::reg::ResetForTests();
    auto key = platform::reg::RegKey::Open(platform::reg::Hive::CurrentUser, kPolicyKey);
    return key ? key->QueryDword("NoDriveTypeAutoRun").value_or(0) : 0;
  }

  std::string StartProgramAndWaitForWindow() {
    program_ = Start({testenv::BuiltProgram("melodane")});
    EXPECT_GT(program_, 0);
    std::string id;
    // A sanitizer build on a busy machine can take a while to put its window up.
    EXPECT_TRUE(testenv::WaitUntil([&] { return !(id = FindMainWindow(program_)).empty(); }, 20000, kPollMs))
        << "no window titled Melodane within 20 s";
    return id;
  }

  void ExpectSettingsSavedAndAutoRunRestored() {
    std::string hive = UserHiveText();
    EXPECT_NE(hive.find("[HKEY_CURRENT_USER\\Software\\Brelvane\\Melodane\\Default]"), std::string::npos);
    for (const char* line : {"\"EnableFreeDB\"=dword:00000001", "\"ShowToolTips\"=dword:00000001",
                             "\"DiscMediaSpace\"=dword:000012be", "\"ImportType\"=\"CDG\"",
                             "\"SoftwareBoost\"=\"0.000000\"", "\"AutoPlayDelay\"=dword:00000000",
                             "\"ReaderSpeed\"=dword:00000000", "\"BackgroundColor\"=dword:00010101",
                             "\"KaraokeAudioID\"=dword:00000000", "\"SaveToFolder\"=",
                             "\"WindowWidth\"="})
      EXPECT_NE(hive.find(line), std::string::npos) << line;
    platform::reg::ResetForTests();
    auto key = platform::reg::RegKey::Open(platform::reg::Hive::CurrentUser,
                                           "Software\\Brelvane\\Melodane\\Default");
    ASSERT_TRUE(key);
#define MELODANE_EXPECT_SAVED(name, def) EXPECT_TRUE(key->Query(#name).has_value()) << #name;
    MELODANE_SETTINGS(MELODANE_EXPECT_SAVED, MELODANE_EXPECT_SAVED)
#undef MELODANE_EXPECT_SAVED
    for (const char* name : {"AutoPlayDelay", "ReaderSpeed", "WriterSpeed", "BackgroundColor",
                             "SoftwareBoost", "SaveToFolder", "HoldAutoRunValue", "WindowMaximized",
                             "WindowLeft_X", "WindowTop_Y", "WindowWidth", "WindowHeight"})
      EXPECT_TRUE(key->Query(name).has_value()) << name;
    EXPECT_EQ(AutoRunValue(), 145u);
  }

  pid_t wm_ = -1;
  pid_t program_ = -1;
};

TEST_F(ProgramTest, SingleInstanceActivatesTheRunningCopyAndCloseEndsTheProgram) {
  std::string window = StartProgramAndWaitForWindow();
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(testenv::WaitUntil([&] { return AutoRunValue() == 177; }, 3000, kPollMs))
      << "AutoRun is held while running";

  // The folders of the first start.
  std::string data = platform::fs::CommonAppDataFolder() + "Brelvane/Melodane/";
  EXPECT_TRUE(testenv::WaitUntil([&] { return platform::fs::FolderExists(data + "Recorded Songs/"); },
      3000, kPollMs));
  EXPECT_TRUE(platform::fs::FolderExists(platform::fs::MusicFolder() + "Songs/"));
  EXPECT_TRUE(platform::fs::FolderExists(platform::fs::PrivateTempFolder() + "DADUDI86/"));

  // Minimise once the window manager has taken the window on.
  ASSERT_TRUE(testenv::WaitUntil([&] { return Xwin({"state", window}) == "normal mapped"; }, 5000, kPollMs))
      << Xwin({"state", window});
  ASSERT_TRUE(testenv::WaitUntil([&] {
    Xwin({"iconify", window});
    return testenv::WaitUntil([&] { return Xwin({"state", window}).rfind("iconic", 0) == 0; }, 500, kPollMs);
  }, 5000, kPollMs));

  pid_t second = Start({testenv::BuiltProgram("melodane")});
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitExit(second, 10000ms), 0) << "a second copy ends at once with status 0";
  EXPECT_TRUE(testenv::WaitUntil([&] { return Xwin({"state", window}) == "normal mapped"; }, 3000, kPollMs))
      << "the running copy's window is restored: " << Xwin({"state", window});
  EXPECT_TRUE(testenv::WaitUntil([&] {
    int rc = 1;
    Xwin({"istop", window}, &rc);
    return rc == 0;
  }, 3000, kPollMs)) << "and raised";
  EXPECT_EQ(AutoRunValue(), 177u) << "the second copy leaves AutoRun alone";

  Xwin({"close", window});
  EXPECT_EQ(WaitExit(program_, 15000ms), 0);
  program_ = -1;
  ExpectSettingsSavedAndAutoRunRestored();
}

TEST_F(ProgramTest, TerminationSignalRunsTheShutDown) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    ASSERT_FALSE(StartProgramAndWaitForWindow().empty());
    EXPECT_TRUE(testenv::WaitUntil([&] { return AutoRunValue() == 177; }, 3000, kPollMs));
    kill(program_, sig);
    EXPECT_EQ(WaitExit(program_, 15000ms), 0);
    program_ = -1;
    ExpectSettingsSavedAndAutoRunRestored();
  }
}

// A settings file that is a pipe would keep the program waiting for a writer before its window:
// it is set aside as a damaged file is, the program starts with the defaults, and its settings
// are saved into a new file at the end.
TEST_F(ProgramTest, ASettingsFileThatIsAPipeIsSetAsideAndTheProgramStarts) {
  const std::string hive = platform::reg::HiveFilePath(platform::reg::Hive::CurrentUser);
  const std::string folder = hive.substr(0, hive.rfind('/') + 1);
  ASSERT_EQ(std::remove(hive.c_str()), 0);
  ASSERT_EQ(::mkfifo(hive.c_str(), 0600), 0);
  program_ = Start({testenv::BuiltProgram("melodane")});
  ASSERT_GT(program_, 0);
  std::string id;
  const bool up = testenv::WaitUntil([&] { return !(id = FindMainWindow(program_)).empty(); }, 20000, kPollMs);
  if (!up) {
    // Lets a program that waits for a writer go on, so that the test ends.
    const int fd = ::open(hive.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  ASSERT_TRUE(up) << "no window within 20 s";
  kill(program_, SIGTERM);
  EXPECT_EQ(WaitExit(program_, 15000ms), 0);
  program_ = -1;
  struct stat st {};
  ASSERT_EQ(::lstat(hive.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  int pipes = 0;
  for (const std::string& name : platform::fs::ListFolder(folder))
    if (name.rfind("registry.reg.damaged-", 0) == 0 && ::lstat((folder + name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
      ++pipes;
  EXPECT_EQ(pipes, 1) << "the pipe is kept aside";
  // The settings of the run are in the new file (the policy key went with the pipe).
  EXPECT_NE(UserHiveText().find("\"ShowToolTips\"=dword:00000001"), std::string::npos) << UserHiveText();
}

TEST_F(ProgramTest, FirstStartWritesTheSongListFileOfTheSongFolder) {
  // The default song folder of a first start, holding songs of several kinds.
  const std::string songs = platform::fs::MusicFolder() + "Songs/";
  const std::string sub = songs + "More Songs/";
  ASSERT_TRUE(platform::fs::CreateFolders(sub));
  ASSERT_FALSE(libfixtures::MakeMp3(songs + "pair.mp3", 2.0, "Pair Title", "Pair Artist").empty());
  ASSERT_TRUE(libfixtures::MakeFile(songs + "pair.cdg", 7200));
  ASSERT_TRUE(libfixtures::MakeKma(songs + "song.kma", "Kma Artist", "Kma Title", "03:33", 0, 1000));
  ASSERT_TRUE(libfixtures::MakeKma(songs + "hd.kma", "Hd Artist", "Hd Title", "02:22", 5, 1000));
  ASSERT_FALSE(libfixtures::MakeMp3(songs + "lone.mp3", 1.0, "Lone", "No Lyrics").empty());
  // An MP3+G pair in one archive: its tags and time come from the MP3 inside.
  const std::string inner = testenv::CaseDir() + "zipped.mp3";
  ASSERT_FALSE(libfixtures::MakeMp3(inner, 3.0, "Zip Title", "Zip Artist").empty());
  ASSERT_TRUE(songfix::WriteZip(songs + "packed.zip", {{"packed.mp3", fixtures::ReadFile(inner)},
                                                      {"packed.cdg", std::vector<uint8_t>(7200, 0)}}));

  ASSERT_FALSE(StartProgramAndWaitForWindow().empty());
  const std::string list = songs + "Melodane-Karaoke-List.txt";
  ASSERT_TRUE(testenv::WaitUntil([&] { return platform::fs::FileExists(list); }, 20000, kPollMs))
      << "no song-list file";
  const std::string text = platform::fs::ReadWholeFile(list).value_or("");
  for (const std::string& line :
       {"00:02\tPair Title\tPair Artist\t" + songs + "pair.mp3\n", "03:33\tKma Title\tKma Artist\t" + songs + "song.kma\n",
        "02:22\tHd Title\tHd Artist\t" + songs + "hd.kma\n",
        "00:03\tZip Title\tZip Artist\t" + songs + "packed.zip\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
  // An MP3 without its lyrics is no karaoke song.
  EXPECT_EQ(text.find("lone.mp3"), std::string::npos);
  kill(program_, SIGTERM);
  EXPECT_EQ(WaitExit(program_, 15000ms), 0);
  program_ = -1;
}

// Runs the program with one variable changed (nullptr: removed); its status and standard error.
int RunProgramWith(const char* name, const char* value, std::string* err) {
  const char* old = std::getenv(name);
  const std::string saved = old ? old : "";
  if (value) setenv(name, value, 1); else unsetenv(name);
  std::string out;
  int status = testenv::Run({testenv::BuiltProgram("melodane")}, &out, 20000, err);
  if (old) setenv(name, saved.c_str(), 1); else unsetenv(name);
  return status;
}

TEST(ProgramStart, WithoutADisplayItSaysSoInOneLineAndEnds) {
  for (const char* display : {static_cast<const char*>(nullptr), ":97"}) {
    SCOPED_TRACE(display ? display : "no DISPLAY");
    std::string err;
    EXPECT_EQ(RunProgramWith("DISPLAY", display, &err), 1);
    EXPECT_EQ(err.rfind("Melodane needs an X11 or XWayland display: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST(ProgramStart, WithoutItsRuntimeFolderItSaysSoAndFails) {
  const std::string missing = testenv::CaseDir() + "no-such-runtime";
  std::string err;
  EXPECT_EQ(RunProgramWith("XDG_RUNTIME_DIR", missing.c_str(), &err), 1);
  EXPECT_NE(err.find("private runtime folder " + missing + "/melodane/"), std::string::npos) << err;
  EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
  EXPECT_TRUE(FindMainWindow().empty()) << "no window was shown";
}

// Installed under a prefix of its own, the program runs from there and its install values name
// a folder that the install made.
TEST_F(ProgramTest, InstalledUnderAPrefixItRunsAndItsInstallFolderExists) {
  const std::string prefix = testenv::CaseDir() + "prefix";
  std::string out;
  ASSERT_EQ(testenv::Run({"cmake", "--install", MELODANE_BUILD_DIR, "--prefix", prefix}, &out), 0) << out;
  const std::string hiveFile = prefix + "/etc/xdg/Brelvane/registry.reg";
  auto text = platform::fs::ReadWholeFile(hiveFile);
  ASSERT_TRUE(text) << hiveFile;
  platform::reg::HiveData hive;
  std::string error;
  ASSERT_TRUE(platform::reg::ParseRegText(*text, "HKEY_LOCAL_MACHINE", hive, &error)) << error;
  const auto& values = hive[platform::reg::FoldCase("Software\\Brelvane\\Melodane\\User")].values;
  ASSERT_TRUE(values.count("installfolder"));
  const std::string folder = values.at("installfolder").second.text;
  EXPECT_EQ(folder, prefix + "/share/melodane/");
  EXPECT_TRUE(platform::fs::FolderExists(folder)) << folder;

  // The installed program finds its libraries and its install values with no XDG_CONFIG_DIRS
  // naming the prefix.
  unsetenv("XDG_CONFIG_DIRS");
  program_ = Start({prefix + "/bin/melodane"});
  ASSERT_GT(program_, 0);
  std::string window;
  EXPECT_TRUE(testenv::WaitUntil([&] { return !(window = FindMainWindow(program_)).empty(); }, 10000, kPollMs));
  Xwin({"close", window});
  EXPECT_EQ(WaitExit(program_, 15000ms), 0);
  program_ = -1;
}

}  // namespace
