// The built program run as a user runs it: ended by a termination signal while a message box or
// a dialog waits for the user, it ends at once and saves as a normal exit does; started without
// its sound and media library, it comes up all the same and says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestEnv.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kPolicyKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr int kPollMs = 50;

// Started in `folder` when one is given.
pid_t Start(const std::string& program, const std::string& folder = {}) {
  return testenv::Spawn({program}, nullptr, -1, -1, folder);
}

// The exit status once the process ended within the limit; -1 when it was killed by a signal or
// had to be killed because it did not end.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  int result = -1;
  const bool ended = testenv::WaitUntil([&] {
    if (waitpid(pid, &status, WNOHANG) != pid) return false;
    result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }, static_cast<int>(limit.count()), kPollMs);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return result;
}

// How many windows titled `title` are up.
int WindowsShown(const std::string& title) {
  std::string out;
  if (testenv::Run({MELODANE_XWIN, "find", title}, &out, 10000) != 0) return 0;
  return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

bool WindowShown(const std::string& title) { return WindowsShown(title) > 0; }

std::string UserHiveText() {
  platform::reg::ResetForTests();
  return platform::fs::ReadWholeFile(platform::reg::HiveFilePath(platform::reg::Hive::CurrentUser)).value_or("");
}

uint32_t AutoRunValue() {
  platform::reg::ResetForTests();
  auto key = platform::reg::RegKey::Open(platform::reg::Hive::CurrentUser, kPolicyKey);
  return key ? key->QueryDword("NoDriveTypeAutoRun").value_or(0) : 0;
}

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    auto key = platform::reg::RegKey::Create(platform::reg::Hive::CurrentUser, kPolicyKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetDword("NoDriveTypeAutoRun", 145));
    platform::reg::ResetForTests();
  }
  void TearDown() override {
    if (program_ > 0) WaitExit(program_, std::chrono::milliseconds(100));
  }

  // Starts the program, waits for the window titled `title`, sends `sig`: the program ends with
  // status 0, its settings saved and AutoRun given back.
  void EndsOnSignalWhileShown(const std::string& title, int sig) {
    std::filesystem::remove(platform::reg::HiveFilePath(platform::reg::Hive::CurrentUser));
    SetUp();
    program_ = Start(testenv::BuiltProgram("melodane"));
    ASSERT_GT(program_, 0);
    // A sanitizer build on a busy machine can take a while to put its window up.
    ASSERT_TRUE(testenv::WaitUntil([&] { return WindowShown(title); }, 30000, kPollMs)) << "no window " << title;
    ASSERT_EQ(AutoRunValue(), 177u) << "AutoRun is held while the program runs";
    kill(program_, sig);
    EXPECT_EQ(WaitExit(program_, std::chrono::milliseconds(20000)), 0) << "the program did not end on the signal";
    program_ = -1;
    const std::string hive = UserHiveText();
    for (const char* saved : {"[HKEY_CURRENT_USER\\Software\\Brelvane\\Melodane\\Default]", "\"SaveToFolder\"=",
                              "\"EnableFreeDB\"=dword:00000001"})
      EXPECT_NE(hive.find(saved), std::string::npos) << saved << " not saved in:\n" << hive;
    EXPECT_EQ(AutoRunValue(), 145u);
  }

  pid_t program_ = -1;
};

// The temporary folder cannot be made: its message box is up before the window is.
TEST_F(ProgramRun, ATerminationSignalEndsItWhileAMessageBoxWaits) {
  const std::string temp = testenv::CaseDir() + "cache/melodane/temp/";
  ASSERT_TRUE(platform::fs::CreateFolders(temp));
  ASSERT_TRUE(platform::fs::WriteFileAtomically(temp + "DADUDI86", "in the way"));
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    EndsOnSignalWhileShown("Melodane", sig);
  }
}

// A drive that was never chosen: the drive dialog asks for one.
TEST_F(ProgramRun, ATerminationSignalEndsItWhileADialogWaits) {
  setenv("MELODANE_EMULATED_DRIVES", (testenv::CaseDir() + "empty tray").c_str(), 1);
  EndsOnSignalWhileShown("Select Reading and Writing Drives", SIGTERM);
  unsetenv("MELODANE_EMULATED_DRIVES");
}

// The program and the two libraries it links, in a folder of their own without the media library
// it loads once its window is up (started there: the build's search path holds the folder it is
// started in).
TEST_F(ProgramRun, WithoutItsMediaLibraryTheWindowComesUpAndSaysWhy) {
  const std::string bin = testenv::CaseDir() + "bin/";
  ASSERT_TRUE(std::filesystem::create_directories(bin));
  for (const char* file : {"melodane", "libzav.so", "libpfc.so"}) {
    const std::string from = testenv::BuiltProgram(file);
    std::error_code ec;
    std::filesystem::create_hard_link(from, bin + file, ec);
    if (ec) {
      ASSERT_TRUE(std::filesystem::copy_file(from, bin + file)) << from;
    }
  }
  program_ = Start(bin + "melodane", bin);
  ASSERT_GT(program_, 0);
  // The main window and the message box over it.
  EXPECT_TRUE(testenv::WaitUntil([] { return WindowsShown("Melodane") >= 2; }, 30000, kPollMs))
      << "no message that the media library is missing";
  kill(program_, SIGTERM);
  EXPECT_EQ(WaitExit(program_, std::chrono::milliseconds(20000)), 0);
  program_ = -1;
}

}  // namespace
