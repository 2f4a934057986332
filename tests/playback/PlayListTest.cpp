/*
 * Tests the playlist stack from the song up. The song parses and clips its fields, a linked list
 * holds songs, and the playlist shows them as rows and columns to a view, takes edits back and
 * tells watchers of songs that leave. The project owns one playlist. FakeView only records what
 * the list asks of its view, so the tests can check refreshes, redraws, current row and selection.
 * MakeSong gives each list a ready song whose every column text is known in advance.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "playback/player/PlayList.h"
#include "playback/player/Project.h"
#include "shell/SettingsStore.h"
#include "tests/support/TestEnv.h"

namespace {

// Gives testenv a hook that calls CSettingsStore::ResetForTests; the Project test sets the media
// type through GetSettings and expects no value left by another test.
testenv::Registrar resetSettings([] { CSettingsStore::ResetForTests(); });

// Title, artist ("Artist " + title), type MP3G, duration and path are all derived from the
// arguments, so column texts can be checked exactly; track "-1" gives no track number and
// SetReadyFlag makes GetRowFlags report SONG_READY.
std::unique_ptr<CSong> MakeSong(const std::string& title, const std::string& duration = "3:07") {
  auto s = std::make_unique<CSong>();
  s->SetTitle(title);
  s->SetArtist("Artist " + title);
  s->SetType(SongType::Mp3g);
  s->SetDuration(duration);
  s->SetTrack("-1");
  s->SetPath("/music/" + title + ".mp3");
  s->SetReadyFlag();
  return s;
}

// Column 3 is the title column, as FieldsByIndexAndRowFlags shows.
std::vector<std::string> Titles(CPlayList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetText(i, 3));
  return out;
}

// Records what the list asks of its view.
class FakeView : public SuperListView {
 public:
  void SetSource(TrellingCList* s) override { source = s; }
  void Refresh(int row) override { refreshes.push_back(row); }
  void RedrawCell(int row, int column) override { cells.push_back({row, column}); }
  int GetCurrentRow() const override { return current; }
  void SetCurrentRow(int row) override { current = row; }
  void EnsureVisible(int row) override { visible = row; }
  // The lowest selected row at or after `from`, found by lower_bound on the ordered set, or -1
  // when none is left; this ends the list's walk over selected rows.
  int NextSelectedRow(int from) const override {
    auto it = selected.lower_bound(from);
    return it == selected.end() ? -1 : *it;
  }
  TrellingCList* source = nullptr;
  std::vector<int> refreshes;
  std::vector<std::pair<int, int>> cells;
  std::set<int> selected;
  // -1 stands for no current row until SetCurrentRow is called.
  int current = -1;
  int visible = -1;
};

TEST(Song, DurationTextGivesSeconds) {
  // "3:07" gives 3*60+7 = 187; text without a colon keeps its last two digits, so "1234" gives 34;
  // "abc" and "" give 0; an overflowing minute count is held to the value written from 0x7FFFFFFF.
  struct Case { const char* text; int seconds; } cases[] = {
      {"3:07", 187}, {"", 0}, {"45", 45}, {"1234", 34}, {"5", 5},
      {"12:00", 720}, {"0:59", 59}, {"abc", 0}, {"99999999999:59", (0x7FFFFFFF / 60 - 60) * 60 + 59},
  };
  for (auto& c : cases) {
    CSong s;
    s.SetDuration(c.text);
    EXPECT_EQ(s.GetSeconds(), c.seconds) << c.text;
    // The text comes back exactly as given, even when it could not be parsed.
    EXPECT_STREQ(s.GetDurationText(), c.text);
  }
}

TEST(Song, ATypeGoesInAndComesOutAsItselfAndTheListShowsItsText) {
  const SongType all[] = {SongType::Mp3g,  SongType::Wmag,  SongType::Wavg,  SongType::Zip,    SongType::Mp3,
                          SongType::Wma,   SongType::Wav,   SongType::Bin,   SongType::Cdg,    SongType::CdCdg,
                          SongType::HdCdg, SongType::HdBin, SongType::HdMp3g, SongType::HdZip, SongType::HdAud};
  CPlayList list;
  list.AddSong(MakeSong("A"));
  CSong* song = list.GetSong(0);
  // A song never given a type reports Unknown.
  EXPECT_EQ(CSong().GetType(), SongType::Unknown);
  for (SongType type : all) {
    const std::string text = songtype::Text(type);
    song->SetType(type);
    song->SetInnerType(type);
    EXPECT_EQ(song->GetType(), type) << text;
    EXPECT_EQ(song->GetInnerType(), type) << text;
    // Column 2 shows the upper-case text of the song's type.
    EXPECT_EQ(list.GetText(0, 2), text);
    // The column's text put back names the same type.
    list.SetText(0, 2, "");
    EXPECT_EQ(song->GetType(), SongType::Unknown);
    list.SetText(0, 2, text.c_str());
    EXPECT_EQ(song->GetType(), type) << text;
  }
  list.SetText(0, 2, "mp3g");  // the stored texts are upper case
  EXPECT_EQ(song->GetType(), SongType::Unknown);
  EXPECT_STREQ(list.GetText(0, 2), "");
}

TEST(Song, ItsTrackTextIsReadOnceIntoATrackNumber) {
  // Only 1 to 99 become a number, with leading zeros allowed ("05" gives 5); 0, 100, -1, empty
  // text and 4294967297 (2^32 + 1, which would wrap to 1 in 32 bits) give none.
  struct Case {
    std::string text;
    std::optional<int> track;
  } cases[] = {{"05", 5}, {"1", 1}, {"99", 99}, {"-1", std::nullopt}, {"0", std::nullopt},
               {"100", std::nullopt}, {"", std::nullopt}, {"4294967297", std::nullopt}};
  CSong s;
  EXPECT_EQ(s.GetTrackNumber(), std::nullopt);
  for (const Case& c : cases) {
    s.SetTrack(c.text);
    EXPECT_EQ(s.GetTrackNumber(), c.track) << c.text;
    EXPECT_EQ(s.GetTrack(), c.text);  // the text itself is kept as it was given
  }
}

TEST(Song, DisplayTextsAreCutToTheirFieldButThePathIsKeptWhole) {
  CSong s;
  EXPECT_STREQ(s.GetTitle(), "");
  EXPECT_EQ(s.GetFlags(), 0);
  EXPECT_EQ(s.GetSeconds(), 0);
  std::string longText(100, 'x');
  s.SetTitle(longText);
  s.SetArtist(longText);
  s.SetTrack(longText);
  // 100 characters are cut to 63 for title and artist and to 15 for the track.
  EXPECT_EQ(std::string(s.GetTitle()).size(), 63u);
  EXPECT_EQ(std::string(s.GetArtist()).size(), 63u);
  EXPECT_EQ(std::string(s.GetTrack()).size(), 15u);
  // The path is 393 bytes long, longer than any clipped field, and still comes back whole.
  std::string path = "/" + std::string(383, 'p') + "/song.mp3";
  s.SetPath(path);
  EXPECT_EQ(s.GetPath(), path);
  // A cut never leaves half of a two-byte character behind.
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "\xC3\xA9";  // é
  s.SetTitle(accents);
  // 40 two-byte characters are 80 bytes; a cut at 63 would split the 32nd one, so 62 bytes (31
  // characters) remain.
  EXPECT_EQ(std::string(s.GetTitle()), accents.substr(0, 62));
}

TEST(Song, StatusFlags) {
  CSong s;
  s.SetReadyFlag();
  s.SetCueFlag();
  EXPECT_TRUE(s.HasFlags(SONG_CUE));
  s.ClearCueFlag();
  EXPECT_FALSE(s.HasFlags(SONG_CUE));
  s.SetPlayFlag();
  s.SetErrorFlag();
  // HasFlags is true when any bit of the mask is set: CUE was cleared and only ERROR is present.
  EXPECT_TRUE(s.HasFlags(SONG_ERROR | SONG_CUE));
  s.ClearErrorFlag();
  EXPECT_FALSE(s.HasFlags(SONG_ERROR));
  // Clears every flag, READY included, so the flags drop to 0.
  s.ClearStatusFlags();
  EXPECT_EQ(s.GetFlags(), 0);
}

TEST(LinkedList, MoveToKeepsOrderAndEnds) {
  auto build = [](CLinkedList<CSong>& l, int n) {
    for (int i = 0; i < n; ++i) {
      auto s = std::make_unique<CSong>();
      s->SetTitle(std::to_string(i));
      l.AddTail(std::move(s));
    }
  };
  // Walks the links forward and backward; both walks must agree, so a move that left a stale
  // previous or next pointer fails here.
  auto order = [](CLinkedList<CSong>& l) {
    std::string o;
    for (auto* n = l.GetFirstNode(); n; n = n->next) o += n->data->GetTitle();
    std::string back;
    for (auto* n = l.GetLastNode(); n; n = n->previous) back.insert(0, n->data->GetTitle());
    EXPECT_EQ(o, back) << "links disagree";
    return o;
  };
  // The item is taken out, then put at index `to` of the remaining items: 01234 without 0 is 1234,
  // and 0 at index 3 gives 12304. -1 means the tail; any other index outside 0 to 4 (5, -1 as a
  // source) returns -1 and changes nothing. A move onto itself still returns 1.
  struct Case { int from, to, result; const char* order; } cases[] = {
      {0, 3, 1, "12304"}, {3, 0, 1, "30124"}, {1, -1, 1, "02341"}, {4, -1, 1, "01234"},
      {4, 0, 1, "40123"}, {0, 4, 1, "12340"}, {2, 2, 1, "01234"},
      {5, 0, -1, "01234"}, {-1, 0, -1, "01234"}, {0, 5, -1, "01234"},
  };
  for (auto& c : cases) {
    CLinkedList<CSong> l;
    build(l, 5);
    EXPECT_EQ(l.MoveTo(c.from, c.to), c.result) << c.from << "->" << c.to;
    EXPECT_EQ(order(l), c.order) << c.from << "->" << c.to;
    EXPECT_EQ(l.GetCount(), 5);
  }
  // A single node moved to the tail stays both head and tail.
  CLinkedList<CSong> one;
  build(one, 1);
  EXPECT_EQ(one.MoveTo(0, -1), 1);
  EXPECT_EQ(one.GetFirstNode(), one.GetLastNode());
  EXPECT_STREQ(one.GetHeadData()->GetTitle(), "0");
}

TEST(LinkedList, IterationRemovalAndBounds) {
  CLinkedList<CSong> l;
  EXPECT_EQ(l.GetHeadData(), nullptr);
  for (int i = 0; i < 3; ++i) {
    auto s = std::make_unique<CSong>();
    s->SetTitle(std::to_string(i));
    l.AddTail(std::move(s));
  }
  auto* node = l.GetNodeAt(0);
  std::string seen = node->data->GetTitle();
  while (CSong* s = l.GetNext(node)) seen += s->GetTitle();
  EXPECT_EQ(seen, "012");
  EXPECT_EQ(node, l.GetNodeAt(2));  // the end leaves the iterator on the last node
  EXPECT_EQ(l.GetAt(3), nullptr);
  EXPECT_EQ(l.GetAt(-1), nullptr);
  // RemoveAt returns -1 out of range and 1 when a node went.
  EXPECT_EQ(l.RemoveAt(3), -1);
  EXPECT_EQ(l.RemoveAt(1), 1);
  EXPECT_STREQ(l.GetAt(1)->GetTitle(), "2");
  EXPECT_EQ(l.GetCount(), 2);
  l.RemoveAll();
  EXPECT_EQ(l.GetCount(), 0);
  EXPECT_EQ(l.GetFirstNode(), nullptr);
  EXPECT_EQ(l.GetLastNode(), nullptr);
}

TEST(PlayList, FieldsByIndexAndRowFlags) {
  CPlayList list;
  list.AddSong(MakeSong("One"));
  CSong* s = list.GetSong(0);
  s->SetStatusText("st");
  s->SetArtist2("second");
  s->SetPlayFlag();
  // Columns are 0 status, 1 duration, 2 type, 3 title, 4 artist, 5 second artist; column 6 and
  // rows outside the list give nullptr.
  EXPECT_STREQ(list.GetText(0, 0), "st");
  EXPECT_STREQ(list.GetText(0, 1), "3:07");
  EXPECT_STREQ(list.GetText(0, 2), "MP3G");
  EXPECT_STREQ(list.GetText(0, 3), "One");
  EXPECT_STREQ(list.GetText(0, 4), "Artist One");
  EXPECT_STREQ(list.GetText(0, 5), "second");
  EXPECT_EQ(list.GetText(0, 6), nullptr);
  EXPECT_EQ(list.GetText(1, 3), nullptr);
  EXPECT_EQ(list.GetText(-1, 3), nullptr);
  // READY comes from MakeSong, PLAY from the line above.
  EXPECT_EQ(list.GetRowFlags(0), SONG_READY | SONG_PLAY);
  EXPECT_EQ(list.GetRowFlags(1), 0);

  // Writing the duration column parses it again: 4*60+10 = 250 seconds.
  list.SetText(0, 1, "4:10");
  EXPECT_EQ(s->GetSeconds(), 250);
  list.SetText(0, 3, "Renamed");
  EXPECT_STREQ(s->GetTitle(), "Renamed");
  list.SetText(3, 3, "nobody");  // a missing row is ignored
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(PlayList, AddRemoveMoveAndFind) {
  FakeView view;
  CPlayList list;
  list.SetView(&view);
  EXPECT_EQ(view.source, &list);
  for (const char* t : {"A", "B", "C", "D", "E"}) EXPECT_TRUE(list.AddSong(MakeSong(t)));
  // Each AddSong asks the view to refresh with -1, the whole list.
  EXPECT_EQ(view.refreshes, std::vector<int>(5, -1));
  EXPECT_EQ(list.FindByFlags(SONG_PLAY), -1);
  list.GetSong(2)->SetPlayFlag();
  list.GetSong(4)->SetPlayFlag();
  // The first row with any bit of the mask set, row 2 here, though row 4 matches too.
  EXPECT_EQ(list.FindByFlags(SONG_PLAY | SONG_CUE), 2);

  EXPECT_TRUE(list.MoveSong(0, 3));
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"B", "C", "D", "A", "E"}));
  EXPECT_TRUE(list.MoveSong(1, 1));
  EXPECT_FALSE(list.MoveSong(7, 0));
  EXPECT_FALSE(list.MoveSong(0, 5));
  // The last song moved to -1, the end, is accepted and leaves the order as it was.
  EXPECT_TRUE(list.MoveSong(4, -1));
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"B", "C", "D", "A", "E"}));

  view.refreshes.clear();
  // Unlike CLinkedList, the playlist's RemoveAt returns 0 out of range, and the view is not
  // refreshed.
  EXPECT_EQ(list.RemoveAt(5), 0);
  EXPECT_EQ(list.GetCount(), 5);
  EXPECT_TRUE(view.refreshes.empty());
  EXPECT_EQ(list.RemoveAt(0), 1);
  EXPECT_EQ(view.refreshes, std::vector<int>{-1});
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"C", "D", "A", "E"}));
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(PlayList, ViewForwardingAndSelectedPositions) {
  FakeView view;
  CPlayList list;
  EXPECT_EQ(list.GetCurrentRow(), -1);
  // With no view and no selection the first position is 0, which the loop below takes as the end.
  EXPECT_EQ(list.GetFirstSelectedPosition(), 0);
  list.RefreshRow(0);  // no view: nothing happens
  list.SetView(&view);
  for (const char* t : {"A", "B", "C", "D"}) list.AddSong(MakeSong(t));
  list.RedrawTimeCell(2);
  // The time cell is column 1, the duration column.
  EXPECT_EQ(view.cells, (std::vector<std::pair<int, int>>{{2, 1}}));
  list.SelectRow(3);
  EXPECT_EQ(list.GetCurrentRow(), 3);
  list.EnsureVisible(1);
  EXPECT_EQ(view.visible, 1);

  view.selected = {1, 3};
  std::vector<int> rows;
  // A nonzero position is a cursor: GetNextSelected gives the row and moves the position on, and
  // it reaches 0 after the last selected row.
  for (int pos = list.GetFirstSelectedPosition(); pos;) rows.push_back(list.GetNextSelected(pos));
  EXPECT_EQ(rows, (std::vector<int>{1, 3}));
  view.selected.clear();
  EXPECT_EQ(list.GetFirstSelectedPosition(), 0);
}

TEST(Project, NewPlayListEmptiesTheListAndSavesNothing) {
  // A stale media type, which NewPlayList must replace with 1 in both the list and the settings.
  GetSettings()->SetMediaType(7);
  CProject project;
  EXPECT_EQ(project.GetPlayList(), nullptr);
  EXPECT_TRUE(project.NewPlayList());
  CPlayList* list = project.GetPlayList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetProject(), &project);
  EXPECT_EQ(list->GetMediaType(), 1);
  EXPECT_EQ(GetSettings()->GetMediaType(), 1);
  list->AddSong(MakeSong("A"));
  list->SetText(0, 3, "B");  // notifies the project, which stores nothing
  EXPECT_TRUE(project.NewPlayList());
  // A second NewPlayList keeps the same list object and empties it.
  EXPECT_EQ(project.GetPlayList(), list);
  EXPECT_EQ(list->GetCount(), 0);
}

TEST(PlayList, DestroyingTheListDetachesItsView) {
  FakeView view;
  {
    CPlayList list;
    list.SetView(&view);
    list.AddSong(MakeSong("A"));
  }
  // The list's destructor hands the view a null source, so the view keeps no pointer to a list
  // that is gone.
  EXPECT_EQ(view.source, nullptr);
}

// Whoever holds a song hears of it leaving the list, whichever way it goes, with the row it had;
// a move is no leaving, and a watcher that let go hears nothing.
TEST(PlayList, WatchersAreToldOfEverySongThatLeaves) {
  struct Recorder : PlayListWatcher {
    // Records the title and the row the song had when it left.
    void SongLeaving(const CSong* song, int row) override { left.push_back({song->GetTitle(), row}); }
    std::vector<std::pair<std::string, int>> left;
  };
  using Left = std::vector<std::pair<std::string, int>>;
  Recorder watcher, gone;
  {
    CPlayList list;
    for (const char* t : {"A", "B", "C", "D", "E"}) list.AddSong(MakeSong(t));
    list.AddWatcher(&watcher);
    list.AddWatcher(&watcher);  // once is enough
    list.AddWatcher(&gone);
    list.RemoveWatcher(&gone);
    EXPECT_EQ(list.RowOf(list.GetSong(3)), 3);
    // A move reports nothing to watchers.
    EXPECT_TRUE(list.MoveSong(0, 2));  // B C A D E
    EXPECT_TRUE(watcher.left.empty());
    EXPECT_EQ(list.RemoveAt(2), 1);
    EXPECT_EQ(list.RemoveAt(9), 0);
    // A was at row 2 after the move when it was removed.
    EXPECT_EQ(watcher.left, (Left{{"A", 2}}));
    CSong* d = list.GetSong(2);
    list.RemoveAll();
    // A song no longer in the list has row -1; the pointer is only compared, never read.
    EXPECT_EQ(list.RowOf(d), -1);
    // RemoveAll reports the songs from the first row to the last, each with the row it held before
    // the removal began.
    EXPECT_EQ(watcher.left, (Left{{"A", 2}, {"B", 0}, {"C", 1}, {"D", 2}, {"E", 3}}));
    list.AddSong(MakeSong("F"));
  }
  EXPECT_EQ(watcher.left.back(), (std::pair<std::string, int>{"F", 0})) << "the list's end removes its songs too";
  EXPECT_TRUE(gone.left.empty());
}

}  // namespace
