#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <memory>

#include "tests/support/TestEnv.h"

// Window tests need a QApplication on a real X server (test.sh runs them under xvfb-run). Listing
// the tests needs neither.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  bool listing = ::testing::GTEST_FLAG(list_tests);
  testenv::Install();
  std::unique_ptr<QApplication> app;
  if (!listing) app = std::make_unique<QApplication>(argc, argv);
  return RUN_ALL_TESTS();
}
