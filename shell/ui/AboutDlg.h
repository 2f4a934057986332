#pragma once

#include <QDialog>

// Dialog 100: the program icon, the product and version lines, the maker and its web line.
class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};
