/*
 * CListCtrl holds its rows in items_ and its columns in columns_, and shows them through a
 * QTreeView whose ListCtrlModel asks the control for counts and texts on demand and whose
 * ListCtrlDelegate hands every cell's painting back to PaintCell. Qt's own selection is switched
 * off: selection lives in each Item's selected flag plus selectionMark_, and the mouse and key
 * handlers change it through ClickSelect. Changes to the set of rows or columns go through
 * RowsChanged or the model's column notices, while changes to a row's text or check state only
 * repaint that row through RedrawRow. Widths are kept twice: columns_ holds the width last set,
 * and the header holds the size the view uses.
 */
#include "shell/controls/ListCtrl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

ListCtrlModel::ListCtrlModel(CListCtrl& list) : QAbstractTableModel(&list), list_(list) {}

int ListCtrlModel::rowCount(const QModelIndex& parent) const {
  // A valid parent means a child of a cell, and the table has none, so the model stays flat.
  return parent.isValid() ? 0 : list_.GetItemCount();
}

int ListCtrlModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : list_.GetColumnCount();
}

QVariant ListCtrlModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    // CellTextForView is virtual, so a subclass can answer with text it does not store in items_.
    case Qt::DisplayRole: return QString::fromStdString(list_.CellTextForView(index.row(), index.column()));
    // The list keeps its own selection and paints its own cells: screen readers learn both here.
    case Qt::AccessibleTextRole: return QString::fromStdString(list_.CellTextShown(index.row(), index.column()));
    // The view never selects rows itself, so the selection state is passed on as a description
    // text.
    case Qt::AccessibleDescriptionRole: return list_.IsRowSelected(index.row()) ? QString("selected") : QString();
    default: return {};
  }
}

QVariant ListCtrlModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(list_.GetColumnHeading(section));
  // HeaderToolTip is virtual and returns an empty variant unless a subclass overrides it, so by
  // default the header shows no tool tip.
  if (role == Qt::ToolTipRole) return list_.HeaderToolTip(section);
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

ListCtrlDelegate::ListCtrlDelegate(CListCtrl& list) : QStyledItemDelegate(&list), list_(list) {}

void ListCtrlDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  // The save and restore keep the pen, brush, font and clip that PaintCell sets from reaching the
  // next cell the view paints.
  painter->save();
  // The whole row's rectangle goes along so that column 0 can place its check box from the row's
  // left edge.
  list_.PaintCell(*painter, option.rect, list_.RowRect(index.row()), index.row(), index.column());
  painter->restore();
}

QSize ListCtrlDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  // With uniform row heights the view takes one height for all rows, so RowHeightForView decides
  // the row spacing.
  return QSize(list_.GetColumnWidth(index.column()), list_.RowHeightForView());
}

// The model and the delegate take the control as their QObject parent, so they are deleted with
// it.
CListCtrl::CListCtrl(QWidget* parent, int id) : QTreeView(parent), id_(id) {
  model_ = new ListCtrlModel(*this);
  delegate_ = new ListCtrlDelegate(*this);
  setModel(model_);
  setItemDelegate(delegate_);
  setRootIsDecorated(false);
  setIndentation(0);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  // NoSelection keeps Qt from tracking a selection of its own beside the items' selected flags.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAllColumnsShowFocus(false);
  setSortingEnabled(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFocusPolicy(Qt::StrongFocus);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setMinimumSectionSize(0);
  header()->setSectionsClickable(false);
  header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Applies the default white to the palette's Base role so the empty area below the rows matches
  // unselected cells.
  SetBkColor(backColour_);
}

CListCtrl::~CListCtrl() = default;

// format and subitem are unused. Only rows whose texts reach the new index get an empty text
// inserted. For example, {a, b, c} with a column inserted at 1 becomes {a, "", b, c}. Shorter rows
// stay short, since GetItemText returns an empty string beyond their end.
int CListCtrl::InsertColumn(int index, const std::string& heading, int, int width, int) {
  index = std::clamp(index, 0, GetColumnCount());
  columns_.insert(columns_.begin() + index, Column{heading, width});
  for (Item& it : items_)
    if (static_cast<int>(it.texts.size()) > index) it.texts.insert(it.texts.begin() + index, "");
  // The model is told before the section is resized, so that the header already has the new
  // section.
  model_->ColumnsInserted(index);
  header()->resizeSection(index, width);
  return index;
}

bool CListCtrl::DeleteColumn(int index) {
  if (index < 0 || index >= GetColumnCount()) return false;
  columns_.erase(columns_.begin() + index);
  for (Item& it : items_)
    if (static_cast<int>(it.texts.size()) > index) it.texts.erase(it.texts.begin() + index);
  model_->ColumnsRemoved(index);
  return true;
}

// Reads the header's current section size, not columns_. RowsChanged writes the columns_ width
// back to the header.
int CListCtrl::GetColumnWidth(int column) const {
  if (column < 0 || column >= GetColumnCount()) return 0;
  return header()->sectionSize(column);
}

bool CListCtrl::SetColumnWidth(int column, int width) {
  if (column < 0 || column >= GetColumnCount()) return false;
  columns_[static_cast<size_t>(column)].width = width;
  // A negative width is stored as given but shown as 0.
  header()->resizeSection(column, std::max(0, width));
  return true;
}

std::string CListCtrl::GetColumnHeading(int column) const {
  if (column < 0 || column >= GetColumnCount()) return {};
  return columns_[static_cast<size_t>(column)].heading;
}

void CListCtrl::FitColumnToHeading(int column) {
  const int width = GetColumnWidth(column);
  // Hidden and zero-width columns are left alone.
  if (width <= 0 || header()->isSectionHidden(column)) return;
  const int needed = header()->sectionSizeHint(column);
  if (needed > width) SetColumnWidth(column, needed);
}

// Widths 50, 80, 0 give ColumnLeft(2) = 130. An index past the last column gives the total width.
// The result is measured from the row's left edge, not from the viewport's.
int CListCtrl::ColumnLeft(int column) const {
  int x = 0;
  for (int c = 0; c < column && c < GetColumnCount(); ++c) x += GetColumnWidth(c);
  return x;
}

int CListCtrl::ColumnAtX(int x) const { return header()->logicalIndexAt(x); }

// indexAt needs a point inside a cell, so the probe uses the x of the first shown column with a
// width. Only that column is tried, and -1 comes back when no column qualifies.
int CListCtrl::RowAtY(int y) const {
  for (int c = 0; c < GetColumnCount(); ++c) {
    if (GetColumnWidth(c) <= 0 || header()->isSectionHidden(c)) continue;
    QModelIndex i = indexAt(QPoint(header()->sectionViewportPosition(c), y));
    return i.isValid() ? i.row() : -1;
  }
  return -1;
}

// The top and height come from the first column with a width. A row the view cannot place gives an
// invalid cell and an empty QRect. The left edge is -horizontalOffset and the width is the
// header's full length, so the rectangle covers every column even when the view is scrolled.
QRect CListCtrl::RowRect(int row) const {
  for (int c = 0; c < GetColumnCount(); ++c) {
    if (GetColumnWidth(c) <= 0) continue;
    QRect cell = visualRect(model_->index(row, c));
    if (!cell.isValid()) return {};
    return QRect(-horizontalOffset(), cell.top(), header()->length(), cell.height());
  }
  return {};
}

QRect CListCtrl::CellRect(int row, int column) const {
  QRect r = RowRect(row);
  // An empty row rectangle passes through unchanged, so callers can test CellRect with isNull.
  if (r.isNull()) return {};
  return QRect(r.left() + ColumnLeft(column), r.top(), GetColumnWidth(column), r.height());
}

// The row is clamped into 0..count. The texts get at least one slot, so texts[0] exists even with
// no columns. A selection mark at or after the insertion point moves down with its row: mark 3
// with an insert at 2 becomes 4.
int CListCtrl::InsertItem(int row, const std::string& text) {
  row = std::clamp(row, 0, static_cast<int>(items_.size()));
  Item it;
  it.texts.assign(static_cast<size_t>(std::max(1, GetColumnCount())), "");
  it.texts[0] = text;
  items_.insert(items_.begin() + row, it);
  if (selectionMark_ >= row) ++selectionMark_;
  RowsChanged();
  return row;
}

bool CListCtrl::SetItemText(int row, int column, const std::string& text) {
  if (row < 0 || row >= static_cast<int>(items_.size()) || column < 0) return false;
  auto& texts = items_[static_cast<size_t>(row)].texts;
  // Growing the vector lets a text be stored for a column beyond the row's current length, or
  // beyond the column count.
  if (static_cast<int>(texts.size()) <= column) texts.resize(static_cast<size_t>(column) + 1);
  texts[static_cast<size_t>(column)] = text;
  // Only the row is repainted; no model reset happens, because the row count is unchanged.
  RedrawRow(row);
  return true;
}

std::string CListCtrl::GetItemText(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(items_.size()) || column < 0) return {};
  const auto& texts = items_[static_cast<size_t>(row)].texts;
  return column < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(column)] : std::string();
}

bool CListCtrl::DeleteItem(int row) {
  if (row < 0 || row >= static_cast<int>(items_.size())) return false;
  items_.erase(items_.begin() + row);
  // Deleting the marked row clears the mark. Deleting an earlier row shifts the mark up by one.
  if (selectionMark_ == row) selectionMark_ = -1;
  else if (selectionMark_ > row) --selectionMark_;
  RowsChanged();
  return true;
}

bool CListCtrl::DeleteAllItems() {
  items_.clear();
  selectionMark_ = -1;
  RowsChanged();
  return true;
}

// Each row is padded to at least the column count, and longer rows keep their extra texts. With 3
// columns, {"a"} becomes {"a", "", ""}.
void CListCtrl::SetAllItems(std::vector<std::vector<std::string>> rows) {
  items_.clear();
  items_.resize(rows.size());
  const size_t columns = static_cast<size_t>(std::max(1, GetColumnCount()));
  for (size_t i = 0; i < rows.size(); ++i) {
    items_[i].texts = std::move(rows[i]);
    items_[i].texts.resize(std::max(columns, items_[i].texts.size()));
    // The item data records each row's position in the vector that was passed in.
    items_[i].data = static_cast<intptr_t>(i);
  }
  selectionMark_ = -1;
  RowsChanged();
}

int CListCtrl::GetItemCount() const { return static_cast<int>(items_.size()); }

void CListCtrl::SetCheckBoxes(bool on) {
  checkBoxes_ = on;
  viewport()->update();
}

bool CListCtrl::GetCheck(int row) const {
  return row >= 0 && row < static_cast<int>(items_.size()) && items_[static_cast<size_t>(row)].checked;
}

bool CListCtrl::SetCheck(int row, bool checked) {
  if (row < 0 || row >= static_cast<int>(items_.size())) return false;
  items_[static_cast<size_t>(row)].checked = checked;
  RedrawRow(row);
  return true;
}

intptr_t CListCtrl::GetItemData(int row) const {
  return row >= 0 && row < static_cast<int>(items_.size()) ? items_[static_cast<size_t>(row)].data : 0;
}

bool CListCtrl::SetItemData(int row, intptr_t data) {
  if (row < 0 || row >= static_cast<int>(items_.size())) return false;
  items_[static_cast<size_t>(row)].data = data;
  return true;
}

bool CListCtrl::IsRowSelected(int row) const {
  return row >= 0 && row < static_cast<int>(items_.size()) && items_[static_cast<size_t>(row)].selected;
}

void CListCtrl::SetRowSelected(int row, bool selected) {
  if (row < 0 || row >= static_cast<int>(items_.size())) return;
  // Returning early when nothing changes means SelectionChanged is emitted once per row that
  // really changes. A loop over all rows in ClickSelect can therefore emit several signals.
  if (items_[static_cast<size_t>(row)].selected == selected) return;
  items_[static_cast<size_t>(row)].selected = selected;
  RedrawRow(row);
  emit SelectionChanged();
}

std::vector<int> CListCtrl::GetSelectedRows() const {
  std::vector<int> out;
  for (int r = 0; r < GetItemCount(); ++r)
    if (IsRowSelected(r)) out.push_back(r);
  return out;
}

void CListCtrl::SetBkColor(const QColor& c) {
  backColour_ = c;
  QPalette pal = palette();
  pal.setColor(QPalette::Base, c);
  // The Base role fills the viewport behind the rows, and PaintCell fills unselected cells with
  // the same backColour_.
  setPalette(pal);
  viewport()->update();
}

void CListCtrl::RedrawRow(int row) {
  QRect r = RowRect(row);
  // The repaint covers the full viewport width at the row's height. A row that gives an empty
  // rectangle is not repainted.
  if (!r.isNull()) viewport()->update(QRect(0, r.top(), viewport()->width(), r.height()));
}

void CListCtrl::EnsureRowVisible(int row) {
  for (int c = 0; c < GetColumnCount(); ++c)
    if (GetColumnWidth(c) > 0) {
      // scrollTo needs an index in a column with a width. If every column is zero wide, nothing
      // scrolls.
      scrollTo(model_->index(row, c), QAbstractItemView::EnsureVisible);
      return;
    }
}

// The row height is the font height plus 4 pixels.
int CListCtrl::RowHeightForView() const { return fontMetrics().height() + 4; }

// The reset makes the view ask again for every count and text. The loop then gives the header each
// width stored in columns_.
void CListCtrl::RowsChanged() {
  model_->Reset();
  for (int c = 0; c < GetColumnCount(); ++c) header()->resizeSection(c, columns_[static_cast<size_t>(c)].width);
  viewport()->update();
}

void CListCtrl::DrawCheckBox(QPainter& p, const QRect& r, bool checked) {
  p.setPen(QColor(128, 128, 128));
  p.setBrush(Qt::white);
  // Shrinking the rectangle by one pixel keeps the outline inside the 13 by 13 box. The tick's
  // offsets fit that size.
  p.drawRect(r.adjusted(0, 0, -1, -1));
  if (checked) {
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(r.left() + 3, r.top() + 6, r.left() + 5, r.top() + 9);
    p.drawLine(r.left() + 5, r.top() + 9, r.left() + 10, r.top() + 3);
  }
}

void CListCtrl::DrawRadio(QPainter& p, const QRect& r, bool checked) {
  // Antialiasing is on only for the circles and switched off again, so later drawing with this
  // painter is not affected.
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QColor(128, 128, 128));
  p.setBrush(Qt::white);
  p.drawEllipse(r.adjusted(0, 0, -1, -1));
  if (checked) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(r.adjusted(3, 3, -4, -4));
  }
  p.setRenderHint(QPainter::Antialiasing, false);
}

void CListCtrl::DrawCellText(QPainter& p, const QRect& cell, const std::string& text, int inset,
                             const QColor& fore, const QColor& back) {
  // The whole cell is filled, including the left inset. The clip stops long text at the cell's
  // right edge, and the text is top-aligned on one line.
  p.fillRect(cell, back);
  p.setClipRect(cell);
  p.setPen(fore);
  p.setFont(font());
  QRect t = cell.adjusted(inset, 0, 0, 0);
  p.drawText(t, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(text));
  p.setClipping(false);
}

void CListCtrl::PaintCell(QPainter& p, const QRect& cell, const QRect& rowRect, int row, int column) {
  bool selected = IsRowSelected(row);
  // Selected rows use white on dark blue, whatever the text and background colours are set to.
  QColor fore = selected ? QColor(Qt::white) : textColour_;
  QColor back = selected ? QColor(10, 36, 106) : backColour_;
  // With check boxes on, column 0 shows only the box and no text. A row 18 high puts the 13 by 13
  // box at its top + 2 and left + 4.
  if (column == 0 && checkBoxes_) {
    p.fillRect(cell, back);
    QRect box(rowRect.left() + 4, rowRect.top() + (rowRect.height() - 13) / 2, 13, 13);
    DrawCheckBox(p, box, GetCheck(row));
    return;
  }
  DrawCellText(p, cell, CellTextForView(row, column), 8, fore, back);
}

// Out-of-range rows are ignored. With Shift and a mark, the rows between the mark and the row
// (both included) are selected and all others cleared, and the mark stays as the anchor: mark 2
// with a Shift-click on 5 selects rows 2 to 5. Shift without a mark acts as a plain click. Ctrl
// toggles one row, a plain click keeps only the clicked row, and both move the mark.
void CListCtrl::ClickSelect(int row, Qt::KeyboardModifiers mods) {
  int count = GetItemCount();
  if (row < 0 || row >= count) return;
  if ((mods & Qt::ShiftModifier) && selectionMark_ >= 0) {
    int a = std::min(row, selectionMark_), b = std::max(row, selectionMark_);
    for (int r = 0; r < count; ++r) SetRowSelected(r, r >= a && r <= b);
    return;
  }
  if (mods & Qt::ControlModifier) {
    SetRowSelected(row, !IsRowSelected(row));
  } else {
    for (int r = 0; r < count; ++r) SetRowSelected(r, r == row);
  }
  selectionMark_ = row;
}

void CListCtrl::mousePressEvent(QMouseEvent* e) {
  // Taking focus first lets the arrow keys and Space reach keyPressEvent after a click.
  setFocus(Qt::MouseFocusReason);
  if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
    int row = RowAtY(e->position().toPoint().y());
    pendingSingleSelect_ = -1;
    // A plain left press on a row already selected only moves the mark. The single selection waits
    // for the release. A right press on a selected row has no deferral and selects only that row.
    if (row >= 0 && e->button() == Qt::LeftButton && IsRowSelected(row) &&
        !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
      pendingSingleSelect_ = row;
      selectionMark_ = row;
    } else if (row >= 0) {
      ClickSelect(row, e->modifiers());
    }
  }
  // The event is always accepted and QTreeView's own press handling never runs. A press below the
  // rows leaves the selection as it is.
  e->accept();
}

void CListCtrl::mouseReleaseEvent(QMouseEvent* e) {
  // Completes the deferred plain click, so that only the pressed row stays selected.
  if (e->button() == Qt::LeftButton && pendingSingleSelect_ >= 0) {
    int row = pendingSingleSelect_;
    pendingSingleSelect_ = -1;
    ClickSelect(row, {});
  }
  e->accept();
}

void CListCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
  int row = RowAtY(e->position().toPoint().y());
  // The signal is emitted only for a left double click on a row. The press before it has already
  // selected the row.
  if (row >= 0 && e->button() == Qt::LeftButton) emit ItemDoubleClicked(row);
  e->accept();
}

void CListCtrl::keyPressEvent(QKeyEvent* e) {
  int count = GetItemCount();
  // Moves from selectionMark_. Up with no mark or at row 0 goes to 0, and Down with no mark goes
  // to 0. Moves past the ends are clamped below: with 5 rows and the mark on 4, Down gives 5,
  // which becomes 4.
  int from = selectionMark_;
  int to = -1;
  switch (e->key()) {
    case Qt::Key_Up: to = from <= 0 ? 0 : from - 1; break;
    case Qt::Key_Down: to = from < 0 ? 0 : from + 1; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = count - 1; break;
    case Qt::Key_Space:
      // Space toggles only the marked row and never changes the selection.
      if (checkBoxes_ && from >= 0) SetCheck(from, !GetCheck(from));
      e->accept();
      return;
    default: QTreeView::keyPressEvent(e); return;
  }
  if (count > 0) {
    to = std::clamp(to, 0, count - 1);
    // Only Shift is passed on, so Ctrl with an arrow acts as a plain move. With Shift, the range
    // grows from the mark, which stays in place. Without Shift, the mark follows the moved-to row.
    ClickSelect(to, e->modifiers() & Qt::ShiftModifier);
    if (!(e->modifiers() & Qt::ShiftModifier)) selectionMark_ = to;
    EnsureRowVisible(to);
  }
  e->accept();
}
