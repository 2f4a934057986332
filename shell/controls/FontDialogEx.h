#pragma once

#include <QFontDialog>

// The font dialog on the program's own layout: face, style and size lists, the sample, OK and
// Cancel. The effects, writing system and other controls exist but are hidden.
class CFontDialogEx : public QFontDialog {
  Q_OBJECT
 public:
  explicit CFontDialogEx(const QFont& initial, QWidget* parent = nullptr);
  // IDOK with the chosen font in currentFont(), IDCANCEL when cancelled.
  int DoModal();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void HideExtras();
};
