#pragma once

#include <QLineEdit>

// The in-place text editor of a list cell. Losing the focus only hides it: it stays active until
// its list ends the edit, which then decides whether the text is stored.
class CListCtrlEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit CListCtrlEdit(QWidget* parent = nullptr) : QLineEdit(parent) { hide(); }
  // A bordered editor with an empty rectangle, hidden until an edit opens.
  bool Create(QWidget* parent, int id);
  int GetDlgCtrlID() const { return id_; }
  bool IsActive() const { return active_; }
  void SetActive(bool active) { active_ = active; }

 signals:
  void LostFocus();

 protected:
  void focusOutEvent(QFocusEvent* e) override;

 private:
  bool active_ = false;
  int id_ = 0;
};
