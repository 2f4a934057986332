/*
 * Builds the list's Qt font from a listctrl::FontSpec chosen by the font mode. Rows are sized from
 * the spec's height rather than from the font metrics, and check boxes toggle on click.
 */
#include "shell/controls/ListCtrlFont.h"

#include <QEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cstdlib>

CListCtrlFont::CListCtrlFont(QWidget* parent, int id) : CListCtrl(parent, id) { LoadListFonts(false); }

QFont CListCtrlFont::MakeFont(const listctrl::FontSpec& wanted) {
  QFont f(QString::fromStdString(wanted.face));
  // The height's absolute value becomes a pixel size of at least 1. The weight is clamped to
  // 100..900.
  f.setPixelSize(std::max(1, std::abs(wanted.height)));
  // Profile weights are 100-900, as Qt's are.
  f.setWeight(static_cast<QFont::Weight>(std::clamp(wanted.weight, 100, 900)));
  f.setItalic(wanted.italic);
  return f;
}

void CListCtrlFont::LoadListFonts(bool remeasure) {
  ApplyListFont(listctrl::ListFont(fontMode_, logicalDpiY()), remeasure);
}

void CListCtrlFont::ApplyListFont(const listctrl::FontSpec& wanted, bool remeasure) {
  fontSpec_ = wanted;
  setFont(MakeFont(wanted));
  if (remeasure) {
    // The view asks the delegate for the row height again.
    Model().Reset();
    RowsChanged();
  }
  viewport()->update();
}

// A spec height of -13 gives 13 * 10 / 7 = 18 pixels.
int CListCtrlFont::RowHeightForView() const { return listctrl::RowHeight(fontSpec_.height); }

void CListCtrlFont::changeEvent(QEvent* e) {
  CListCtrl::changeEvent(e);
  // Lays the rows out again when the font changes.
  if (e->type() == QEvent::FontChange) doItemsLayout();
}

void CListCtrlFont::mousePressEvent(QMouseEvent* e) {
  CListCtrl::mousePressEvent(e);
  if (e->button() != Qt::LeftButton || !HasCheckBoxes()) return;
  QPoint pt = e->position().toPoint();
  int mark = GetSelectionMark();
  // The box tested belongs to the marked row. The base press has just moved the mark to the
  // clicked row, except on Shift-clicks.
  if (ColumnAtX(pt.x()) != 0 || mark < 0) return;
  QRect row = RowRect(mark);
  listctrl::Rect box = listctrl::CheckBoxRect(row.left(), row.top(), row.height());
  if (box.Contains(pt.x(), pt.y())) SetCheck(mark, !GetCheck(mark));
}
