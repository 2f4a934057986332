// Libraries loaded by name at run time.

#include <gtest/gtest.h>

#include <utility>

#include "platform/dll/Dll.h"

namespace {

TEST(Dll, LoadsBindsAndReportsWhatFailed) {
  platform::Dll math("libm.so.6");
  ASSERT_TRUE(math.Loaded()) << math.Error();
  auto cosine = math.Function<double (*)(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(math.Symbol("no_such_symbol_here"), nullptr);

  // Moving hands the loaded library to the new object, and the moved-from one then reports nothing
  // loaded.
  platform::Dll moved(std::move(math));
  EXPECT_TRUE(moved.Loaded());
  EXPECT_FALSE(math.Loaded());
  // After Free, lookups on the same object find nothing, even a name it bound before.
  moved.Free();
  EXPECT_FALSE(moved.Loaded());
  EXPECT_EQ(moved.Symbol("cos"), nullptr);

  platform::Dll missing("libno-such-library.so");
  EXPECT_FALSE(missing.Loaded());
  // The error text names the library that could not be found.
  EXPECT_NE(missing.Error().find("libno-such-library.so"), std::string::npos) << missing.Error();
  EXPECT_EQ(missing.Symbol("cos"), nullptr);
  // A failed load after a good one leaves nothing loaded.
  platform::Dll again("libm.so.6");
  // Load on an object that already holds a library reports failure with false.
  EXPECT_FALSE(again.Load("libno-such-library.so"));
  EXPECT_FALSE(again.Loaded());
}

}  // namespace
