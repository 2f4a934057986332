#pragma once

#include <string>
#include <vector>

// Rules shared by the program's list controls, kept apart from the widgets.
namespace listctrl {

// A list font: face, character height in pixels as a negative LOGFONT-style height, weight, italic.
struct FontSpec {
  std::string face;
  int height = 0;
  int weight = 400;
  bool italic = false;
};

// Font mode 1 reads the list font of profile section "Font"; any other mode is the fixed
// "MS Sans Serif" 8-point font.
FontSpec ListFont(int fontMode, int dpi);
// -MulDiv(-size, dpi, 72), rounded as MulDiv rounds.
int FontHeight(int size, int dpi);
// Faces are kept to 31 characters.
std::string CutFaceName(const std::string& face);
// Row height for a font: |height| * 10 / 7.
int RowHeight(int fontHeight);

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  bool Contains(int x, int y) const {
    return x >= left && x < left + width && y >= top && y < top + height;
  }
  bool operator==(const Rect&) const = default;
};
// The 13 x 13 check box of a row: 4 pixels from its left, centred vertically.
Rect CheckBoxRect(int rowLeft, int rowTop, int rowHeight);
// The 12 x 12 radio button of a cell: 4 pixels from the column's left, centred vertically.
Rect RadioRect(int columnLeft, int rowTop, int rowHeight);

// Column show and hide of the column picker, on the header's display order (logical indices
// in display order).
struct ColumnState {
  bool visible = true;
  int savedWidth = 0;
  int homeIndex = -1;
};
// Hiding moves the column to the front, remembers its width and sets it to 0; showing puts it back
// in front of the first visible column with a larger index found from its home position on, and
// restores its width. widths are by logical index.
void ShowColumn(std::vector<int>& order, std::vector<ColumnState>& states, std::vector<int>& widths,
                int column, bool show);
// Column indices for the picker menu, from firstPickable to the last column in column order.
std::vector<int> PickerColumns(int columnCount, int firstPickable);
// A command of the picker menu: ids below 0x10000 name a column to toggle; dismissing the menu
// gives 0 on Windows, which is also column 0, so only a real choice (chosen true) toggles.
bool PickerCommandToggles(int id, bool chosen);

// Moves the dragged rows (ascending indices) of a list to dropRow the way the drag-and-drop list
// does: before dropRow, or after it when it lies after the first dragged row; outside the list
// they go to the end. The moved rows keep their order. Gives the row to select afterwards.
template <typename Row>
int DropRows(std::vector<Row>& rows, std::vector<int> dragged, int dropRow) {
  const int count = static_cast<int>(rows.size());
  if (dragged.empty()) return -1;
  int target = dropRow;
  if (dropRow < 0 || dropRow >= count) target = count;
  else if (dropRow > dragged.front()) target = dropRow + 1;
  for (size_t k = 0; k < dragged.size(); ++k) {
    int src = dragged[k];
    if (src < 0 || src >= static_cast<int>(rows.size())) continue;
    Row copy = rows[static_cast<size_t>(src)];
    rows.insert(rows.begin() + target, copy);
    int removeAt = target <= src ? src + 1 : src;
    rows.erase(rows.begin() + removeAt);
    for (size_t j = k + 1; j < dragged.size(); ++j) {
      int& d = dragged[j];
      if (src < target) {
        if (d > src && d < target) d = d - 1 < 0 ? 0 : d - 1;
      } else if (d >= target && d < src) {
        d += 1;
      }
    }
    if (src > target) ++target;
  }
  return target - 1;
}

// The items of a drop-down column: the first character separates the rest
// (";Karaoke;Audio;Karaoke/Audio"). Empty for an empty text.
std::vector<std::string> SplitComboItems(const std::string& items);

}  // namespace listctrl
