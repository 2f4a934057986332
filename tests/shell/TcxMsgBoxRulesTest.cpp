#include <gtest/gtest.h>

#include "shell/controls/TcxMsgBoxRules.h"

using namespace tcxmsgbox;

namespace {

// A text of `chars` characters of width 1 that wraps at word boundaries of 10 characters.
Size Wrap(int chars, int width) {
  if (width < 10) return {width, 1000};
  int perLine = width / 10 * 10;
  int lines = (chars + perLine - 1) / perLine;
  return {width, lines * 13};
}

TEST(TcxMsgBoxRules, WidthSearchKeepsTheLineCountOfHalfTheScreen) {
  // 300 characters at half of 1920 (960) need 1 line; the search finds the narrowest width that
  // still needs 1 line, about 300.
  std::vector<int> probes;
  Size s = SearchTextSize(1920, [&](int w) {
    probes.push_back(w);
    return Wrap(300, w);
  });
  EXPECT_EQ(probes.front(), 960);
  EXPECT_EQ(s.height, 13);
  EXPECT_GE(s.width, 300);
  EXPECT_LT(s.width, 320);
  // A long paragraph keeps the three lines it has at half the screen.
  s = SearchTextSize(1920, [&](int w) { return Wrap(2500, w); });
  EXPECT_EQ(s.height, 3 * 13);
  EXPECT_GE(s.width, 840);
  EXPECT_LT(s.width, 960);
}

TEST(TcxMsgBoxRules, LayoutOfIconTextButtonsAndCheckBox) {
  Metrics m;
  const int ux = 1500, uy = 1625;  // pixels per 1000 dialog units
  Size button = ButtonSize(m, ux, uy, {{30, 13}, {80, 13}});
  EXPECT_EQ(button, (Size{80 + 2 * 10, 13 + 2 * 6}));
  EXPECT_EQ(ButtonSize(m, ux, uy, {{10, 13}}).width, 60 + 20);  // at least the minimum width
  Layout l = ComputeLayout(m, ux, uy, {300, 39}, {32, 32}, button, 2, true, {150, 16});
  // Width: text + indent (15 + 32) against two buttons (200 + 10), plus the margins (15 + 15).
  EXPECT_EQ(l.client.width, 300 + 47 + 30);
  // Height: text 39, gap 11, margins 16 + 11, buttons 25, check box gap 11 + 16.
  EXPECT_EQ(l.client.height, 39 + 11 + 16 + 11 + 25 + 11 + 16);
  EXPECT_EQ(l.icon, (Rect{15, 16, 32, 32}));
  EXPECT_EQ(l.text.width, 302);
  EXPECT_EQ(l.text.x, (15 + 47 + l.client.width - 15 - 302) / 2);
  ASSERT_EQ(l.buttons.size(), 2u);
  int buttonsWidth = 2 * 100 + 10;
  EXPECT_EQ(l.buttons[0].x, (l.client.width - buttonsWidth) / 2);
  EXPECT_EQ(l.buttons[1].x, l.buttons[0].x + 110);
  EXPECT_EQ(l.buttons[0].y, l.client.height - 11 - 25);
  EXPECT_EQ(l.checkBox, (Rect{15, l.buttons[0].y - 16 - 11, 150, 16}));
  // A short text gives a box as wide as its buttons.
  Layout narrow = ComputeLayout(m, ux, uy, {20, 13}, {0, 0}, button, 1, false, {});
  EXPECT_EQ(narrow.client.width, 100 + 30);
}

TEST(TcxMsgBoxRules, LinksAndTheContextMenu) {
  std::string msg = "Get it from https://example.org/lame now or write mailto:help@x.org. www.a.b";
  std::vector<Link> links = FindLinks(msg);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(msg.substr(links[0].first, links[0].last - links[0].first + 1), "https://example.org/lame");
  EXPECT_EQ(msg.substr(links[1].first, links[1].last - links[1].first + 1), "mailto:help@x.org.");
  EXPECT_TRUE(FindLinks("http://a").empty() == false);
  EXPECT_TRUE(FindLinks("http://").empty());  // 7 characters: too short
  EXPECT_TRUE(FindLinks("javascript:alert(1)").empty());

  MenuState st = ContextMenuState("", links[0].first + 3, links);
  EXPECT_TRUE(st.selectAll);
  EXPECT_FALSE(st.copy);
  EXPECT_TRUE(st.launch);
  EXPECT_EQ(st.linkUnderMenu, 0);
  st = ContextMenuState("", 2, links);
  EXPECT_FALSE(st.launch);
  EXPECT_EQ(st.linkUnderMenu, -1);
  st = ContextMenuState("  https://example.org ", 0, links);
  EXPECT_TRUE(st.copy);
  EXPECT_TRUE(st.launch);
  st = ContextMenuState("Get it", 0, links);
  EXPECT_TRUE(st.copy);
  EXPECT_FALSE(st.launch);
}

}  // namespace
