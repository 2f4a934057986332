/*
 * Draws and handles the special columns of CMyListCtrl: the check box in column 0 when check boxes
 * are on, a radio column whose selected row has item data 1, and a combo column edited through one
 * hidden QComboBox child of the viewport. A left click on a cell starts the matching action. A
 * combo edit stays open until a mouse press or one of the keys listed in eventFilter ends it
 * through EndComboEdit, which writes the box's current text into the cell.
 */
#include "shell/controls/MyListCtrl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "resources/resource.h"
#include "shell/controls/ListCtrlRules.h"

CMyListCtrl::CMyListCtrl(QWidget* parent, int id) : CDragDropListCtrl(parent, id) {
  SetTextColor(Qt::black);
  SetBkColor(Qt::white);
}

bool CMyListCtrl::SetComboColumn(int column, const std::string& items) {
  std::vector<std::string> parts = listctrl::SplitComboItems(items);
  // Items that split into nothing clear the combo column.
  if (parts.empty()) {
    comboColumn_ = -1;
    return false;
  }
  // Column 0 holds the check box when check boxes are on, so it cannot be the combo column; the
  // previous combo column is then kept.
  if (column == 0 && HasCheckBoxes()) return false;
  comboColumn_ = column;
  // The box is created once and reused; later calls only replace its items.
  if (!comboBox_) {
    comboBox_ = new QComboBox(viewport());
    comboBox_->setObjectName(QString::number(IDC_LIST_COMBO));
    comboBox_->setFont(font());
    comboBox_->setGeometry(0, 0, 0, 0);
    comboBox_->hide();
    comboBox_->installEventFilter(this);
  }
  comboBox_->clear();
  for (const std::string& p : parts) comboBox_->addItem(QString::fromStdString(p));
  return true;
}

bool CMyListCtrl::SetRadioColumn(int column, int row) {
  if (column < 0 || column >= GetColumnCount() || row < 0 || row >= GetItemCount()) return false;
  radioColumn_ = column;
  // Item data doubles as the radio state: one row gets 1 and every other row 0, overwriting
  // whatever item data held.
  for (int r = 0; r < GetItemCount(); ++r) SetItemData(r, r == row ? 1 : 0);
  viewport()->update();
  return true;
}

void CMyListCtrl::EndComboEdit() {
  // Without an active edit nothing is written.
  if (!comboActive_) return;
  SetItemText(comboRow_, comboColumn_, comboBox_->currentText().toStdString());
  comboBox_->hide();
  comboActive_ = false;
  comboRow_ = -1;
  // Focus returns to the list so keys reach it again once the box hides.
  setFocus();
}

void CMyListCtrl::PaintCell(QPainter& p, const QRect& cell, const QRect& rowRect, int row, int column) {
  bool selected = IsRowSelected(row);
  QColor fore = selected ? QColor(Qt::white) : QColor(Qt::black);
  QColor back = selected ? QColor(10, 36, 106) : QColor(Qt::white);
  // The check box is placed from the row's left edge, not the cell's.
  if (column == 0 && HasCheckBoxes()) {
    p.fillRect(cell, back);
    listctrl::Rect b = listctrl::CheckBoxRect(rowRect.left(), rowRect.top(), rowRect.height());
    DrawCheckBox(p, QRect(b.left, b.top, b.width, b.height), GetCheck(row));
    return;
  }
  if (column == radioColumn_) {
    p.fillRect(cell, back);
    listctrl::Rect b = listctrl::RadioRect(cell.left(), rowRect.top(), rowRect.height());
    DrawRadio(p, QRect(b.left, b.top, b.width, b.height), GetItemData(row) != 0);
    return;
  }
  DrawCellText(p, cell, CellTextForView(row, column), 8, fore, back);
}

void CMyListCtrl::mousePressEvent(QMouseEvent* e) {
  // Any press first commits an open combo edit, so clicking elsewhere keeps the chosen value.
  EndComboEdit();
  CDragDropListCtrl::mousePressEvent(e);
  if (e->button() != Qt::LeftButton) return;
  QPoint pt = e->position().toPoint();
  int row = RowAtY(pt.y());
  int column = ColumnAtX(pt.x());
  if (row < 0 || column < 0) return;
  if (column == 0 && HasCheckBoxes()) {
    QRect r = RowRect(row);
    listctrl::Rect b = listctrl::CheckBoxRect(r.left(), r.top(), r.height());
    // Only a click inside the 13 x 13 box toggles; elsewhere in the cell the press only does what
    // the base did.
    if (b.Contains(pt.x(), pt.y())) {
      SetCheck(row, !GetCheck(row));
      int id = GetDlgCtrlID();
      // Queued, so the owner receives the notification after this handler has finished and the new
      // check state is set.
      QMetaObject::invokeMethod(this, [this, id] { emit Command(id, kCheckChanged); }, Qt::QueuedConnection);
    }
  } else if (column == comboColumn_ && comboBox_) {
    comboBox_->setGeometry(CellRect(row, column));
    int i = comboBox_->findText(QString::fromStdString(GetItemText(row, column)));
    // A cell text missing from the items opens the box on its first item.
    comboBox_->setCurrentIndex(i >= 0 ? i : 0);
    comboBox_->show();
    comboBox_->setFocus();
    comboActive_ = true;
    comboRow_ = row;
  } else if (column == radioColumn_) {
    for (int r = 0; r < GetItemCount(); ++r) SetItemData(r, r == row ? 1 : 0);
    viewport()->update();
  }
}

bool CMyListCtrl::eventFilter(QObject* watched, QEvent* e) {
  // These keys close the edit and are swallowed; Escape also commits, since EndComboEdit always
  // writes the text. Other keys reach the box as usual.
  if (watched == comboBox_ && e->type() == QEvent::KeyPress && comboActive_) {
    switch (static_cast<QKeyEvent*>(e)->key()) {
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape:
      case Qt::Key_Up:
      case Qt::Key_Down:
        EndComboEdit();
        return true;
      default: break;
    }
  }
  return CDragDropListCtrl::eventFilter(watched, e);
}
