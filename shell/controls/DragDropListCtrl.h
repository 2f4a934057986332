#pragma once

#include <QCursor>
#include <QTimer>
#include <vector>

#include "shell/controls/ListCtrl.h"

// A list whose selected rows can be dragged to another place in it. The row under the cursor is
// marked as the drop row; holding the cursor above or below the rows scrolls the mark one row
// every 100 ms.
class CDragDropListCtrl : public CListCtrl {
  Q_OBJECT
 public:
  explicit CDragDropListCtrl(QWidget* parent = nullptr, int id = 0);

  bool IsDragging() const { return dragging_; }
  int DropRow() const { return dropRow_; }
  int ScrollDirection() const { return scrollDirection_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  // The drop of the rows has happened; subclasses may follow up.
  virtual void RowsDropped() {}

 private:
  void BeginDrag();
  void MarkRow(int row);
  void SetScroll(int direction);
  void ScrollTick();
  void Drop();

  std::vector<int> draggedRows_;
  int dropRow_ = -1;
  bool dragging_ = false;
  bool pending_ = false;  // pressed on a row, not yet dragging
  QPoint pressPoint_;
  QCursor savedCursor_;
  int markedRow_ = -1;
  bool markedRowState_ = false;
  QPoint lastPoint_{-1, -1};
  int scrollDirection_ = 0;
  QTimer scrollTimer_;
};
