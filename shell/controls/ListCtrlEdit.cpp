/*
 * Sets up the cell editor hidden, and emits LostFocus after hiding when it loses focus.
 */
#include "shell/controls/ListCtrlEdit.h"

bool CListCtrlEdit::Create(QWidget* parent, int id) {
  setParent(parent);
  id_ = id;
  setFrame(true);
  setGeometry(0, 0, 0, 0);
  hide();
  return true;
}

void CListCtrlEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  hide();
  emit LostFocus();
}
