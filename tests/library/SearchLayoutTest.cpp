#include <gtest/gtest.h>

#include "library/MySongsSort.h"
#include "app/MainFrameLayout.h"

namespace {

std::vector<const MySongsRow*> Ptrs(const std::vector<MySongsRow>& rows) {
  std::vector<const MySongsRow*> p;
  for (const MySongsRow& r : rows) p.push_back(&r);
  return p;
}

TEST(MySongsSearch, LettersWordsArtistsAndWrapping) {
  const std::vector<MySongsRow> rows = {{"", "Blue Moon", "Ann", "/a"},
                                        {"", "yellow sun", "Bob", "/b"},
                                        {"", "Big Yellow Taxi", "Cat", "/c"},
                                        {"", "Other", "Mellow Yellow Band", "/d"}};
  const auto p = Ptrs(rows);
  mysongs::SearchState s;
  struct Step {
    const char* text;
    int row;
    int sound;
  };
  const Step steps[] = {
      {"b", 0, -1},       // first letter of the title
      {"b", 1, -1},       // or, failing that, of the artist
      {"b", 2, -1},
      {"b", 0, 1},        // past the end: wraps with the default sound
      {"B", 0, -1},       // another text starts at the top; case is ignored
      {"yellow", 1, -1},  // a word: anywhere, new text starts at the top
      {"yellow", 2, -1},
      {"yellow", 3, -1},  // only the artist holds it
      {"yellow", 1, 1},
      {" yellow  ", 2, -1},  // trimmed: the same text goes on
      {"YELLOW", 1, -1},     // another text starts at the top again
      {"zzz", -1, 0},
      {"", -1, -1},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.text);
    mysongs::SearchResult r = mysongs::Search(p, st.text, s);
    EXPECT_EQ(r.row, st.row);
    EXPECT_EQ(r.sound, st.sound);
  }
  // Nothing matches after a row was found: one full pass, then the search ends.
  mysongs::SearchState t;
  ASSERT_EQ(mysongs::Search(p, "o", t).row, 3);
  t.lastText = "q";
  t.lastRow = 2;
  mysongs::SearchResult none = mysongs::Search(p, "q", t);
  EXPECT_EQ(none.row, -1);
  EXPECT_EQ(none.sound, 0);
  EXPECT_EQ(mysongs::Search({}, "a", t).row, -1);
}

TEST(MySongsSort, ByColumnCaseIgnoredStable) {
  std::vector<MySongsRow> rows = {{"03:00", "beta", "Z", "/1"}, {"01:00", "Alpha", "y", "/2"},
                                  {"02:00", "alpha", "X", "/3"}, {"10:00", "Gamma", "w", "/4"}};
  mysongs::SortRows(rows, mysongs::kTitleColumn, true);
  EXPECT_EQ(rows[0].path, "/2");
  EXPECT_EQ(rows[1].path, "/3");
  EXPECT_EQ(rows[3].path, "/4");
  mysongs::SortRows(rows, mysongs::kArtistColumn, false);
  EXPECT_EQ(rows[0].artist, "Z");
  EXPECT_EQ(rows[3].artist, "w");
  mysongs::SortRows(rows, mysongs::kTimeColumn, true);
  EXPECT_EQ(rows[0].time, "01:00");
  EXPECT_EQ(rows[3].time, "10:00");
}

// The view's controls at their first place, in the frame's client coordinates.
framelayout::Input Template(int w, int h) {
  framelayout::Input in;
  in.width = w;
  in.height = h;
  in.controls = {{IDC_MY_SONGS, {8, 102, 480, 300}}, {IDC_MY_SONGS_FRAME, {8, 56, 480, 340}},  {IDC_SEARCH_TEXT, {66, 74, 400, 22}},
                 {IDC_PLAY_LIST, {514, 126, 400, 280}}, {IDC_PLAY_LIST_FRAME, {514, 56, 400, 350}}, {IDC_ADD, {524, 72, 32, 26}},
                 {IDC_REMOVE, {560, 72, 32, 26}},     {IDC_POSITION, {524, 100, 200, 22}}, {IDC_EFFECTS_FRAME, {8, 380, 496, 80}},
                 {IDC_KEY_MINUS5, {210, 392, 25, 22}},   {IDC_RECORD_FRAME, {514, 380, 340, 80}}, {IDC_RECORD, {680, 410, 56, 24}}};
  return in;
}

TEST(MainFrameLayout, FiguresAtTwoSizes) {
  framelayout::Input in = Template(1000, 700);
  framelayout::Output o = framelayout::Layout(in);
  EXPECT_EQ(o.firstPlayListWidth, 400);
  EXPECT_EQ(o.playListWidth, 400);
  EXPECT_EQ(o.leftPaneWidth, 570);
  EXPECT_EQ(o.controls[IDC_MY_SONGS], (framelayout::Rect{6, 100, 570, 498}));
  EXPECT_EQ(o.controls[IDC_SEARCH_TEXT], (framelayout::Rect{64, 72, 504, 22}));
  EXPECT_EQ(o.controls[IDC_PLAY_LIST], (framelayout::Rect{588, 124, 400, 474}));
  // Group 2 follows the Play List; its frame lands on the Play List's left edge.
  EXPECT_EQ(o.controls[IDC_RECORD_FRAME], (framelayout::Rect{588, 605, 340, 80}));
  EXPECT_EQ(o.controls[IDC_RECORD], (framelayout::Rect{754, 654, 56, 24}));
  // Group 0 keeps its x and sits on the bottom.
  EXPECT_EQ(o.controls[IDC_EFFECTS_FRAME], (framelayout::Rect{6, 605, 496, 80}));
  EXPECT_EQ(o.controls[IDC_KEY_MINUS5], (framelayout::Rect{208, 624, 25, 22}));
  // Group 1 keeps its y, 10 pixels in from the Play List.
  EXPECT_EQ(o.controls[IDC_ADD], (framelayout::Rect{598, 70, 32, 26}));
  EXPECT_EQ(o.controls[IDC_REMOVE], (framelayout::Rect{634, 70, 32, 26}));
  EXPECT_FALSE(o.sizeColumns);

  framelayout::Input big = Template(1600, 900);
  big.firstPlayListWidth = o.firstPlayListWidth;
  big.firstLayoutFlag = true;
  big.maximising = true;
  framelayout::Output b = framelayout::Layout(big);
  EXPECT_EQ(b.playListWidth, 640);
  EXPECT_EQ(b.leftPaneWidth, 930);
  EXPECT_EQ(b.controls[IDC_PLAY_LIST].x, 948);
  EXPECT_EQ(b.controls[IDC_PLAY_LIST].w, 640);
  EXPECT_TRUE(b.sizeColumns);

  // Narrower than 2.5 times the first width: the Play List keeps its first width.
  framelayout::Input narrow = Template(900, 600);
  narrow.firstPlayListWidth = 400;
  EXPECT_EQ(framelayout::Layout(narrow).playListWidth, 400);
  EXPECT_EQ(framelayout::Layout(narrow).leftPaneWidth, 470);
}

}  // namespace
