// The per-case folders: each case gets its own, and it goes when the case ends, whatever its
// result, unless it is asked to stay.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TestEnv.h"

namespace {

// Cases that the test below runs in a second process of this program; not run on their own.
void LeaveAFile() {
  std::ofstream(testenv::CaseDir() + "home/left.txt") << "x";
  std::printf("case folder: %s\n", testenv::CaseDir().c_str());
  std::fflush(stdout);
}
TEST(CaseFolderOf, DISABLED_APassingCase) { LeaveAFile(); }
TEST(CaseFolderOf, DISABLED_AFailingCase) {
  LeaveAFile();
  ADD_FAILURE() << "fails on purpose";
}
TEST(CaseFolderOf, DISABLED_ASkippedCase) {
  LeaveAFile();
  GTEST_SKIP() << "skipped on purpose";
}

std::string FolderOfRun(const std::string& caseName, bool keep, int* status) {
  if (keep) setenv("MELODANE_KEEP_TEST_DIRS", "1", 1);
  std::string out;
  *status = testenv::Run({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                          "--gtest_filter=CaseFolderOf.DISABLED_" + caseName},
                         &out);
  unsetenv("MELODANE_KEEP_TEST_DIRS");
  const std::string tag = "case folder: ";
  size_t at = out.find(tag);
  if (at == std::string::npos) return {};
  return out.substr(at + tag.size(), out.find('\n', at) - at - tag.size());
}

TEST(CaseFolder, IsRemovedWhateverTheResultUnlessAskedToStay) {
  unsetenv("MELODANE_KEEP_TEST_DIRS");
  struct Case {
    const char* name;
    int status;
  } cases[] = {{"APassingCase", 0}, {"AFailingCase", 1}, {"ASkippedCase", 0}};
  for (const auto& c : cases) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (keep ? " kept" : ""));
      int status = -1;
      const std::string folder = FolderOfRun(c.name, keep, &status);
      EXPECT_EQ(status, c.status);
      ASSERT_FALSE(folder.empty());
      EXPECT_EQ(folder.rfind(testenv::CaseDir(), 0), 0u) << "made under this case's TMPDIR";
      EXPECT_EQ(std::filesystem::exists(folder + "home/left.txt"), keep) << folder;
    }
  }
}

// A program a test started goes with the test program, however that ends: a window manager or
// the program under test left running would be in the next test's way on the shared X server.
void StartASleeperAndEnd(void (*end)()) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t sleeper = testenv::Spawn({"sleep", "600"}, nullptr, null, null);
  std::printf("sleeper: %d\n", static_cast<int>(sleeper));
  std::fflush(stdout);
  end();
}
TEST(SpawnedBy, DISABLED_ATestThatEnds) { StartASleeperAndEnd([] { std::_Exit(3); }); }
TEST(SpawnedBy, DISABLED_ATestThatAborts) { StartASleeperAndEnd([] { std::abort(); }); }
TEST(SpawnedBy, DISABLED_ATestThatIsKilled) { StartASleeperAndEnd([] { kill(getpid(), SIGKILL); }); }

// Gone, or a zombie waiting for whoever took it on.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(TestSpawn, TheProgramEndsWithTheTestProgramHoweverItEnds) {
  for (const char* how : {"ATestThatEnds", "ATestThatAborts", "ATestThatIsKilled"}) {
    SCOPED_TRACE(how);
    std::string out;
    EXPECT_NE(testenv::Run({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                            std::string("--gtest_filter=SpawnedBy.DISABLED_") + how},
                           &out, 60000),
              0);
    const size_t at = out.find("sleeper: ");
    ASSERT_NE(at, std::string::npos) << out;
    const pid_t sleeper = std::atoi(out.c_str() + at + 9);
    ASSERT_GT(sleeper, 0) << out;
    const bool ended = testenv::WaitUntil([&] { return Ended(sleeper); }, 10000, 20);
    if (!ended) kill(sleeper, SIGKILL);
    EXPECT_TRUE(ended) << "the program it started still runs";
  }
}

}  // namespace
