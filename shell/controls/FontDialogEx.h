#pragma once

#include <QFontDialog>

class QListView;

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
  void ShowSample();
  // Selects the style of the current face nearest to the one wanted: its regular style for a
  // regular font, never simply the first entry of the face's (unsorted) style list.
  void PickStyle();
  void OnStyleChanged();
  QListView* List(int index) const;

  int wantWeight_;
  bool wantItalic_;
  bool wantNarrow_ = false;
  QString lastFamily_;
  bool picking_ = false;
};
