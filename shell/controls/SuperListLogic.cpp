/*
 * Keeps the window-independent state of a multi-column list: a per-row byte of selected and
 * focused bits sized to the source's row count, plus the current, focus, edit, drag-source and
 * drop rows. Mouse, key and focus handlers change this state and call back into the Host for
 * redraws, the in-place editor, drag feedback and the scroll timer. PaintRow and CellText read the
 * state back for drawing. Rows are valid only against count_, which is cached by Refresh(-1), so
 * SetSource must run before any row can be selected.
 */
#include "shell/controls/SuperListLogic.h"

#include <algorithm>
#include <cstring>

namespace superlist {

// The table is scanned in order and the first entry whose bit is set wins, so its order is the
// priority. For example, flags 0x440 carry both 0x40 and 0x400, and the result is RECORD because
// it comes first. With no listed bit set, a default StatusWord with shown false is returned.
StatusWord StatusWordFor(int flags) {
  struct Entry { int bit; const char* text; Rgb back; Rgb fore; };
  static const Entry kTable[] = {
      {0x20, "IMPORTED", {0, 70, 0}, kWhite},
      {0x40, "RECORD", {255, 0, 0}, kWhite},
      {0x1000, "ERROR", {255, 0, 0}, kBlack},
      {0x80, "ABORTED", {255, 0, 0}, kBlack},
      {0x400, "PLAY", {0, 128, 0}, kWhite},
      {0x100, "NEXT", kBlack, {255, 255, 0}},
      {0x200, "CUE", {255, 255, 0}, {0, 0, 255}},
      {0x800, "SKIP", {255, 0, 0}, kWhite},
      {0x4000, "WAIT", kBlack, {0, 255, 0}},
      {0x10, "READY", kBlack, {255, 255, 0}},
      {0x8000, "PLAYED", {212, 208, 200}, {120, 120, 150}},
      {0x20000, "UNAVAIL", {212, 208, 200}, {120, 120, 150}},
  };
  for (const Entry& e : kTable)
    if (flags & e.bit) return {e.text, e.back, e.fore, true};
  return {};
}

RowColours SchemeColours(int flags) {
  // Only the low four bits count. Scheme 0 and scheme 1 have their own colours, and every value
  // from 2 to 15 shares the third pair, given as {text, background}.
  switch (flags & kSchemeMask) {
    case 0: return {kBlack, kWhite};
    case 1: return {{255, 50, 50}, kBlack};
    default: return {{50, 220, 220}, kBlack};
  }
}

// The top band is [top, top+25) and the bottom band is [bottom-25, bottom). The top band is
// checked first, so where the two overlap in a short window (top 0, bottom 30, y 10), the result
// is 0.
int ScrollBandAt(int y, int top, int bottom) {
  if (y >= top && y < top + kScrollBand) return 0;
  if (y < bottom && y >= bottom - kScrollBand) return 1;
  return -1;
}

int ColumnAt(int x, const std::vector<int>& widths) {
  if (x < 0) return -1;
  int left = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    if (x < left + widths[i]) return static_cast<int>(i);
    left += widths[i];
  }
  return -1;
}

void SuperListLogic::Setup(const CSuperListColumns& c) {
  // Clamped to 0..9 so that every later index into the ten-slot arrays stays in bounds. Titles
  // beyond it are emptied, so the "Sel" test in LeftButtonDown cannot match an unused column.
  lastColumn_ = std::clamp(c.lastColumn, 0, kMaxColumns - 1);
  for (int i = 0; i < kMaxColumns; ++i) {
    readOnly_[i] = c.readOnly[i];
    titles_[i] = i <= lastColumn_ ? c.titles[i] : std::string();
  }
  allowDrag_ = c.allowDrag;
}

// Switching sources resets every row index. The editor is hidden directly, not through EndEdit, so
// no pending text is written into the old source.
void SuperListLogic::SetSource(TrellingCList* source) {
  source_ = source;
  currentColumn_ = 0;
  focusRow_ = currentRow_ = editRow_ = editColumn_ = -1;
  dragSourceRow_ = dropRow_ = previousDropRow_ = -1;
  if (editorActive_) {
    editorActive_ = false;
    host_.HideEditor();
  }
  count_ = 0;
  states_.clear();
  focusedStateRow_ = -1;
  // Refresh returns early on a null source, so the zero count is reported here instead.
  if (source_) {
    Refresh(-1);
  } else {
    host_.ItemCountChanged(0);
  }
}

void SuperListLogic::Refresh(int row) {
  if (!source_) return;
  // A non-negative row only repaints that row. Any negative value recounts the rows and drops
  // indices that fell off the end.
  if (row >= 0) {
    host_.RedrawRow(row);
    return;
  }
  count_ = std::max(0, source_->GetCount());
  // resize keeps the state bytes of surviving indices and zero-fills new ones. The state follows
  // the index, not the item that used to be there.
  states_.resize(static_cast<size_t>(count_), 0);
  if (focusedStateRow_ >= count_) focusedStateRow_ = -1;
  // Rows that went away take their indices with them.
  if (currentRow_ >= count_) currentRow_ = -1;
  if (focusRow_ >= count_) focusRow_ = -1;
  // An edit whose row no longer exists is discarded, not committed.
  if (editRow_ >= count_) EndEdit(true);
  host_.ItemCountChanged(count_);
}

// Adds bits to a row. Nothing is redrawn or reported unless at least one bit was missing.
// RowSelectionChanged fires only on an unselected-to-selected change.
void SuperListLogic::SetStates(int row, uint8_t bits) {
  if (!Valid(row)) return;
  // One row at most carries the focus, as in any list view.
  if ((bits & kFocused) && focusedStateRow_ != row && Valid(focusedStateRow_)) {
    states_[focusedStateRow_] &= ~kFocused;
    host_.RedrawRow(focusedStateRow_);
  }
  if (bits & kFocused) focusedStateRow_ = row;
  if ((states_[row] & bits) != bits) {
    bool selecting = (bits & kSelected) && !(states_[row] & kSelected);
    states_[row] |= bits;
    host_.RedrawRow(row);
    if (selecting) host_.RowSelectionChanged(row);
  }
}

void SuperListLogic::ClearStates(int row, uint8_t bits) {
  // A row holding none of the bits is left alone, so there is no redraw and no notification.
  if (!Valid(row) || !(states_[row] & bits)) return;
  bool unselecting = (bits & kSelected) && (states_[row] & kSelected);
  states_[row] &= ~bits;
  if ((bits & kFocused) && focusedStateRow_ == row) focusedStateRow_ = -1;
  host_.RedrawRow(row);
  if (unselecting) host_.RowSelectionChanged(row);
}

// focusRow_ takes any value, including -1. Only a valid row gets the focused bit, and -1 leaves
// that bit on whatever row had it.
void SuperListLogic::SetFocusRow(int row) {
  focusRow_ = row;
  if (Valid(row)) SetStates(row, kFocused);
}

int SuperListLogic::NextSelectedRow(int fromRow) const {
  // A negative start is treated as 0. The scan is linear and returns -1 when nothing further is
  // selected.
  for (int i = std::max(0, fromRow); i < count_; ++i)
    if (states_[i] & kSelected) return i;
  return -1;
}

void SuperListLogic::SetCurrentRow(int row, Modifiers mods) {
  // Unlike SelectRow, this first unselects the previous current row.
  if (Valid(currentRow_)) ClearStates(currentRow_, kSelected);
  SelectWithKeys(row, true, mods);
  currentRow_ = Valid(row) ? row : -1;
  SetFocusRow(currentRow_);
}

void SuperListLogic::SelectRow(int row, Modifiers mods) {
  if (row >= 0) SelectWithKeys(row, true, mods);
  currentRow_ = Valid(row) ? row : -1;
  SetFocusRow(currentRow_);
}

// There are three modes. Shift extends a range, Ctrl toggles one row, and a plain click selects
// one row after unselecting every other row (their focus bits are kept).
void SuperListLogic::SelectWithKeys(int row, bool select, Modifiers mods) {
  if (!Valid(row)) return;
  const uint8_t both = kSelected | kFocused;
  if (mods.shift) {
    if (!select) {
      ClearStates(row, both);
      return;
    }
    // The range runs from row to the anchor. When tabbing, or when there is no focus row, the
    // range is just row. For row 5 with focus 2, rows 5, 4, 3 and 2 get both bits, and because
    // SetStates moves the focus bit, it ends on 2. Rows outside the range keep their selection.
    int end = (tabbing_ || !Valid(focusRow_)) ? row : focusRow_;
    int step = end >= row ? 1 : -1;
    for (int r = row;; r += step) {
      SetStates(r, both);
      if (r == end) break;
    }
    return;
  }
  if (mods.ctrl) select = !(states_[row] & kSelected);
  else
    for (int i = 0; i < count_; ++i)
      if (i != row) ClearStates(i, kSelected);
  if (select) SetStates(row, both);
  else ClearStates(row, both);
}

void SuperListLogic::ToggleCheck(int row) {
  if (!source_ || !Valid(row)) return;
  // The check state lives in the source's flag word. The source flips it, and this only repaints.
  if (source_->GetRowFlags(row) & kCheckFlag) source_->UncheckRow(row);
  else source_->CheckRow(row);
  host_.RedrawRow(row);
}

int SuperListLogic::NextEditable(int from, int step) const {
  // A start outside 0..lastColumn_ returns -1 at once. There is no wrap-around.
  for (int c = from; c >= 0 && c <= lastColumn_; c += step)
    if (!readOnly_[c]) return c;
  return -1;
}

void SuperListLogic::BeginEdit(int column) {
  if (count_ == 0) return;
  // Edits the focus row, or row 0 when there is none. An out-of-range column falls back to 0.
  int row = Valid(focusRow_) ? focusRow_ : 0;
  if (column < 0 || column > lastColumn_) column = 0;
  // A read-only column moves the editor right to the next editable column and records it as the
  // current column. The edit is abandoned if none lies to the right.
  if (readOnly_[column]) {
    column = NextEditable(column + 1, 1);
    if (column < 0) return;
    currentColumn_ = column;
  }
  // A null source or null text opens an empty editor.
  const char* text = source_ ? source_->GetText(row, column) : nullptr;
  editorActive_ = true;
  editColumn_ = column;
  editRow_ = row;
  host_.ShowEditor(row, column, text ? text : "");
}

void SuperListLogic::EndEdit(bool cancel) {
  // Nothing is open: a stale editor text must not land on whatever row is current now.
  if (!editorActive_) return;
  // The text is read before HideEditor, while the editor still holds it.
  std::string edited = host_.EditorText();
  editorActive_ = false;
  host_.HideEditor();
  int row = editRow_;
  if (!cancel && source_ && row >= 0 && editColumn_ >= 0) {
    const char* stored = source_->GetText(row, editColumn_);
    // The source is written only when the text changed and a stored value exists to compare with.
    if (stored && std::strcmp(stored, edited.c_str()) != 0)
      source_->SetText(row, editColumn_, edited.c_str());
  }
  editRow_ = editColumn_ = -1;
  if (row >= 0) host_.RedrawRow(row);
  // Focus returns to the list even on cancel.
  host_.FocusList();
}

void SuperListLogic::EditorLostFocus() {
  // editorActive_ stays true, so the next EndEdit still reads the editor and commits its text.
  if (editorActive_) host_.HideEditor();
}

// Any open edit is committed before the selection moves. buttonDown_ arms a drag on the next mouse
// move.
void SuperListLogic::LeftButtonDown(int row, int column, Modifiers mods) {
  host_.FocusList();
  buttonDown_ = true;
  EndEdit(false);
  if (Valid(row)) {
    // A click in the column titled "Sel" toggles the row's check as well as selecting the row.
    if (column >= 0 && column <= lastColumn_ && titles_[column] == "Sel" && source_)
      ToggleCheck(row);
    host_.EnsureVisible(row);
    SelectWithKeys(row, true, mods);
  } else {
    row = -1;
    // A click below the rows unselects the current row, and only when a focus row exists.
    if (focusRow_ >= 0 && Valid(currentRow_)) ClearStates(currentRow_, kSelected);
  }
  currentRow_ = row;
  SetFocusRow(row);
}

// Ctrl and Shift are ignored. On an editable column the row is added to the selection (only the
// old current row is unselected) and the editor opens there.
void SuperListLogic::RightButtonDown(int row, int column, Modifiers mods) {
  host_.FocusList();
  EndEdit(false);
  if (!Valid(row)) {
    if (focusRow_ >= 0 && Valid(currentRow_)) ClearStates(currentRow_, kSelected);
    currentRow_ = -1;
    SetFocusRow(-1);
    return;
  }
  (void)mods;
  if (Editable(column)) {
    if (row != focusRow_ && Valid(currentRow_)) ClearStates(currentRow_, kSelected);
    SetStates(row, kSelected);
    currentRow_ = row;
    SetFocusRow(row);
    // Editable has already ruled out a read-only column, so BeginEdit uses this column as given.
    // currentColumn_ is set afterwards.
    BeginEdit(column);
    currentColumn_ = column;
    host_.EnsureVisible(row);
  }
  // On a read-only column, the clicked row replaces the current row in the selection.
  if (currentRow_ != row) {
    if (Valid(currentRow_)) ClearStates(currentRow_, kSelected);
    SetStates(row, kSelected);
  }
  currentRow_ = row;
  SetFocusRow(row);
}

void SuperListLogic::MouseMove(bool overThisList, int rowUnderPoint, int band, Modifiers) {
  // The first move with the left button held starts the drag. Later moves track the drop row.
  if (dragging_) DragMove(overThisList, rowUnderPoint, band);
  else if (buttonDown_) BeginDrag();
}

void SuperListLogic::LeftButtonUp(Modifiers mods) {
  buttonDown_ = false;
  EndDrag(mods);
}

void SuperListLogic::BeginDrag() {
  // A drag needs dragging allowed, no open editor and a valid current row. The drop row starts at
  // the source row, so releasing without moving changes nothing in EndDrag.
  if (!allowDrag_ || editorActive_ || !Valid(currentRow_)) return;
  host_.BeginDragFeedback();
  dragSourceRow_ = dropRow_ = currentRow_;
  previousDropRow_ = -1;
  overThisList_ = true;
  dragging_ = true;
}

void SuperListLogic::MarkDrop(int oldRow, int newRow) {
  // The drop mark is the focused bit. PaintRow shows it on every row that has that bit while a
  // drag runs.
  if (Valid(oldRow)) ClearStates(oldRow, kFocused);
  if (Valid(newRow)) SetStates(newRow, kFocused);
}

void SuperListLogic::DragMove(bool overThisList, int rowUnderPoint, int band) {
  overThisList_ = overThisList;
  // Leaving the list removes the mark and forgets the drop row.
  if (!overThisList && Valid(dropRow_)) {
    ClearStates(dropRow_, kFocused);
    dropRow_ = previousDropRow_ = -1;
  }
  // The timer starts when the point enters a band and stops only when it is in neither. Going
  // straight from one band to the other keeps the first direction.
  if (band == 0 && scrollDirection_ == -1) {
    scrollDirection_ = 0;
    host_.StartScrollTimer();
  } else if (band == 1 && scrollDirection_ == -1) {
    scrollDirection_ = 1;
    host_.StartScrollTimer();
  } else if (band == -1 && scrollDirection_ != -1) {
    scrollDirection_ = -1;
    host_.StopScrollTimer();
  }
  if (!overThisList) return;
  // Over the list but on no row, the mark is removed.
  dropRow_ = Valid(rowUnderPoint) ? rowUnderPoint : -1;
  if (dropRow_ != previousDropRow_) {
    MarkDrop(previousDropRow_, dropRow_);
    previousDropRow_ = dropRow_;
  }
}

// Each tick scrolls one line and moves the drop mark one row the same way. This happens only while
// the drop row is strictly inside the list: with 10 rows, a mark on row 9 scrolling down, or on
// row 0, stays put.
void SuperListLogic::ScrollTimer() {
  if (scrollDirection_ == -1) return;
  bool down = scrollDirection_ == 1;
  host_.ScrollOneLine(down);
  if (dropRow_ > 0 && dropRow_ < count_ - 1) {
    int moved = dropRow_ + (down ? 1 : -1);
    MarkDrop(dropRow_, moved);
    // The next move clears the mark where it is now, not where the cursor last put it.
    dropRow_ = previousDropRow_ = moved;
  }
}

// Releasing always ends the feedback and the timer. Dropping on the source row stops there.
void SuperListLogic::EndDrag(Modifiers mods) {
  if (!dragging_) return;
  host_.EndDragFeedback();
  dragging_ = false;
  if (scrollDirection_ != -1) host_.StopScrollTimer();
  scrollDirection_ = -1;
  if (dropRow_ == dragSourceRow_) return;
  if (Valid(dropRow_)) ClearStates(dropRow_, kFocused);
  int target = dragSourceRow_;
  // Inside the list, the source row is unselected, the owner is told to drop, and the selection
  // moves to the drop row, or to the last row when the point was over no row (row 7 of 8). Outside
  // the list, the source row is selected again.
  if (overThisList_) {
    ClearStates(dragSourceRow_, kSelected);
    host_.SendDropCommand();
    target = dropRow_ >= 0 ? dropRow_ : count_ - 1;
  }
  SelectWithKeys(target, true, mods);
  host_.EnsureVisible(target);
  currentRow_ = Valid(target) ? target : -1;
  SetFocusRow(currentRow_);
}

void SuperListLogic::Navigate(Key key, Modifiers mods, int pageRows) {
  if (count_ == 0) return;
  // Starts from the focus row, then the current row. With neither, Up and Down land on 0 and Page
  // Up goes from -1 to a negative value that the clamp turns into 0.
  int from = Valid(focusRow_) ? focusRow_ : (Valid(currentRow_) ? currentRow_ : -1);
  int to = from;
  switch (key) {
    case Key::Up: to = from < 0 ? 0 : from - 1; break;
    case Key::Down: to = from < 0 ? 0 : from + 1; break;
    case Key::PageUp: to = from - std::max(1, pageRows); break;
    case Key::PageDown: to = from + std::max(1, pageRows); break;
    case Key::Home: to = 0; break;
    case Key::End: to = count_ - 1; break;
    default: return;
  }
  to = std::clamp(to, 0, count_ - 1);
  // Ctrl is dropped, so plain keys replace the selection and Shift extends it from the focus
  // anchor.
  SelectWithKeys(to, true, {mods.shift, false});
  currentRow_ = to;
  SetFocusRow(to);
  host_.EnsureVisible(to);
}

// Tab (while editing), Enter and Escape are consumed. Every other key also goes on to the list or
// editor.
bool SuperListLogic::KeyDown(Key key, Modifiers mods, int pageRows) {
  switch (key) {
    case Key::Tab: {
      // tabbing_ makes a Shift+Tab range select just the target row.
      if (count_ == 0 || !Valid(focusRow_) || !editorActive_) return false;
      tabbing_ = true;
      int from = editColumn_ >= 0 ? editColumn_ : currentColumn_;
      EndEdit(false);
      int step = mods.shift ? -1 : 1;
      // With no editable column left in that direction, the edit moves to the first (or, with
      // Shift, the last) editable column of the next (or previous) row, wrapping past the list's
      // ends. With lastColumn_ 3, editable columns 1 and 3 and editing on 3, Tab gives
      // NextEditable(4,1) = -1, then column 1 on the following row.
      int next = NextEditable(from + step, step);
      if (next >= 0) {
        BeginEdit(next);
        currentColumn_ = next;
      } else {
        currentColumn_ = mods.shift ? NextEditable(lastColumn_, -1) : NextEditable(0, 1);
        int row = mods.shift ? (focusRow_ == 0 ? count_ - 1 : focusRow_ - 1)
                             : (focusRow_ + 1 >= count_ ? 0 : focusRow_ + 1);
        // In a one-row list the row does not change, so the editor stays closed after EndEdit.
        if (row != focusRow_ && currentColumn_ >= 0) {
          SelectWithKeys(row, true, mods);
          currentRow_ = row;
          SetFocusRow(row);
          host_.EnsureVisible(row);
          BeginEdit(currentColumn_);
        }
      }
      tabbing_ = false;
      return true;
    }
    case Key::Enter:
      if (editorActive_) EndEdit(false);
      else BeginEdit(currentColumn_);
      return true;
    case Key::Escape:
      EndEdit(true);
      return true;
    case Key::Space:
      // The check is toggled, but false is returned so the key still reaches the list.
      if (!editorActive_ && source_ && Valid(currentRow_)) ToggleCheck(currentRow_);
      return false;
    case Key::Up:
    case Key::Down:
    case Key::PageUp:
    case Key::PageDown:
    case Key::Home:
    case Key::End:
      if (editorActive_) {
        // The keys went to the editor: they commit it, and the list moves on from the next one.
        if (key == Key::Up || key == Key::Down) EndEdit(false);
        return false;
      }
      Navigate(key, mods, pageRows);
      return false;
    default:
      return false;
  }
}

void SuperListLogic::FocusIn() {
  lostFocus_ = false;
  // On gaining focus, the focus row defaults to the current row, or to row 0 when there is no
  // current row.
  if (!Valid(currentRow_)) {
    if (count_ > 0 && focusRow_ == -1) SetFocusRow(0);
  } else if (focusRow_ == -1) {
    SetFocusRow(currentRow_);
  }
  if (Valid(focusRow_)) host_.RedrawRow(focusRow_);
}

void SuperListLogic::FocusOut() {
  lostFocus_ = true;
  if (Valid(focusRow_)) host_.RedrawRow(focusRow_);
}

// Invalid rows and a null source paint black on white with flags 0. A selected row overrides the
// scheme with white on kSelectedBack.
RowPaint SuperListLogic::PaintRow(int row) const {
  RowPaint p;
  p.colours = {kBlack, kWhite};
  if (source_ && Valid(row)) {
    p.flags = source_->GetRowFlags(row);
    p.colours = SchemeColours(p.flags);
  }
  p.selected = IsSelected(row);
  if (p.selected) p.colours = {kWhite, kSelectedBack};
  bool focused = HasFocusState(row);
  // The focus rectangle is drawn on the focused row only while it is selected and the list has
  // focus. During a drag it is drawn regardless, as the drop mark.
  p.focusMark = focused && ((p.selected && !lostFocus_) || dragging_);
  p.checked = (p.flags & kCheckFlag) != 0;
  return p;
}

std::string SuperListLogic::CellText(int row, int column) const {
  // Null text from the source gives an empty string, as does an invalid row or a missing source.
  if (!source_ || !Valid(row)) return {};
  const char* t = source_->GetText(row, column);
  return t ? t : "";
}

}  // namespace superlist
