/*
 * Adds hide-and-show of columns to a CZavListCtrl, keeping one ColumnState per column in states_
 * alongside the base control's columns. ShowColumn reads the header's display order and the
 * current widths, lets listctrl::ShowColumn rewrite them, then moves the header sections and
 * writes one width back. While it does so, applying_ is set so the sectionResized handler leaves
 * its width changes alone. Mouse context menus on the header open a checkable menu of pickable
 * columns and toggle the chosen one; divider double clicks and Ctrl with keypad plus size columns
 * to their text.
 */
#include "shell/controls/ListCtrl_Column_Picker.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

CListCtrl_Column_Picker::CListCtrl_Column_Picker(QWidget* parent, int id) : CZavListCtrl(parent, id) {
  // The filter routes the header's context-menu events to eventFilter below.
  header()->installEventFilter(this);
  connect(header(), &QHeaderView::sectionHandleDoubleClicked, this,
          [this](int logical) { AutoSizeColumn(logical, false); });
  // sectionResized fires for both user drags and programmatic resizes; during ShowColumn the guard
  // is skipped so its own widths stand.
  connect(header(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
    // A hidden column stays at width 0 whatever tries to widen it.
    if (applying_ || logical < 0 || logical >= static_cast<int>(states_.size())) return;
    // Resizing back to 0 emits sectionResized again with size 0, which fails this test and ends
    // the loop.
    if (!states_[static_cast<size_t>(logical)].visible && size != 0) header()->resizeSection(logical, 0);
  });
}

int CListCtrl_Column_Picker::InsertColumn(int index, const std::string& heading, int format, int width,
                                          int subitem) {
  int at = CZavListCtrl::InsertColumn(index, heading, format, width, subitem);
  // states_ grows only while it is shorter than the column count, so it stays one entry per
  // column; the insertion point is clamped to its end and a new column starts visible with no
  // saved width.
  if (static_cast<int>(states_.size()) < GetColumnCount())
    states_.insert(states_.begin() + std::min<int>(at, static_cast<int>(states_.size())),
                   listctrl::ColumnState{true, 0, -1});
  return at;
}

bool CListCtrl_Column_Picker::DeleteColumn(int index) {
  // A state is removed only after the base removed its column, keeping each state's index aligned
  // with its column.
  if (!CZavListCtrl::DeleteColumn(index)) return false;
  if (index < static_cast<int>(states_.size())) states_.erase(states_.begin() + index);
  return true;
}

bool CListCtrl_Column_Picker::SetColumnWidth(int column, int width) {
  // Hidden or unknown columns refuse outside width changes, so they stay at 0; ShowColumn and
  // AutoSizeColumn call the base directly.
  if (!IsColumnVisible(column)) return false;
  return CZavListCtrl::SetColumnWidth(column, width);
}

bool CListCtrl_Column_Picker::IsColumnVisible(int column) const {
  return column >= 0 && column < static_cast<int>(states_.size()) &&
         states_[static_cast<size_t>(column)].visible;
}

std::vector<int> CListCtrl_Column_Picker::DisplayOrder() const {
  std::vector<int> order;
  // logicalIndex(v) gives the column at visual position v, so order[v] is a logical index in
  // display order, as listctrl::ShowColumn expects.
  for (int v = 0; v < GetColumnCount(); ++v) order.push_back(header()->logicalIndex(v));
  return order;
}

void CListCtrl_Column_Picker::ApplyOrder(const std::vector<int>& order) {
  // Slots are filled left to right and earlier slots are already final. E.g. wanted order {2,0,1}
  // from {0,1,2}: column 2 moves from slot 2 to 0, giving {2,0,1}, after which 0 and 1 already sit
  // in slots 1 and 2.
  for (int v = 0; v < static_cast<int>(order.size()); ++v) {
    int from = header()->visualIndex(order[static_cast<size_t>(v)]);
    if (from != v) header()->moveSection(from, v);
  }
}

bool CListCtrl_Column_Picker::ShowColumn(int column, bool show) {
  // An out-of-range column is ignored but still reported as success.
  if (column < 0 || column >= GetColumnCount()) return true;
  // Painting stays off while sections move, so the reordering is not drawn step by step.
  setUpdatesEnabled(false);
  applying_ = true;
  std::vector<int> order = DisplayOrder();
  std::vector<int> widths;
  for (int c = 0; c < GetColumnCount(); ++c) widths.push_back(GetColumnWidth(c));
  listctrl::ShowColumn(order, states_, widths, column, show);
  ApplyOrder(order);
  // Only the toggled column's width is written back: 0 when hiding, the saved width when showing.
  CZavListCtrl::SetColumnWidth(column, widths[static_cast<size_t>(column)]);
  // Fixed mode keeps the user from dragging a hidden column's divider open.
  header()->setSectionResizeMode(column, show ? QHeaderView::Interactive : QHeaderView::Fixed);
  applying_ = false;
  setUpdatesEnabled(true);
  viewport()->update();
  return true;
}

void CListCtrl_Column_Picker::AutoSizeColumn(int column, bool useHeader) {
  // A negative column means all columns; each still passes the visibility check, so hidden ones
  // stay at 0.
  if (column < 0) {
    for (int c = 0; c < GetColumnCount(); ++c) AutoSizeColumn(c, useHeader);
    return;
  }
  if (!IsColumnVisible(column)) return;
  QFontMetrics fm(font());
  int width = 0;
  // The widest cell text over all rows; with no rows and no heading the result is just the
  // 16-pixel margin.
  for (int r = 0; r < GetItemCount(); ++r)
    width = std::max(width, fm.horizontalAdvance(QString::fromStdString(CellTextForView(r, column))));
  if (useHeader)
    width = std::max(width, header()->fontMetrics().horizontalAdvance(
                                QString::fromStdString(GetColumnHeading(column))) + 4);
  CZavListCtrl::SetColumnWidth(column, width + 16);
}

std::unique_ptr<QMenu> CListCtrl_Column_Picker::BuildPickerMenu() {
  auto menu = std::make_unique<QMenu>(this);
  for (int c : listctrl::PickerColumns(GetColumnCount(), firstPickable_)) {
    QAction* a = menu->addAction(QString::fromStdString(GetColumnHeading(c)));
    a->setCheckable(true);
    a->setChecked(IsColumnVisible(c));
    a->setData(c);
  }
  return menu;
}

void CListCtrl_Column_Picker::OnPickerCommand(QAction* chosen) {
  // exec gives null when the menu is dismissed; the id 0 used then would name column 0, so the
  // chosen flag stops it from toggling.
  int id = chosen ? chosen->data().toInt() : 0;
  if (!listctrl::PickerCommandToggles(id, chosen != nullptr)) return;
  ShowColumn(id, !IsColumnVisible(id));
}

void CListCtrl_Column_Picker::RunPickerMenu(const QPoint& globalPos) {
  std::unique_ptr<QMenu> menu = BuildPickerMenu();
  OnPickerCommand(menu->exec(globalPos));
}

bool CListCtrl_Column_Picker::eventFilter(QObject* watched, QEvent* e) {
  if (watched == header() && e->type() == QEvent::ContextMenu) {
    auto* c = static_cast<QContextMenuEvent*>(e);
    // Keyboard context menus open nothing, but the event is consumed either way, so the base never
    // sees header context menus.
    if (c->reason() != QContextMenuEvent::Keyboard) RunPickerMenu(c->globalPos());
    return true;
  }
  return CZavListCtrl::eventFilter(watched, e);
}

void CListCtrl_Column_Picker::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Plus && (e->modifiers() & Qt::ControlModifier) &&
      (e->modifiers() & Qt::KeypadModifier)) {
    AutoSizeColumn(-1, false);
    e->accept();
    return;
  }
  CZavListCtrl::keyPressEvent(e);
}
