#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/text/TextNumber.h"

namespace {

TEST(TextNumber, ATrackTextNamesATrackOnlyWithinOneToNinetyNine) {
  const std::string huge(40, '9');
  struct Case {
    std::string text;
    std::optional<int> track;
  } cases[] = {
      {"", std::nullopt},       {"0", std::nullopt},  {"1", 1},
      {"99", 99},               {"100", std::nullopt}, {"-1", std::nullopt},
      {" 7", 7},                {"7a", 7},            {"07", 7},
      {"abc", std::nullopt},    {huge, std::nullopt}, {"-" + huge, std::nullopt},
      // Digits that wrap a 32- or 64-bit number round to a small one must not name a track.
      {"4294967297", std::nullopt}, {"18446744073709551617", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(textnumber::TrackNumber(c.text), c.track) << '"' << c.text << '"';
}

TEST(TextNumber, ARangeHoldsWhatAtoiReadsAndRefusesTheRest) {
  EXPECT_EQ(textnumber::LeadingNumberIn("  -12 seconds", -20, 20), -12);
  EXPECT_EQ(textnumber::LeadingNumberIn("seconds", -20, 20), 0);  // no number reads as 0
  EXPECT_EQ(textnumber::LeadingNumberIn("21", -20, 20), std::nullopt);
  EXPECT_EQ(textnumber::LeadingNumberIn("-21", -20, 20), std::nullopt);
  EXPECT_EQ(textnumber::LeadingNumberIn("5", 6, 5), std::nullopt);  // an empty range
  // The whole of int64_t: the longest texts are held at its ends rather than overflowing.
  EXPECT_EQ(textnumber::LeadingNumberIn(std::string(40, '9'), INT64_MIN, INT64_MAX), INT64_MAX);
  EXPECT_EQ(textnumber::LeadingNumberIn("9223372036854775807", INT64_MIN, INT64_MAX), INT64_MAX);
  EXPECT_EQ(textnumber::LeadingNumberIn("9223372036854775806", 0, INT64_MAX - 1), INT64_MAX - 1);
  EXPECT_EQ(textnumber::LeadingNumberIn("9223372036854775807", 0, INT64_MAX - 1), std::nullopt);
  EXPECT_EQ(textnumber::LeadingNumber(std::string(40, '9'), INT64_MAX), INT64_MAX);
  EXPECT_EQ(textnumber::LeadingNumber("123", 5), 5);
  EXPECT_EQ(textnumber::LeadingNumber("4", 5), 4);
}

}  // namespace
