#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "platform/sync/Event.h"
#include "shell/controls/DynamicLED.h"

// The small topmost window that long operations show: a progress bar, a status line in its
// caption and a Cancel button that sets the operation's cancel event. Only its owner closes it;
// its place on the screen is kept between runs.
class CDlgProgress : public QDialog {
  Q_OBJECT
 public:
  static constexpr int IDD = 147;

  CDlgProgress(QWidget* parent, bool blinkLed);

  // Builds the window over its owner (modeless) and places it.
  bool Create(QWidget* owner = nullptr);
  // The event Cancel sets (manual reset; the owner resets it before the work). None disables
  // Cancel.
  void SetCancelEvent(platform::Event* event) { cancelEvent_ = event; }
  // Ends the window; the object goes with it.
  void DestroyWindow();

  QProgressBar* ProgressBar() const { return progressBar_; }
  QPushButton* CancelButton() const { return cancel_; }
  CDynamicLED* Led() const { return led_; }
  QLabel* LedLabel() const { return ledLabel_; }
  bool IsInitialised() const { return initialised_; }

 public slots:
  void accept() override {}
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* e) override;
  void moveEvent(QMoveEvent* e) override;

 private:
  void OnCancel();
  void StoreRect();

  CDynamicLED* led_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QLabel* cancelNote_ = nullptr;
  QLabel* ledLabel_ = nullptr;
  platform::Event* cancelEvent_ = nullptr;
  bool initialised_ = false;
  bool blinkLed_ = false;
  bool clamping_ = false;
};
