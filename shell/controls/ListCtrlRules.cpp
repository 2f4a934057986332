/*
 * Holds the plain rules the list controls share: font specs taken from the stored profile font or
 * from a fixed face, row and box geometry, hiding and showing columns in an order vector, picker
 * column lists, and the splitting of combo item strings.
 */
#include "shell/controls/ListCtrlRules.h"

#include <algorithm>

#include "shell/ListFont.h"

namespace listctrl {

int FontHeight(int size, int dpi) { return LogFontHeightFor(size, dpi); }

// Face names are cut to at most 31 characters.
std::string CutFaceName(const std::string& face) { return face.substr(0, std::min<size_t>(face.size(), 31)); }

int RowHeight(int fontHeight) { return std::abs(fontHeight) * 10 / 7; }

FontSpec ListFont(int fontMode, int dpi) {
  FontSpec f;
  // Mode 1 takes the face, size, weight and italic flag from ReadListFont. Any other mode uses a
  // fixed face at weight 400 and size -8.
  int size = -8;
  if (fontMode == 1) {
    ListFontSetting stored = ReadListFont();
    f.face = stored.name;
    size = stored.size;
    f.weight = stored.weight;
    f.italic = stored.italic;
  } else {
    f.face = "MS Sans Serif";
    f.weight = 400;
  }
  f.face = CutFaceName(f.face);
  f.height = FontHeight(size, dpi);
  return f;
}

Rect CheckBoxRect(int rowLeft, int rowTop, int rowHeight) {
  return {rowLeft + 4, rowTop + (rowHeight - 13) / 2, 13, 13};
}

Rect RadioRect(int columnLeft, int rowTop, int rowHeight) {
  return {columnLeft + 4, rowTop + (rowHeight - 12) / 2, 12, 12};
}

// Hiding moves the column to the front of order, records its index as homeIndex and its width as
// savedWidth, and sets its width to 0. Showing puts it back before the first visible column with a
// larger index that sits at position homeIndex or later, or at the end if there is none. Order
// {0,1,2,3}: hiding 2 gives {2,0,1,3}, and showing it again gives {0,1,2,3}.
void ShowColumn(std::vector<int>& order, std::vector<ColumnState>& states, std::vector<int>& widths,
                int column, bool show) {
  if (column < 0 || column >= static_cast<int>(states.size()) ||
      column >= static_cast<int>(widths.size()))
    return;
  ColumnState& st = states[static_cast<size_t>(column)];
  auto it = std::find(order.begin(), order.end(), column);
  if (it == order.end()) return;
  if (!show) {
    if (!st.visible) return;
    order.erase(it);
    order.insert(order.begin(), column);
    st.homeIndex = column;
    st.savedWidth = widths[static_cast<size_t>(column)];
    widths[static_cast<size_t>(column)] = 0;
    st.visible = false;
    return;
  }
  if (st.visible) return;
  order.erase(it);
  size_t pos = order.size();
  for (size_t i = 0; i < order.size(); ++i) {
    int e = order[i];
    bool visible = states[static_cast<size_t>(e)].visible;
    if (static_cast<int>(i) >= st.homeIndex && visible && e > column) {
      pos = i;
      break;
    }
  }
  order.insert(order.begin() + static_cast<long>(pos), column);
  st.visible = true;
  widths[static_cast<size_t>(column)] = st.savedWidth;
}

std::vector<int> PickerColumns(int columnCount, int firstPickable) {
  std::vector<int> out;
  for (int c = std::max(0, firstPickable); c < columnCount; ++c) out.push_back(c);
  return out;
}

// A command toggles only when it was chosen and its id lies in 0..0xFFFF.
bool PickerCommandToggles(int id, bool chosen) { return chosen && id >= 0 && id < 0x10000; }

std::vector<std::string> SplitComboItems(const std::string& items) {
  std::vector<std::string> out;
  if (items.empty()) return out;
  // The first character is the separator, and empty pieces are dropped. "|a||b" gives {"a", "b"},
  // and a one-character string gives an empty list.
  char sep = items[0];
  size_t start = 1;
  while (start <= items.size()) {
    size_t end = items.find(sep, start);
    if (end == std::string::npos) end = items.size();
    if (end > start) out.push_back(items.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace listctrl
