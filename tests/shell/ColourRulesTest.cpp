/*
 * Checks the pure colour and layout rules used when painting controls: text colour chosen from the
 * face colour's luminance, vertical and horizontal placement of button text by style bits, and how
 * radio buttons split into groups from a list of group-start flags.
 */
#include <gtest/gtest.h>

#include "shell/controls/ColourRules.h"

using namespace colour;

namespace {

// Mid grey 128 has luminance 128 and takes black text while 127 takes white, so white text goes
// only on faces strictly darker than 128. Pure green counts as light and pure blue as dark, so the
// channels are not weighted equally.
TEST(ColourRules, TextColourFollowsTheFaceLuminance) {
  EXPECT_EQ(Luminance(128, 128, 128), 128);
  EXPECT_FALSE(WhiteTextOn(128, 128, 128));  // 128: black text
  EXPECT_TRUE(WhiteTextOn(0, 0, 255));
  EXPECT_TRUE(WhiteTextOn(127, 127, 127));
  EXPECT_FALSE(WhiteTextOn(0, 255, 0));
  EXPECT_TRUE(SliderUsesAnd(200, 200, 200));
  EXPECT_FALSE(SliderUsesAnd(0, 0, 128));
}

TEST(ColourRules, TextPlacementByStyle) {
  // Three lines of 13 pixels in a button 60 pixels high whose top is 10.
  EXPECT_EQ(TextTop(BS_MULTILINE | BS_TOP, 10, 60, 3, 13), 12);
  EXPECT_EQ(TextTop(BS_MULTILINE | BS_BOTTOM, 10, 60, 3, 13), 10 + 60 - 39 - 2);
  EXPECT_EQ(TextTop(BS_MULTILINE, 10, 60, 3, 13), (60 - 39) / 2 + 10 - 1);
  EXPECT_EQ(TextTop(BS_MULTILINE | BS_VCENTER, 10, 60, 3, 13), (60 - 39) / 2 - 1);
  EXPECT_EQ(TextAlign(BS_CENTER), HAlign::Centre);
  EXPECT_EQ(TextAlign(BS_LEFT | BS_TOP), HAlign::Left);
  EXPECT_EQ(TextAlign(BS_RIGHT), HAlign::Right);
  EXPECT_EQ(TextAlign(0), HAlign::CentreSingleLine);
}

// GroupOf returns a half-open range [first, last): index 1 falls in the group started at 0 and
// ending where the next start is, at 3. With no start flags at all, the whole list forms one
// group.
TEST(ColourRules, RadioGroups) {
  std::vector<bool> starts{true, false, false, true, false};
  EXPECT_EQ(GroupOf(starts, 1).first, 0);
  EXPECT_EQ(GroupOf(starts, 1).last, 3);
  EXPECT_EQ(GroupOf(starts, 3).first, 3);
  EXPECT_EQ(GroupOf(starts, 4).last, 5);
  std::vector<bool> none{false, false};
  EXPECT_EQ(GroupOf(none, 1).first, 0);
  EXPECT_EQ(GroupOf(none, 1).last, 2);
}

}  // namespace
