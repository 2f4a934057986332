/*
 * Draws the meter as steps_ equal segments on a dark background. SetStep clamps the level to
 * 0..steps_ and repaints only on a change.
 */
#include "library/ui/LevelMeter.h"

#include <QPainter>
#include <algorithm>

CLevelMeter::CLevelMeter(int steps, QWidget* parent) : QWidget(parent), steps_(std::max(1, steps)) {}

void CLevelMeter::SetStep(int step) {
  step = std::clamp(step, 0, steps_);
  if (step == step_) return;
  step_ = step;
  update();
}

void CLevelMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(16, 16, 16));
  const double w = static_cast<double>(width() - 2) / steps_;
  for (int i = 0; i < steps_; ++i) {
    // With 16 steps, segments 0–9 are green, 10–13 yellow and 14–15 red.
    QColor on = i < steps_ * 5 / 8 ? QColor(0, 220, 0) : i < steps_ * 7 / 8 ? QColor(240, 220, 0) : QColor(240, 0, 0);
    QColor c = i < step_ ? on : on.darker(400);
    QRectF seg(1 + i * w + 1, 2, w - 2, height() - 4);
    p.fillRect(seg, c);
  }
}
