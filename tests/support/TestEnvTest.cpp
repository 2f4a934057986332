// The per-case folders: each case gets its own, and it goes when the case ends, whatever its
// result, unless it is asked to stay.

#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
