/*
 * Checks the pure list-control rules: font heights scaled from points to pixels by DPI, row
 * heights, check and radio box rectangles, hiding and restoring columns, the column picker menu,
 * moving dragged rows and splitting combo item strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "shell/controls/ListCtrlRules.h"

using namespace listctrl;

namespace {

TEST(ListCtrlRules, FontsAndRowHeights) {
  // Heights scale by dpi / 72: -12 at 96 dpi gives -16, and -8 gives -10.67, which rounds away
  // from zero to -11.
  EXPECT_EQ(FontHeight(-12, 96), -16);
  EXPECT_EQ(FontHeight(-8, 96), -11);  // 10.67 rounds to 11
  EXPECT_EQ(RowHeight(-11), 15);
  EXPECT_EQ(RowHeight(-16), 22);
  // The row height ignores the sign of the font height: 16 and -16 both give 22.
  EXPECT_EQ(RowHeight(16), 22);
  FontSpec fixed = ListFont(0, 96);
  EXPECT_EQ(fixed.face, "MS Sans Serif");
  EXPECT_EQ(fixed.height, -11);
  EXPECT_EQ(fixed.weight, 400);
  FontSpec profile = ListFont(1, 96);
  EXPECT_EQ(profile.face, "Arial Rounded MT");
  EXPECT_EQ(profile.height, -16);
  EXPECT_EQ(profile.weight, 700);
  EXPECT_FALSE(profile.italic);
  platform::reg::SetProfileKey("Brelvane", "Melodane");
  // The profile font is read from the registry profile's Font section. A 40-character face name
  // comes back cut to 31 characters, and size -20 at 120 dpi gives -33.33, which rounds to -33.
  EXPECT_TRUE(platform::reg::WriteProfileString("Font", "FontName", std::string(40, 'F')));
  EXPECT_TRUE(platform::reg::WriteProfileInt("Font", "FontSize", -20));
  EXPECT_TRUE(platform::reg::WriteProfileInt("Font", "FontItalic", 1));
  profile = ListFont(1, 120);
  EXPECT_EQ(profile.face, std::string(31, 'F'));
  EXPECT_EQ(profile.height, -33);
  EXPECT_TRUE(profile.italic);
}

TEST(ListCtrlRules, CheckAndRadioBoxes) {
  // The 13-pixel check box sits 4 right of the cell and is centred in the row: (22 - 13) / 2 = 4.5
  // gives 104. The 12-pixel radio gives (22 - 12) / 2 = 5, so 105.
  EXPECT_EQ(CheckBoxRect(10, 100, 22), (Rect{14, 104, 13, 13}));
  EXPECT_EQ(RadioRect(50, 100, 22), (Rect{54, 105, 12, 12}));
  // For a 15-pixel row the box starts at (4, 1). Its top-left corner is inside, and x = 17 = 4 +
  // 13 is already outside, so the right edge is exclusive.
  EXPECT_TRUE(CheckBoxRect(0, 0, 15).Contains(4, 1));
  EXPECT_FALSE(CheckBoxRect(0, 0, 15).Contains(17, 1));
}

TEST(ListCtrlRules, HidingAndShowingAColumnRestoresItsPlaceAndWidth) {
  std::vector<int> order{0, 1, 2, 3, 4};
  std::vector<ColumnState> states(5);
  std::vector<int> widths{100, 80, 60, 40, 20};
  // Hiding a column moves it to the front of the display order and sets its width to 0,
  // remembering the width in its state. Hiding 1 after 3 puts 1 in front of 3, and showing either
  // returns it to its old place and width.
  ShowColumn(order, states, widths, 3, false);
  EXPECT_EQ(order, (std::vector<int>{3, 0, 1, 2, 4}));
  EXPECT_EQ(widths[3], 0);
  EXPECT_FALSE(states[3].visible);
  ShowColumn(order, states, widths, 1, false);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 0, 2, 4}));
  ShowColumn(order, states, widths, 3, true);
  EXPECT_EQ(order, (std::vector<int>{1, 0, 2, 3, 4}));
  EXPECT_EQ(widths[3], 40);
  ShowColumn(order, states, widths, 1, true);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(widths, (std::vector<int>{100, 80, 60, 40, 20}));
  ShowColumn(order, states, widths, 4, false);
  ShowColumn(order, states, widths, 4, true);  // the last column goes back to the end
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(ListCtrlRules, PickerMenu) {
  // The picker offers the columns from the first pickable one to the last. The picker command 0
  // toggles column 0 only when a choice was made, so a dismissed menu changes nothing, and 0x10000
  // is no column command.
  EXPECT_EQ(PickerColumns(5, 3), (std::vector<int>{3, 4}));
  EXPECT_EQ(PickerColumns(2, 0), (std::vector<int>{0, 1}));
  EXPECT_TRUE(PickerCommandToggles(0, true));
  EXPECT_FALSE(PickerCommandToggles(0, false));  // dismissed without a choice
  EXPECT_FALSE(PickerCommandToggles(0x10000, true));
}

TEST(ListCtrlRules, DroppingDraggedRows) {
  auto drop = [](std::vector<int> dragged, int dropRow, int* selected = nullptr) {
    std::vector<char> rows{'a', 'b', 'c', 'd', 'e'};
    int s = DropRows(rows, dragged, dropRow);
    if (selected) *selected = s;
    return std::string(rows.begin(), rows.end());
  };
  int sel = 0;
  // A drop row of -1 or one past the end appends the dragged rows in their order. The returned row
  // is the new index of the last moved row, 4 in "bdace".
  EXPECT_EQ(drop({0, 2, 4}, -1, &sel), "bdace");
  EXPECT_EQ(sel, 4);
  EXPECT_EQ(drop({0, 2, 4}, 9), "bdace");
  EXPECT_EQ(drop({2}, 2), "abcde");
  // Rows moved down go after the drop row: a dropped on c gives "bcade". Rows moved up go before
  // it: d dropped on b gives "adbce". A row dropped on itself stays put.
  EXPECT_EQ(drop({0}, 2, &sel), "bcade");
  EXPECT_EQ(sel, 2);
  EXPECT_EQ(drop({3}, 1, &sel), "adbce");
  EXPECT_EQ(sel, 1);
  EXPECT_EQ(drop({3, 4}, 0, &sel), "deabc");
  EXPECT_EQ(sel, 1);
  EXPECT_EQ(drop({0, 1}, 3, &sel), "cdabe");
  EXPECT_EQ(sel, 3);
}

TEST(ListCtrlRules, ComboItems) {
  EXPECT_EQ(SplitComboItems(";Karaoke;Audio;Karaoke/Audio"),
            (std::vector<std::string>{"Karaoke", "Audio", "Karaoke/Audio"}));
  // The first character of the string is the separator, so ';' and '|' both work, and an empty
  // string gives no items.
  EXPECT_EQ(SplitComboItems("|a|b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(SplitComboItems("").empty());
}

}  // namespace
