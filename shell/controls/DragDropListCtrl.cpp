/*
 * Adds drag-to-reorder to the list. A left press on a row arms a drag; a move past the platform's
 * drag distance takes the selected rows; later moves mark the row under the cursor as the drop
 * row; release hands the rows to listctrl::DropRows. While the cursor is above or below the
 * viewport, a 100 ms timer walks the mark one row per tick. The marked row is shown selected, and
 * its own selection is saved and restored when the mark moves on or the drop happens.
 */
#include "shell/controls/DragDropListCtrl.h"

#include <QApplication>
#include <QMouseEvent>

#include "shell/controls/ListCtrlRules.h"
#include "resources/Images.h"

CDragDropListCtrl::CDragDropListCtrl(QWidget* parent, int id) : CListCtrl(parent, id) {
  scrollTimer_.setInterval(100);
  connect(&scrollTimer_, &QTimer::timeout, this, &CDragDropListCtrl::ScrollTick);
}

void CDragDropListCtrl::mousePressEvent(QMouseEvent* e) {
  CListCtrl::mousePressEvent(e);
  // A drag can only start from a press on a row, not on empty space below the rows.
  pending_ = e->button() == Qt::LeftButton && RowAtY(e->position().toPoint().y()) >= 0;
  pressPoint_ = e->position().toPoint();
}

void CDragDropListCtrl::BeginDrag() {
  pendingSingleSelect_ = -1;
  draggedRows_ = GetSelectedRows();
  // With no selection nothing is taken, and every move is then ignored until release.
  if (draggedRows_.empty()) return;
  savedCursor_ = viewport()->cursor();
  viewport()->setCursor(DragCursor(157));
  // dragging_ stays false until a later move to a new point, so a drop needs at least one move
  // after the threshold.
  dragging_ = false;
  lastPoint_ = QPoint(-1, -1);
  dropRow_ = -1;
}

void CDragDropListCtrl::MarkRow(int row) {
  if (row < 0 || row >= GetItemCount()) return;
  // Restores the previous mark's own selection before marking the new row.
  if (markedRow_ >= 0) SetRowSelected(markedRow_, markedRowState_);
  markedRowState_ = IsRowSelected(row);
  markedRow_ = row;
  SetRowSelected(row, true);
  dropRow_ = row;
  viewport()->update();
}

void CDragDropListCtrl::SetScroll(int direction) {
  if (direction == 0) {
    scrollTimer_.stop();
    scrollDirection_ = 0;
    return;
  }
  scrollDirection_ = direction;
  if (!scrollTimer_.isActive()) scrollTimer_.start();
}

void CDragDropListCtrl::ScrollTick() {
  if (!dragging_) return;
  int count = GetItemCount();
  int row = dropRow_;
  // Direction 1 walks up and 2 down, stopping at the first and last rows; e.g. dropRow_ 0 with
  // direction 1 stays put.
  if (scrollDirection_ == 1 && row > 0) row--;
  else if (scrollDirection_ == 2 && row < count - 1) row++;
  if (row != dropRow_) {
    MarkRow(row);
    EnsureRowVisible(row);
  }
}

void CDragDropListCtrl::mouseMoveEvent(QMouseEvent* e) {
  QPoint pt = e->position().toPoint();
  // Moves without the left button only stop the scrolling; the drag itself ends in
  // mouseReleaseEvent.
  if (!(e->buttons() & Qt::LeftButton)) {
    SetScroll(0);
    e->accept();
    return;
  }
  if (pending_ && draggedRows_.empty() &&
      (pt - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
    pending_ = false;
    BeginDrag();
  }
  if (draggedRows_.empty()) {
    e->accept();
    return;
  }
  // The first move after BeginDrag only records the point.
  if (lastPoint_ == QPoint(-1, -1)) {
    lastPoint_ = pt;
  } else if (pt != lastPoint_) {
    dragging_ = true;
    lastPoint_ = pt;
    int row = RowAtY(pt.y());
    // Outside the rows RowAtY is negative and the mark stays where it was.
    if (row >= 0) MarkRow(row);
    // Scrolling runs only while the cursor is above or below the viewport; back inside, it stops.
    if (pt.y() < 0) SetScroll(1);
    else if (pt.y() >= viewport()->height()) SetScroll(2);
    else SetScroll(0);
  }
  e->accept();
}

void CDragDropListCtrl::mouseReleaseEvent(QMouseEvent* e) {
  pending_ = false;
  if (e->button() == Qt::LeftButton && !draggedRows_.empty()) {
    bool wasDragging = dragging_;
    dragging_ = false;
    SetScroll(0);
    viewport()->setCursor(savedCursor_);
    // Without a move after the threshold, release only restores the cursor and drops nothing.
    if (wasDragging) Drop();
    draggedRows_.clear();
    lastPoint_ = QPoint(-1, -1);
  }
  CListCtrl::mouseReleaseEvent(e);
}

void CDragDropListCtrl::Drop() {
  // The mark's selection is undone first, so only the moved rows' own selection travels with them.
  if (markedRow_ >= 0) SetRowSelected(markedRow_, markedRowState_);
  markedRow_ = -1;
  // Each moved row takes its texts, check state, item data and selection along.
  int select = listctrl::DropRows(items_, draggedRows_, dropRow_);
  dropRow_ = -1;
  RowsChanged();
  // Only a result inside the list selects a row and becomes the selection mark.
  if (select >= 0 && select < GetItemCount()) {
    SetRowSelected(select, true);
    selectionMark_ = select;
  }
  // Subclasses are told once the rows and selection are final.
  RowsDropped();
}
