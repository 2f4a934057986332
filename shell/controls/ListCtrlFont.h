#pragma once

#include <QFont>

#include "shell/controls/ListCtrl.h"
#include "shell/controls/ListCtrlRules.h"

// A list with the program's fonts: mode 1 the list font of the profile, any other mode the fixed
// small font; rows are |font height| * 10 / 7 pixels high, and a click on a row's check box
// toggles it.
class CListCtrlFont : public CListCtrl {
  Q_OBJECT
 public:
  explicit CListCtrlFont(QWidget* parent = nullptr, int id = 0);

  void SetFontMode(int mode) { fontMode_ = mode; }
  int GetFontMode() const { return fontMode_; }
  void LoadListFonts(bool remeasure);
  const listctrl::FontSpec& ListFontSpec() const { return fontSpec_; }
  int RowHeightForView() const override;

  // The Qt font for a list font description.
  static QFont MakeFont(const listctrl::FontSpec& wanted);

 protected:
  void ApplyListFont(const listctrl::FontSpec& wanted, bool remeasure);
  void mousePressEvent(QMouseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  int fontMode_ = 0;
  listctrl::FontSpec fontSpec_;
};
