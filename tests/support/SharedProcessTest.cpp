// A test program runs all its cases in one process: each case must still start in folders of its
// own, with the reset hooks run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/TestEnv.h"

namespace {

int g_resets = 0;
testenv::Registrar countResets([] { ++g_resets; });

std::string g_firstHome;
int g_resetsSeenFirst = -1;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

TEST(SharedProcess, AFirstCaseLeavesAFileInItsHome) {
  g_firstHome = Env("HOME");
  g_resetsSeenFirst = g_resets;
  ASSERT_EQ(g_firstHome.rfind(testenv::CaseDir(), 0), 0u);
  std::ofstream(g_firstHome + "/left-behind") << "x";
  std::ofstream(Env("XDG_CONFIG_HOME") + "/left-behind") << "x";
}

TEST(SharedProcess, TheNextCaseStartsAfresh) {
  if (g_firstHome.empty()) GTEST_SKIP() << "runs after AFirstCaseLeavesAFileInItsHome";
  EXPECT_NE(Env("HOME"), g_firstHome);
  EXPECT_EQ(Env("HOME").rfind(testenv::CaseDir(), 0), 0u);
  struct stat st;
  EXPECT_NE(stat((Env("HOME") + "/left-behind").c_str(), &st), 0);
  EXPECT_NE(stat((Env("XDG_CONFIG_HOME") + "/left-behind").c_str(), &st), 0);
  EXPECT_NE(stat(g_firstHome.c_str(), &st), 0) << "a passed case's folder is removed";
  // Once at the end of the first case, once at the start of this one.
  EXPECT_EQ(g_resets, g_resetsSeenFirst + 2);
}

}  // namespace
