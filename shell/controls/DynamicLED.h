#pragma once

#include <QTimer>
#include <QWidget>

#include "shell/controls/ProgressRules.h"

// A small indicator light, round or square, in one of four colours, lit, dark or blinking.
class CDynamicLED : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTimerId = 1001;
  explicit CDynamicLED(QWidget* parent = nullptr);

  // Sets colour, shape and blink period, draws, and starts the blink timer with the period.
  void SetLED(int colour, int shape, int blinkPeriodMs);
  void StartBlinking();
  void StopBlinking();
  void SetLit(bool lit);
  const progress::LedState& State() const { return state_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  progress::LedState state_;
  QTimer timer_;
};
