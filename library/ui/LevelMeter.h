#pragma once

#include <QWidget>

// A level meter of a fixed number of steps: the VU meter (16) and the microphone meter (12).
// Step 0 is dark; each step lights one more segment, green, then yellow, then red at the top.
class CLevelMeter : public QWidget {
  Q_OBJECT
 public:
  explicit CLevelMeter(int steps, QWidget* parent = nullptr);
  void SetStep(int step);
  int Step() const { return step_; }
  int Steps() const { return steps_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  int steps_;
  int step_ = 0;
};
