#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/controls/TrellingCList.h"

// Everything CSuperList decides, kept apart from its window so that it can be exercised without
// one: selection, in-place editing, Tab navigation, drag and drop with its drop mark, and what
// each row is painted with. The window forwards its input here and does what the host is told.
namespace superlist {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kSelectedBack{10, 36, 106};
constexpr Rgb kGrid{212, 208, 200};

constexpr int kCheckFlag = 0x2000;
constexpr int kStatusMask = 0xFFFF0;
constexpr int kSchemeMask = 0xF;
constexpr int kTextInset = 8;
constexpr int kSelInset = 32;
constexpr int kCheckBoxSize = 13;
constexpr int kCheckBoxLeft = 4;
constexpr int kScrollBand = 25;
constexpr int kScrollTimerMs = 50;
constexpr int kMaxColumns = 10;

// The word of a "Status" cell and its colours; shown is false when no status bit is set (the row
// colours are kept then).
struct StatusWord {
  const char* text = "";
  Rgb background;
  Rgb foreground;
  bool shown = false;
};
StatusWord StatusWordFor(int flags);

struct RowColours {
  Rgb text;
  Rgb background;
};
// Colours of a row by its scheme (the low four bits of its flag word).
RowColours SchemeColours(int flags);

// Which auto-scroll band a point's y lies in, for a list window from top to bottom: 0 the top
// band, 1 the bottom band, -1 neither.
int ScrollBandAt(int y, int top, int bottom);

// The column under x (measured from the row's left edge) for these column widths; -1 past the
// last column or left of the row.
int ColumnAt(int x, const std::vector<int>& widths);

// The set-up record the owner fills for CSuperList::Setup.
struct CSuperListColumns {
  int lastColumn = 0;
  std::array<int, kMaxColumns> widths{};
  std::array<std::string, kMaxColumns> titles;
  Rgb background = kWhite;
  int listId = 0;
  int editId = 0;
  void* owner = nullptr;
  std::array<bool, kMaxColumns> readOnly{};
  bool allowDrag = false;
};

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
};

enum class Key { Tab, Enter, Escape, Space, Up, Down, PageUp, PageDown, Home, End, Other };

// What the logic asks of the window.
class Host {
 public:
  virtual ~Host() = default;
  virtual void RedrawRow(int row) = 0;
  virtual void ItemCountChanged(int count) = 0;
  // Shows the editor over the cell with this text, all selected, and gives it the focus.
  virtual void ShowEditor(int row, int column, const std::string& text) = 0;
  virtual std::string EditorText() const = 0;
  virtual void HideEditor() = 0;
  virtual void FocusList() = 0;
  virtual void EnsureVisible(int row) = 0;
  virtual void SendDropCommand() = 0;
  // Saves the cursor, shows the drag cursor and captures the mouse; the end undoes all three.
  virtual void BeginDragFeedback() = 0;
  virtual void EndDragFeedback() = 0;
  virtual void StartScrollTimer() = 0;
  virtual void StopScrollTimer() = 0;
  virtual void ScrollOneLine(bool down) = 0;
  // A row was selected or unselected (the list view's item-changed notification).
  virtual void RowSelectionChanged(int row) { (void)row; }
};

// What one row is painted with.
struct RowPaint {
  RowColours colours;
  int flags = 0;
  bool selected = false;
  bool focusMark = false;  // the focus rectangle, or the drop mark while dragging
  bool checked = false;
};

class SuperListLogic {
 public:
  explicit SuperListLogic(Host& host) : host_(host) {}

  void Setup(const CSuperListColumns& columns);
  void SetSource(TrellingCList* source);
  TrellingCList* Source() const { return source_; }
  void Refresh(int row);

  int GetCurrentRow() const { return currentRow_; }
  int GetDropRow() const { return dropRow_; }
  int FocusRow() const { return focusRow_; }
  int CurrentColumn() const { return currentColumn_; }
  int ItemCount() const { return count_; }
  int LastColumn() const { return lastColumn_; }
  const std::string& Title(int column) const { return titles_[column]; }
  bool IsReadOnly(int column) const { return readOnly_[column]; }
  bool IsDragging() const { return dragging_; }

  void SetCurrentRow(int row, Modifiers mods = {});
  void SelectRow(int row, Modifiers mods = {});
  void SelectWithKeys(int row, bool select, Modifiers mods);
  bool IsSelected(int row) const { return Valid(row) && (states_[row] & kSelected); }
  bool HasFocusState(int row) const { return Valid(row) && (states_[row] & kFocused); }
  int NextSelectedRow(int fromRow) const;

  void BeginEdit(int column);
  void EndEdit(bool cancel);
  bool IsEditing() const { return editorActive_; }
  int EditRow() const { return editRow_; }
  int EditColumn() const { return editColumn_; }
  // The editor lost the focus: it hides and stores nothing until the next key or click.
  void EditorLostFocus();

  // Mouse, with the row and column under the point (-1 for none).
  void LeftButtonDown(int row, int column, Modifiers mods);
  void RightButtonDown(int row, int column, Modifiers mods);
  // overThisList: the window under the cursor is this list; band from ScrollBandAt.
  void MouseMove(bool overThisList, int rowUnderPoint, int band, Modifiers mods = {});
  void LeftButtonUp(Modifiers mods = {});
  void ScrollTimer();

  // A key-down seen before dispatch (also while the editor has the focus). True when consumed.
  // pageRows is the number of rows a page holds, for Page Up and Page Down.
  bool KeyDown(Key key, Modifiers mods, int pageRows = 10);

  void FocusIn();
  void FocusOut();
  bool LostFocus() const { return lostFocus_; }

  RowPaint PaintRow(int row) const;
  std::string CellText(int row, int column) const;

 private:
  enum : uint8_t { kSelected = 1, kFocused = 2 };
  bool Valid(int row) const { return row >= 0 && row < count_; }
  void SetStates(int row, uint8_t bits);
  void ClearStates(int row, uint8_t bits);
  void SetFocusRow(int row);
  void ToggleCheck(int row);
  bool Editable(int column) const {
    return column >= 0 && column <= lastColumn_ && !readOnly_[column];
  }
  int NextEditable(int from, int step) const;
  void BeginDrag();
  void DragMove(bool overThisList, int rowUnderPoint, int band);
  void EndDrag(Modifiers mods);
  void Navigate(Key key, Modifiers mods, int pageRows);
  void MarkDrop(int oldRow, int newRow);

  Host& host_;
  TrellingCList* source_ = nullptr;
  std::array<bool, kMaxColumns> readOnly_{};
  std::array<std::string, kMaxColumns> titles_;
  bool lostFocus_ = true;
  bool editorActive_ = false;
  int editRow_ = -1, editColumn_ = -1;
  int focusRow_ = -1;
  int currentColumn_ = 0;
  int lastColumn_ = 0;
  int currentRow_ = -1;
  bool allowDrag_ = false, dragging_ = false, buttonDown_ = false, tabbing_ = false;
  int dragSourceRow_ = -1, dropRow_ = -1, previousDropRow_ = -1;
  bool overThisList_ = true;
  int scrollDirection_ = -1;
  int count_ = 0;
  std::vector<uint8_t> states_;
  int focusedStateRow_ = -1;  // the one row whose state holds the focus
};

}  // namespace superlist
