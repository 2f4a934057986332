/*
 * Turns Qt events into the rows, columns, Key values and Modifiers that superlist::SuperListLogic
 * takes, and carries out what the logic asks through the superlist::Host methods: showing and
 * hiding the editor, redrawing, running the scroll timer, changing the cursor and sending the drop
 * command. Painting reads each row's colours, flags and check state from logic_.PaintRow, and cell
 * text from logic_.CellText. Setup must run before use, because it gives the logic its columns and
 * then creates exactly those columns.
 */
#include "shell/controls/SuperList.h"
#include "resources/Images.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

using superlist::Key;
using superlist::Modifiers;

namespace {
// Only Shift and Ctrl reach the logic; other modifiers are dropped.
Modifiers ModsOf(Qt::KeyboardModifiers m) {
  return {(m & Qt::ShiftModifier) != 0, (m & Qt::ControlModifier) != 0};
}
QColor Q(superlist::Rgb c) { return QColor(c.r, c.g, c.b); }
}  // namespace

// logic_ is given this object as its Host; the editor lives on the viewport and its keys pass
// through eventFilter.
CSuperList::CSuperList(QWidget* parent) : CZavListCtrl(parent), logic_(*this) {
  editor_ = new CListCtrlEdit(viewport());
  editor_->installEventFilter(this);
  connect(editor_, &CListCtrlEdit::LostFocus, this, [this] { logic_.EditorLostFocus(); });
  scrollTimer_.setInterval(superlist::kScrollTimerMs);
  connect(&scrollTimer_, &QTimer::timeout, this, [this] { logic_.ScrollTimer(); });
  SetFontMode(1);
}

// The editor's filter on this object is removed while both still exist.
CSuperList::~CSuperList() { editor_->removeEventFilter(this); }

void CSuperList::Setup(const superlist::CSuperListColumns& c) {
  SetDlgCtrlID(c.listId);
  editor_->Create(viewport(), c.editId);
  DeleteAllItems();
  SetBkColor(Q(c.background));
  while (GetColumnCount() > 0) DeleteColumn(0);
  logic_.Setup(c);
  // LastColumn is inclusive, so titles and widths need LastColumn + 1 entries; column i shows
  // subitem i.
  for (int i = 0; i <= logic_.LastColumn(); ++i)
    InsertColumn(i, c.titles[static_cast<size_t>(i)], 0, c.widths[static_cast<size_t>(i)], i);
  LoadListFont(false);
}

void CSuperList::SetSource(TrellingCList* source) {
  editor_->clear();
  logic_.SetSource(source);
}

void CSuperList::Refresh(int row) { logic_.Refresh(row); }

void CSuperList::RedrawCell(int row, int column) {
  QRect r = CellRect(row, column);
  // A null rectangle, for a cell with no place on screen, repaints nothing.
  if (!r.isNull()) viewport()->update(r);
}

void CSuperList::SetCurrentRow(int row) { logic_.SetCurrentRow(row, {}); }
void CSuperList::SelectRow(int row) { logic_.SelectRow(row, {}); }
void CSuperList::SelectWithKeys(int row, bool select) {
  logic_.SelectWithKeys(row, select, ModsOf(QApplication::keyboardModifiers()));
}

void CSuperList::SetRowSelection(int row, bool selected) {
  // Acts only when the state differs, passing Ctrl alone as the modifier so just this row changes.
  if (logic_.IsSelected(row) == selected) return;
  superlist::Modifiers toggle;
  toggle.ctrl = true;
  logic_.SelectWithKeys(row, true, toggle);
}

void CSuperList::LoadListFont(bool remeasure) {
  ApplyListFont(listctrl::ListFont(1, logicalDpiY()), remeasure);
}

std::string CSuperList::CellTextShown(int row, int column) const {
  // The status column is "Status" where it has a heading, else the Play List's first, hidden one.
  const std::string& title = logic_.Title(column);
  if (title != "Status" && !(column == 0 && title.empty())) return CellTextForView(row, column);
  return superlist::StatusWordFor(logic_.PaintRow(row).flags & superlist::kStatusMask).text;
}

void CSuperList::PaintCell(QPainter& p, const QRect& cell, const QRect& rowRect, int row, int column) {
  superlist::RowPaint paint = logic_.PaintRow(row);
  QColor fore = Q(paint.colours.text), back = Q(paint.colours.background);
  std::string text = logic_.CellText(row, column);
  // "Sel" cells add kSelInset to the usual inset, leaving room for the check box drawn after the
  // text.
  int inset = superlist::kTextInset;
  const std::string& title = logic_.Title(column);
  bool sel = false;
  if (title == "Status") {
    superlist::StatusWord w = superlist::StatusWordFor(paint.flags & superlist::kStatusMask);
    text = w.text;
    // A status word that is not shown keeps the row's colours.
    if (w.shown) {
      fore = Q(w.foreground);
      back = Q(w.background);
    }
  } else if (title == "Sel") {
    inset += superlist::kSelInset;
    sel = true;
  }
  DrawCellText(p, cell, text, inset, fore, back);
  if (sel) {
    listctrl::Rect b = listctrl::CheckBoxRect(rowRect.left(), rowRect.top(), rowRect.height());
    DrawCheckBox(p, QRect(b.left, b.top, b.width, b.height), paint.checked);
  }
  // Grid lines go over the content: the right edge, a line one pixel above the top, and the
  // bottom.
  p.setPen(GridColour());
  p.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
  p.drawLine(cell.left(), cell.top() - 1, cell.right(), cell.top() - 1);
  p.drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
}

void CSuperList::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  // The base draws the cells first; the dotted focus mark goes on top, white on selected rows.
  CZavListCtrl::drawRow(painter, option, index);
  superlist::RowPaint paint = logic_.PaintRow(index.row());
  if (!paint.focusMark) return;
  QRect r = RowRect(index.row()).adjusted(1, 0, -1, -1);
  painter->save();
  painter->setPen(QPen(paint.selected ? Qt::white : Qt::black, 1, Qt::DotLine));
  painter->setBrush(Qt::NoBrush);
  // A 1-pixel pen covers one pixel past the width and height, so the rectangle is shrunk once more
  // on the right and bottom.
  painter->drawRect(r.adjusted(0, 0, -1, -1));
  painter->restore();
}

void CSuperList::ItemCountChanged(int) { RowsChanged(); }

void CSuperList::ShowEditor(int row, int column, const std::string& text) {
  QRect cell = CellRect(row, column);
  editor_->setGeometry(cell);
  editor_->setFont(font());
  editor_->setText(QString::fromStdString(text));
  editor_->selectAll();
  editor_->SetActive(true);
  editor_->show();
  editor_->setFocus(Qt::OtherFocusReason);
}

std::string CSuperList::EditorText() const { return editor_->text().toStdString(); }

void CSuperList::HideEditor() {
  editor_->SetActive(logic_.IsEditing());
  editor_->hide();
}

void CSuperList::FocusList() { setFocus(Qt::OtherFocusReason); }

void CSuperList::SendDropCommand() { emit Command(PlayListDropCommand, 0); }

void CSuperList::BeginDragFeedback() {
  savedCursor_ = viewport()->cursor();
  viewport()->setCursor(DragCursor(157));
}

void CSuperList::EndDragFeedback() { viewport()->setCursor(savedCursor_); }

void CSuperList::StartScrollTimer() { scrollTimer_.start(); }
void CSuperList::StopScrollTimer() { scrollTimer_.stop(); }

void CSuperList::ScrollOneLine(bool down) {
  verticalScrollBar()->triggerAction(down ? QAbstractSlider::SliderSingleStepAdd
                                          : QAbstractSlider::SliderSingleStepSub);
}

int CSuperList::PageRows() const {
  int h = RowHeightForView();
  // Rows that fit in the viewport minus one, at least 1: a 200-pixel viewport with 18-pixel rows
  // gives 11 - 1 = 10. With no row height, 1.
  return h > 0 ? std::max(1, viewport()->height() / h - 1) : 1;
}

bool CSuperList::KeyToLogic(int qtKey, Qt::KeyboardModifiers mods, bool* handledKey) {
  Key k = Key::Other;
  Modifiers m = ModsOf(mods);
  switch (qtKey) {
    case Qt::Key_Tab: k = Key::Tab; break;
    // Backtab is what Shift+Tab arrives as; shift is set so the logic sees a backward Tab whatever
    // the modifiers say.
    case Qt::Key_Backtab: k = Key::Tab; m.shift = true; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: k = Key::Enter; break;
    case Qt::Key_Escape: k = Key::Escape; break;
    case Qt::Key_Space: k = Key::Space; break;
    case Qt::Key_Up: k = Key::Up; break;
    case Qt::Key_Down: k = Key::Down; break;
    case Qt::Key_PageUp: k = Key::PageUp; break;
    case Qt::Key_PageDown: k = Key::PageDown; break;
    case Qt::Key_Home: k = Key::Home; break;
    case Qt::Key_End: k = Key::End; break;
    default: break;
  }
  // handledKey tells whether the logic knows the key, not whether it acted on it.
  if (handledKey) *handledKey = k != Key::Other;
  if (k == Key::Other) return false;
  return logic_.KeyDown(k, m, PageRows());
}

bool CSuperList::event(QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Tab is caught in event() because QWidget turns it into a focus change before keyPressEvent;
    // only when the logic used it is focus kept.
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      if (KeyToLogic(k->key(), k->modifiers(), nullptr)) {
        e->accept();
        return true;
      }
    }
  }
  return CZavListCtrl::event(e);
}

bool CSuperList::eventFilter(QObject* watched, QEvent* e) {
  if (watched == editor_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    switch (k->key()) {
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape:
      case Qt::Key_Up:
      case Qt::Key_Down:
        // Navigation keys in the editor go to the logic first; those it leaves stay with the
        // editor.
        if (KeyToLogic(k->key(), k->modifiers(), nullptr)) return true;
        break;
      default: break;
    }
  }
  return CZavListCtrl::eventFilter(watched, e);
}

void CSuperList::keyPressEvent(QKeyEvent* e) {
  bool known = false;
  // Known keys are accepted even when the logic did nothing, so they never reach the parent;
  // others are ignored and passed up.
  KeyToLogic(e->key(), e->modifiers(), &known);
  if (known) e->accept();
  else e->ignore();
}

void CSuperList::mousePressEvent(QMouseEvent* e) {
  QPoint pt = e->position().toPoint();
  int row = RowAtY(pt.y());
  int column = row >= 0 ? ColumnAtX(pt.x()) : -1;
  // The base's press handling is skipped, so selection and dragging follow the logic alone; a miss
  // gives row and column -1.
  if (e->button() == Qt::LeftButton) logic_.LeftButtonDown(row, column, ModsOf(e->modifiers()));
  else if (e->button() == Qt::RightButton) logic_.RightButtonDown(row, column, ModsOf(e->modifiers()));
  e->accept();
}

void CSuperList::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() & Qt::LeftButton) {
    QPoint global = e->globalPosition().toPoint();
    QWidget* under = QApplication::widgetAt(global);
    // widgetAt finds whatever lies under the cursor anywhere on the screen; the drag counts as
    // over the list only on this widget or a widget inside it.
    bool over = under && (under == this || isAncestorOf(under));
    int row = over ? RowAtY(viewport()->mapFromGlobal(global).y()) : -1;
    QRect win(mapToGlobal(QPoint(0, 0)), size());
    // The scroll band is taken from the cursor's screen y against the widget's screen top and
    // bottom.
    int band = superlist::ScrollBandAt(global.y(), win.top(), win.top() + win.height());
    logic_.MouseMove(over, row, band, ModsOf(e->modifiers()));
  }
  e->accept();
}

void CSuperList::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) logic_.LeftButtonUp(ModsOf(e->modifiers()));
  e->accept();
}

void CSuperList::mouseDoubleClickEvent(QMouseEvent* e) {
  int row = RowAtY(e->position().toPoint().y());
  // The double click only emits the signal; the logic is not told.
  if (row >= 0 && e->button() == Qt::LeftButton) emit ItemDoubleClicked(row);
  e->accept();
}

void CSuperList::focusInEvent(QFocusEvent* e) {
  CZavListCtrl::focusInEvent(e);
  logic_.FocusIn();
}

void CSuperList::focusOutEvent(QFocusEvent* e) {
  CZavListCtrl::focusOutEvent(e);
  logic_.FocusOut();
  // A full repaint after losing the focus redraws every row's focus mark and colours.
  viewport()->update();
}
