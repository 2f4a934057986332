#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "shell/UpgradeCheck.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The status window of an upgrade check: a status line, a bar that moves towards the stage's
// percentage five points every 50 ms, and Cancel.
class CUpgradeCheckDlg : public QDialog, public UpgradeStatusView {
  Q_OBJECT
 public:
  CUpgradeCheckDlg(const std::string& product, QWidget* parent);

  void ShowView(bool visible) override;
  void SetStatus(const std::string& text, int percent) override;
  bool Cancelled() const override { return cancelled_; }
  void Close() override;
  std::string AskSaveFile(const std::string& suggested) override;

  int Target() const { return target_; }
  QProgressBar* Bar() const { return bar_; }

 protected:
  void reject() override;  // Esc and the close box act as Cancel

 private:
  void OnTimer();
  void OnCancel();

  QLabel* status_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer* timer_ = nullptr;
  int target_ = 0;
  bool cancelled_ = false;
};

// Makes the window of each upgrade check: what the program gives its utility object.
std::unique_ptr<UpgradeStatusView> MakeUpgradeCheckDialog(const std::string& product, WindowRef parent);
