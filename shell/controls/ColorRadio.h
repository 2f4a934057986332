#pragma once

#include "shell/controls/ColorButton.h"

// A radio button that looks like a colour button and lights up in colours of its own while
// checked. Its checked state is the pushed state; checking one unchecks the rest of its group
// (the radios from one that starts a group up to the next that does).
class CColorRadio : public CColorButton {
  Q_OBJECT
 public:
  explicit CColorRadio(QWidget* parent = nullptr);

  // Applies the colours now and keeps them for the checked state; -1 keeps a checked colour.
  void SetColours(long text, long face, long disabledFace = -1, long light = -1, long highlight = -1,
                  long shadow = -1, long darkShadow = -1) override;
  void SetCheck(bool checked);
  bool GetCheck() const { return pushed_; }
  void SetGroupStart(bool starts) { groupStart_ = starts; }
  bool GroupStart() const { return groupStart_; }

 signals:
  // The click notification a radio posts its parent when the keyboard moves onto it or
  // checks it with the space bar.
  void Command(int code);

 protected:
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void UpdateGroup(bool checked);
  colour::Range Group(std::vector<CColorRadio*>& all) const;
  std::vector<CColorRadio*> Siblings() const;

  std::array<QColor, kSlots> checkedColours_;
  bool buttonDown_ = false;
  bool groupStart_ = false;
};
