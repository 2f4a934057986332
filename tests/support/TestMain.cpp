/*
 * Runs every test after the flags are parsed and the test environment installed.
 */
#include <gtest/gtest.h>

#include "tests/support/TestEnv.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testenv::Install();
  return RUN_ALL_TESTS();
}
