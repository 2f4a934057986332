#pragma once

#include <QWidget>

// The main view. For now it is the empty form the frame shows; the main screen's controls are
// added to it as the screens are built.
class CTabPlaylist : public QWidget {
  Q_OBJECT
 public:
  explicit CTabPlaylist(QWidget* parent = nullptr);

  void OnInitialUpdate();
  // Applies the settings the application's commands change.
  void ApplyColors();
  void ApplyListFonts();
  void ApplyToolTips();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

CTabPlaylist* GetMainView();
