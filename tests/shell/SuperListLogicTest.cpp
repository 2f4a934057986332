/*
 * Tests SuperListLogic without a window: a Model supplies rows, texts and flags, and FakeHost
 * records every call the logic makes back to its host. From those records the tests check which
 * rows were redrawn, where the editor was shown, which drops were sent and how scrolling ran.
 * Input arrives as calls such as LeftButtonDown, MouseMove, KeyDown and ScrollTimer, with the rows
 * and columns already worked out. The pure rules StatusWordFor, SchemeColours, ScrollBandAt and
 * ColumnAt are checked on their own, and each Fixture test first calls Make, which sets the logic
 * up with the import list's columns and points it at a fresh model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "shell/controls/SuperListLogic.h"

using namespace superlist;

namespace {

// A model of n rows with editable texts and check marks.
class Model : public TrellingCList {
 public:
  // Each cell starts as "r<row>c<column>", e.g. "r2c3", so a test can tell whether a cell was
  // overwritten.
  explicit Model(int n) : texts(n, std::vector<std::string>(4)), flags(n, 0) {
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < 4; ++c) texts[r][c] = "r" + std::to_string(r) + "c" + std::to_string(c);
  }
  // Out-of-range rows give no flags instead of reading past the vector.
  int GetRowFlags(int row) override { return row >= 0 && row < GetCount() ? flags[row] : 0; }
  // 0x2000 is the bit the check-mark tests read.
  void CheckRow(int row) override { flags[row] |= 0x2000; }
  void UncheckRow(int row) override { flags[row] &= ~0x2000; }
  const char* GetText(int row, int field) override {
    // A row or field out of range gives nullptr.
    if (row < 0 || row >= GetCount() || field < 0 || field >= 4) return nullptr;
    return texts[row][field].c_str();
  }
  void SetText(int row, int field, const char* text) override {
    // Every write is logged in sets, so a test can tell a commit from no commit.
    sets.push_back({row, field, text});
    texts[row][field] = text;
  }
  int GetCount() override { return static_cast<int>(texts.size()); }

  struct Set { int row, field; std::string text; };
  std::vector<std::vector<std::string>> texts;
  std::vector<int> flags;
  std::vector<Set> sets;
};

class FakeHost : public Host {
 public:
  void RedrawRow(int row) override { redrawn.insert(row); }
  void ItemCountChanged(int count) override { counts.push_back(count); }
  void ShowEditor(int row, int column, const std::string& text) override {
    editorShown = true;
    editorRow = row;
    editorColumn = column;
    editorText = text;
  }
  std::string EditorText() const override { return editorText; }
  void HideEditor() override { editorShown = false; }
  void FocusList() override { ++focusCalls; }
  void EnsureVisible(int row) override { visible = row; }
  // Reads the logic's rows at the moment of the call, so logic must be set beforehand, as Make
  // does.
  void SendDropCommand() override { drops.push_back({logic->GetCurrentRow(), logic->GetDropRow()}); }
  void BeginDragFeedback() override { feedback = true; }
  void EndDragFeedback() override { feedback = false; }
  void StartScrollTimer() override { timer = true; }
  void StopScrollTimer() override { timer = false; }
  void ScrollOneLine(bool down) override { scrolls.push_back(down); }
  void RowSelectionChanged(int row) override { selectionChanges.push_back(row); }

  SuperListLogic* logic = nullptr;
  std::set<int> redrawn;
  std::vector<int> counts;
  bool editorShown = false;
  int editorRow = -1, editorColumn = -1;
  std::string editorText;
  int focusCalls = 0;
  // The last row passed to EnsureVisible, or -1 until then.
  int visible = -1;
  std::vector<std::pair<int, int>> drops;
  bool feedback = false, timer = false;
  // One entry per ScrollOneLine call, true for down.
  std::vector<bool> scrolls;
  std::vector<int> selectionChanges;
};

// The import list's set-up: Sel, Trk, Time, Title (editable), Artist (editable), Status.
CSuperListColumns ImportColumns(bool drag) {
  // Six columns of 60 pixels, of which only Title (3) and Artist (4) are editable.
  CSuperListColumns c;
  c.lastColumn = 5;
  const char* titles[] = {"Sel", "Trk", "Time", "Title", "Artist", "Status"};
  for (int i = 0; i < 6; ++i) {
    c.titles[i] = titles[i];
    c.widths[i] = 60;
    c.readOnly[i] = !(i == 3 || i == 4);
  }
  c.allowDrag = drag;
  return c;
}

// host is declared before logic, so it is built before logic takes a reference to it.
struct Fixture : ::testing::Test {
  // Replaces the model and sets the logic up again; a test may call this more than once.
  void Make(int rows, bool drag = true) {
    model = std::make_unique<Model>(rows);
    host.logic = &logic;
    logic.Setup(ImportColumns(drag));
    logic.SetSource(model.get());
  }
  std::vector<int> Selected() {
    std::vector<int> s;
    // NextSelectedRow gives -1 once past the last selected row.
    for (int r = logic.NextSelectedRow(0); r >= 0; r = logic.NextSelectedRow(r + 1)) s.push_back(r);
    return s;
  }
  FakeHost host;
  SuperListLogic logic{host};
  std::unique_ptr<Model> model;
};

TEST(SuperListRules, StatusWordPriority) {
  // Each case combines bits so that the expected word shows which status wins over the others set
  // alongside it.
  struct Case { int flags; const char* text; Rgb back; Rgb fore; } cases[] = {
      {0x20 | 0x40 | 0x1000 | 0x10, "IMPORTED", {0, 70, 0}, kWhite},
      {0x40 | 0x1000, "RECORD", {255, 0, 0}, kWhite},
      {0x1000 | 0x80 | 0x400, "ERROR", {255, 0, 0}, kBlack},
      {0x80 | 0x400, "ABORTED", {255, 0, 0}, kBlack},
      {0x400 | 0x200 | 0x10, "PLAY", {0, 128, 0}, kWhite},
      {0x100 | 0x200, "NEXT", kBlack, {255, 255, 0}},
      {0x200 | 0x10, "CUE", {255, 255, 0}, {0, 0, 255}},
      {0x800 | 0x4000, "SKIP", {255, 0, 0}, kWhite},
      {0x4000 | 0x10, "WAIT", kBlack, {0, 255, 0}},
      {0x10 | 0x8000, "READY", kBlack, {255, 255, 0}},
      {0x8000 | 0x20000, "PLAYED", {212, 208, 200}, {120, 120, 150}},
      {0x20000 | 0x2000, "UNAVAIL", {212, 208, 200}, {120, 120, 150}},
  };
  for (auto& c : cases) {
    StatusWord w = StatusWordFor(c.flags);
    EXPECT_TRUE(w.shown);
    EXPECT_STREQ(w.text, c.text) << std::hex << c.flags;
    EXPECT_EQ(w.background, c.back) << c.text;
    EXPECT_EQ(w.foreground, c.fore) << c.text;
  }
  // These bits on their own give no word.
  EXPECT_FALSE(StatusWordFor(0x2000 | 0xF).shown);
  // With no bits the word is empty.
  EXPECT_STREQ(StatusWordFor(0).text, "");
}

TEST(SuperListRules, SchemeColoursBandsAndColumns) {
  // Scheme 0x10 is black on white, while schemes 1 and 15 draw on black.
  EXPECT_EQ(SchemeColours(0x10).text, kBlack);
  EXPECT_EQ(SchemeColours(0x10).background, kWhite);
  EXPECT_EQ(SchemeColours(1).text, (Rgb{255, 50, 50}));
  EXPECT_EQ(SchemeColours(1).background, kBlack);
  EXPECT_EQ(SchemeColours(7).text, (Rgb{50, 220, 220}));
  EXPECT_EQ(SchemeColours(15).background, kBlack);
  // With top 100 and bottom 400 the top band covers y 100 to 124 and the bottom band 375 to 399; 0
  // means top, 1 bottom and -1 neither, y 400 itself included.
  EXPECT_EQ(ScrollBandAt(100, 100, 400), 0);
  EXPECT_EQ(ScrollBandAt(124, 100, 400), 0);
  EXPECT_EQ(ScrollBandAt(125, 100, 400), -1);
  EXPECT_EQ(ScrollBandAt(375, 100, 400), 1);
  EXPECT_EQ(ScrollBandAt(399, 100, 400), 1);
  EXPECT_EQ(ScrollBandAt(400, 100, 400), -1);
  std::vector<int> widths{0, 50, 40};
  EXPECT_EQ(ColumnAt(0, widths), 1);  // a zero-width column never takes a click
  EXPECT_EQ(ColumnAt(49, widths), 1);
  // Column 2 starts at x 50, after column 1's 50 pixels, and ends at 89; x 90 lies past every
  // column.
  EXPECT_EQ(ColumnAt(50, widths), 2);
  EXPECT_EQ(ColumnAt(90, widths), -1);
  EXPECT_EQ(ColumnAt(-1, widths), -1);
}

TEST_F(Fixture, PlainShiftAndCtrlClicks) {
  Make(8);
  logic.LeftButtonDown(2, 3, {});
  logic.LeftButtonUp();
  EXPECT_EQ(Selected(), (std::vector<int>{2}));
  EXPECT_EQ(logic.GetCurrentRow(), 2);
  // Shift selects from the current row 2 to row 5, and row 5 becomes the focus row.
  logic.LeftButtonDown(5, 3, {.shift = true});
  logic.LeftButtonUp();
  EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(logic.FocusRow(), 5);
  // Ctrl adds row 7 and keeps the others selected.
  logic.LeftButtonDown(7, 3, {.ctrl = true});
  logic.LeftButtonUp();
  EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4, 5, 7}));
  logic.LeftButtonDown(3, 3, {.ctrl = true});  // toggles one row off
  logic.LeftButtonUp();
  EXPECT_EQ(Selected(), (std::vector<int>{2, 4, 5, 7}));
  logic.LeftButtonDown(1, 3, {.shift = true});  // from the focus row (3) up to 1, others kept
  logic.LeftButtonUp();
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3, 4, 5, 7}));
  host.selectionChanges.clear();
  // A plain click clears every other selection, and row 7 is redrawn as it loses its selection.
  logic.LeftButtonDown(6, 3, {});
  logic.LeftButtonUp();
  EXPECT_EQ(Selected(), (std::vector<int>{6}));
  EXPECT_TRUE(host.redrawn.count(7));
  // The owner hears of every row that changed, as from the list view's item-changed note.
  std::sort(host.selectionChanges.begin(), host.selectionChanges.end());
  // Rows 1 to 5 and 7 lost their selection and row 6 gained it.
  EXPECT_EQ(host.selectionChanges, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(Fixture, ClickBelowTheRowsClearsTheCurrentRow) {
  Make(3);
  logic.LeftButtonDown(1, 3, {});
  logic.LeftButtonUp();
  // Row and column -1 stand for a point below the rows.
  logic.LeftButtonDown(-1, -1, {});
  logic.LeftButtonUp();
  EXPECT_EQ(logic.GetCurrentRow(), -1);
  EXPECT_EQ(logic.FocusRow(), -1);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(Fixture, ClickOnSelColumnTogglesTheCheckMarkAndSpaceToo) {
  Make(3);
  // Column 0 is Sel: a click there toggles the row's check bit.
  logic.LeftButtonDown(1, 0, {});
  logic.LeftButtonUp();
  EXPECT_EQ(model->flags[1] & 0x2000, 0x2000);
  // PaintRow reports the mark so that it can be drawn.
  EXPECT_TRUE(logic.PaintRow(1).checked);
  logic.LeftButtonDown(1, 0, {});
  logic.LeftButtonUp();
  EXPECT_EQ(model->flags[1] & 0x2000, 0);
  // Space toggles the current row's mark and returns false, leaving the key unconsumed.
  EXPECT_FALSE(logic.KeyDown(Key::Space, {}));
  EXPECT_EQ(model->flags[1] & 0x2000, 0x2000);
  logic.LeftButtonDown(2, 3, {});  // not the Sel column: the mark stays
  logic.LeftButtonUp();
  EXPECT_EQ(model->flags[2] & 0x2000, 0);
}

TEST_F(Fixture, EnterEditsFirstEditableColumnAndCommitsOnlyChanges) {
  Make(0);
  // With no rows, Enter opens nothing.
  logic.KeyDown(Key::Enter, {});
  EXPECT_FALSE(logic.IsEditing());
  // Calling Make again gives three rows.
  Make(3);
  EXPECT_TRUE(logic.KeyDown(Key::Enter, {}));  // no focus row: row 0, first editable column
  ASSERT_TRUE(logic.IsEditing());
  EXPECT_EQ(host.editorRow, 0);
  EXPECT_EQ(host.editorColumn, 3);
  EXPECT_EQ(host.editorText, "r0c3");
  EXPECT_EQ(logic.CurrentColumn(), 3);
  // Enter with unchanged text closes the editor without calling SetText.
  EXPECT_TRUE(logic.KeyDown(Key::Enter, {}));  // same text: nothing stored
  EXPECT_FALSE(logic.IsEditing());
  EXPECT_FALSE(host.editorShown);
  EXPECT_TRUE(model->sets.empty());
  logic.KeyDown(Key::Enter, {});
  host.editorText = "typed";
  // Escape closes without storing, whatever the editor holds.
  EXPECT_TRUE(logic.KeyDown(Key::Escape, {}));
  EXPECT_TRUE(model->sets.empty());
  EXPECT_EQ(model->texts[0][3], "r0c3");
  logic.KeyDown(Key::Enter, {});
  host.editorText = "New title";
  // Changed text on Enter is stored exactly once, at row 0, field 3.
  logic.KeyDown(Key::Enter, {});
  ASSERT_EQ(model->sets.size(), 1u);
  EXPECT_EQ(model->sets[0].row, 0);
  EXPECT_EQ(model->sets[0].field, 3);
  EXPECT_EQ(model->texts[0][3], "New title");
}

TEST_F(Fixture, EndEditWithoutAnOpenEditStoresNothing) {
  Make(3);
  logic.KeyDown(Key::Enter, {});
  host.editorText = "kept";
  logic.KeyDown(Key::Enter, {});
  ASSERT_EQ(model->sets.size(), 1u);
  // The editor's text is stale now; moving on and ending again must not write it elsewhere.
  logic.LeftButtonDown(2, 1, {});
  logic.LeftButtonUp();
  // EndEdit(false) with nothing open, followed by Up, must not store the stale text.
  logic.EndEdit(false);
  logic.KeyDown(Key::Up, {});
  EXPECT_EQ(model->sets.size(), 1u);
  EXPECT_EQ(model->texts[2][3], "r2c3");
  // No edit cell remains once the edit has ended.
  EXPECT_EQ(logic.EditRow(), -1);
  EXPECT_EQ(logic.EditColumn(), -1);
}

TEST_F(Fixture, TabAndShiftTabWalkTheEditableCells) {
  Make(3);
  logic.LeftButtonDown(0, 3, {});
  logic.LeftButtonUp();
  logic.KeyDown(Key::Enter, {});
  EXPECT_EQ(host.editorColumn, 3);
  // While editing, Tab returns true because the list used the key.
  EXPECT_TRUE(logic.KeyDown(Key::Tab, {}));
  EXPECT_EQ(host.editorColumn, 4);
  EXPECT_EQ(host.editorRow, 0);
  logic.KeyDown(Key::Tab, {});  // past the end: next row, first editable column
  EXPECT_EQ(host.editorRow, 1);
  EXPECT_EQ(host.editorColumn, 3);
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
  // With three rows of two editable cells, after (1,3) the next four Tabs visit (1,4), (2,3),
  // (2,4) and then wrap to (0,3).
  logic.KeyDown(Key::Tab, {});
  logic.KeyDown(Key::Tab, {});
  logic.KeyDown(Key::Tab, {});
  logic.KeyDown(Key::Tab, {});  // last editable cell of the last row wraps to row 0
  EXPECT_EQ(host.editorRow, 0);
  EXPECT_EQ(host.editorColumn, 3);
  EXPECT_EQ(logic.GetCurrentRow(), 0);
  logic.KeyDown(Key::Tab, {.shift = true});  // first editable cell of row 0 goes to the last row
  EXPECT_EQ(host.editorRow, 2);
  EXPECT_EQ(host.editorColumn, 4);
  logic.KeyDown(Key::Tab, {.shift = true});
  EXPECT_EQ(host.editorRow, 2);
  EXPECT_EQ(host.editorColumn, 3);
  host.editorText = "tabbed";
  logic.KeyDown(Key::Tab, {.shift = true});  // commits on the way
  // The commit happens before the move to (1,4).
  EXPECT_EQ(model->texts[2][3], "tabbed");
  EXPECT_EQ(host.editorRow, 1);
  EXPECT_EQ(host.editorColumn, 4);
}

TEST_F(Fixture, TabInAOneRowListEndsTheEdit) {
  Make(1);
  logic.LeftButtonDown(0, 4, {});
  logic.LeftButtonUp();
  // BeginEdit opens column 4 on the current row 0.
  logic.BeginEdit(4);
  ASSERT_TRUE(logic.IsEditing());
  // In a one-row list, Tab ends the edit instead of moving and still reports the key as used.
  EXPECT_TRUE(logic.KeyDown(Key::Tab, {}));
  EXPECT_FALSE(logic.IsEditing());
  EXPECT_FALSE(logic.KeyDown(Key::Tab, {}));  // no editor: Tab goes on to the dialog
}

TEST_F(Fixture, RightClickEditsEditableCellsOnly) {
  Make(4);
  logic.LeftButtonDown(0, 3, {});
  logic.LeftButtonUp();
  logic.RightButtonDown(2, 1, {});  // read-only column: selects the row, no editor
  EXPECT_FALSE(logic.IsEditing());
  // The right click still moves the current row and the selection.
  EXPECT_EQ(logic.GetCurrentRow(), 2);
  EXPECT_TRUE(logic.IsSelected(2));
  EXPECT_FALSE(logic.IsSelected(0));
  logic.RightButtonDown(3, 4, {});
  ASSERT_TRUE(logic.IsEditing());
  EXPECT_EQ(host.editorRow, 3);
  EXPECT_EQ(host.editorColumn, 4);
  EXPECT_EQ(logic.CurrentColumn(), 4);
  // Opening the editor on row 3 also moved the selection away from row 2.
  EXPECT_FALSE(logic.IsSelected(2));
  // A read-only column given to BeginEdit moves right to the next editable one.
  logic.EndEdit(true);
  logic.BeginEdit(1);
  // Column 1 is read-only, so the editor opens on column 3.
  EXPECT_EQ(host.editorColumn, 3);
  logic.EndEdit(true);
  logic.BeginEdit(5);  // nothing editable to its right
  EXPECT_FALSE(logic.IsEditing());
  logic.BeginEdit(42);  // out of range: column 0, then on to 3
  EXPECT_EQ(host.editorColumn, 3);
}

TEST_F(Fixture, DragOntoAnotherRowSendsTheDropCommand) {
  Make(5);
  logic.LeftButtonDown(1, 3, {});
  // The arguments are whether the cursor is over the list, the row under it, and the scroll band,
  // with -1 for none.
  logic.MouseMove(true, 1, -1);  // any move with the button down starts the drag
  EXPECT_TRUE(logic.IsDragging());
  // Drag feedback starts together with the drag.
  EXPECT_TRUE(host.feedback);
  logic.MouseMove(true, 2, -1);
  logic.MouseMove(true, 3, -1);
  // The focus mark follows the cursor, so only the drop row carries it.
  EXPECT_TRUE(logic.HasFocusState(3));
  EXPECT_FALSE(logic.HasFocusState(2));
  EXPECT_TRUE(logic.PaintRow(3).focusMark);
  logic.LeftButtonUp();
  ASSERT_EQ(host.drops.size(), 1u);
  // The drop is sent with source row 1 and drop row 3, after which the drop row is selected and
  // current.
  EXPECT_EQ(host.drops[0], (std::pair<int, int>{1, 3}));
  EXPECT_FALSE(host.feedback);
  EXPECT_EQ(Selected(), (std::vector<int>{3}));
  EXPECT_EQ(logic.GetCurrentRow(), 3);
}

TEST_F(Fixture, DropBelowTheLastRowGivesMinusOneAndSelectsTheLastRow) {
  Make(4);
  logic.LeftButtonDown(0, 3, {});
  logic.MouseMove(true, 0, -1);
  // A move off the rows makes the drop row -1.
  logic.MouseMove(true, -1, -1);
  logic.LeftButtonUp();
  ASSERT_EQ(host.drops.size(), 1u);
  EXPECT_EQ(host.drops[0], (std::pair<int, int>{0, -1}));
  // After a drop below the rows, the last row, 3, is selected.
  EXPECT_EQ(Selected(), (std::vector<int>{3}));
}

TEST_F(Fixture, DropOnTheSourceRowOrOutsideSendsNothing) {
  Make(4);
  logic.LeftButtonDown(2, 3, {});
  logic.MouseMove(true, 3, -1);
  logic.MouseMove(true, 2, -1);
  // Back on the source row, releasing sends nothing.
  logic.LeftButtonUp();
  EXPECT_TRUE(host.drops.empty());
  logic.LeftButtonDown(2, 3, {});
  logic.MouseMove(true, 1, -1);
  logic.MouseMove(false, -1, -1);  // over another window
  // Leaving the list clears the mark.
  EXPECT_FALSE(logic.HasFocusState(1));
  logic.LeftButtonUp();
  EXPECT_TRUE(host.drops.empty());
  // The source row stays selected and current.
  EXPECT_EQ(Selected(), (std::vector<int>{2}));
  EXPECT_EQ(logic.GetCurrentRow(), 2);
}

TEST_F(Fixture, NoDragWhenOffOrWhileEditing) {
  Make(4, false);
  logic.LeftButtonDown(1, 3, {});
  // With dragging off, moving with the button down does nothing.
  logic.MouseMove(true, 2, -1);
  EXPECT_FALSE(logic.IsDragging());
  logic.LeftButtonUp();
  Make(4, true);
  logic.LeftButtonDown(-1, -1, {});  // a press off the rows starts nothing
  logic.MouseMove(true, 2, -1);
  EXPECT_FALSE(logic.IsDragging());
  logic.LeftButtonUp();
}

TEST_F(Fixture, AutoScrollMovesTheMarkThatTheNextMoveClears) {
  Make(10);
  logic.LeftButtonDown(5, 3, {});
  logic.MouseMove(true, 5, -1);
  logic.MouseMove(true, 6, 1);  // into the bottom band
  EXPECT_TRUE(host.timer);
  logic.ScrollTimer();
  // Each tick scrolls one line down and moves the drop row one further: 6, 7, 8.
  logic.ScrollTimer();
  EXPECT_EQ(host.scrolls, (std::vector<bool>{true, true}));
  EXPECT_EQ(logic.GetDropRow(), 8);
  EXPECT_TRUE(logic.HasFocusState(8));
  EXPECT_FALSE(logic.HasFocusState(6));
  logic.MouseMove(true, 4, -1);  // leaves the band: scrolling stops, the mark follows the cursor
  EXPECT_FALSE(host.timer);
  EXPECT_FALSE(logic.HasFocusState(8));
  EXPECT_TRUE(logic.HasFocusState(4));
  logic.LeftButtonUp();
  // Dropped from row 5 onto row 4.
  EXPECT_EQ(host.drops, (std::vector<std::pair<int, int>>{{5, 4}}));
  // The mark stops at the ends of the list.
  logic.LeftButtonDown(1, 3, {});
  logic.MouseMove(true, 1, -1);
  // Band 0 is the top band; the ticks move the mark up from 1 to 0 and no further.
  logic.MouseMove(true, 1, 0);
  logic.ScrollTimer();
  EXPECT_EQ(logic.GetDropRow(), 0);
  logic.ScrollTimer();
  EXPECT_EQ(logic.GetDropRow(), 0);
  logic.LeftButtonUp();
  // Releasing the button stops the timer.
  EXPECT_FALSE(host.timer);
}

TEST_F(Fixture, CurrentRowIsNeverChangedByPainting) {
  Make(4);
  logic.LeftButtonDown(1, 3, {});
  logic.LeftButtonUp();
  logic.LeftButtonDown(3, 3, {.ctrl = true});
  logic.LeftButtonUp();
  logic.LeftButtonDown(1, 3, {.ctrl = true});  // row 1 toggled off, still the current row
  logic.LeftButtonUp();
  // Painting every row after the Ctrl clicks must leave the current row at 1, even though that row
  // is unselected.
  for (int r = 0; r < 4; ++r) logic.PaintRow(r);
  EXPECT_EQ(logic.GetCurrentRow(), 1);
}

TEST_F(Fixture, KeysMoveTheSelectionAndFocusFollowsTheList) {
  Make(5);
  // Gaining focus with no focus row makes row 0 the focus row.
  logic.FocusIn();
  EXPECT_EQ(logic.FocusRow(), 0);
  EXPECT_FALSE(logic.LostFocus());
  logic.KeyDown(Key::Down, {});  // on from the focus row
  EXPECT_EQ(logic.GetCurrentRow(), 1);
  logic.KeyDown(Key::Down, {.shift = true});
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2}));
  // A plain arrow key reduces the selection to the single row it lands on.
  logic.KeyDown(Key::Up, {});
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
  // End goes to the last row and asks the host to scroll it into view.
  logic.KeyDown(Key::End, {});
  EXPECT_EQ(Selected(), (std::vector<int>{4}));
  EXPECT_EQ(host.visible, 4);
  EXPECT_TRUE(logic.PaintRow(4).focusMark);
  logic.FocusOut();
  // Without focus the mark is not drawn, but the row keeps the selected background.
  EXPECT_FALSE(logic.PaintRow(4).focusMark);
  EXPECT_EQ(logic.PaintRow(4).colours.background, kSelectedBack);
}

TEST_F(Fixture, RefreshFollowsTheModelAndSetSourceResets) {
  Make(3);
  logic.SetCurrentRow(2);
  EXPECT_EQ(logic.GetCurrentRow(), 2);
  // The model loses its last row without the logic being told.
  model->texts.pop_back();
  model->flags.pop_back();
  // Refresh(-1) recounts all rows, tells the host the new count and clears a current row that no
  // longer exists.
  logic.Refresh(-1);
  EXPECT_EQ(logic.ItemCount(), 2);
  EXPECT_EQ(logic.GetCurrentRow(), -1);  // the row is gone
  EXPECT_EQ(host.counts.back(), 2);
  host.redrawn.clear();
  // A row number refreshes just that row.
  logic.Refresh(1);
  EXPECT_EQ(host.redrawn, (std::set<int>{1}));
  // With no source there are no rows, no text and no flags.
  logic.SetSource(nullptr);
  EXPECT_EQ(logic.ItemCount(), 0);
  EXPECT_EQ(logic.CellText(0, 3), "");
  EXPECT_EQ(logic.PaintRow(0).flags, 0);
}

}  // namespace
