/*
 * Draws the indicator from a progress::LedState, which holds colour, shape, lit state and
 * blinking; the widget only repaints and drives a QTimer. Each tick asks the state to advance and
 * repaints only when Tick reports a change. SetLED and StartBlinking start the timer only for a
 * positive period returned by the state.
 */
#include "shell/controls/DynamicLED.h"

#include <QPainter>

namespace {
QColor Q(progress::Rgb c) { return QColor(c.r, c.g, c.b); }
}  // namespace

CDynamicLED::CDynamicLED(QWidget* parent) : QWidget(parent) {
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (state_.Tick()) update();
  });
}

void CDynamicLED::SetLED(int colour, int shape, int period) {
  int p = state_.SetLED(colour, shape, period);
  update();
  if (p > 0) timer_.start(p);
}

void CDynamicLED::StartBlinking() {
  int p = state_.StartBlinking();
  if (p > 0) timer_.start(p);
}

void CDynamicLED::StopBlinking() {
  state_.StopBlinking();
  update();
}

void CDynamicLED::SetLit(bool lit) {
  state_.SetLit(lit);
  update();
}

void CDynamicLED::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor colour = Q(state_.Lit() ? progress::LedBright(state_.Colour()) : progress::LedDark(state_.Colour()));
  QRect r = rect();
  // Square: a flat fill with a sunken edge, darker grey on the left and top, lighter grey on the
  // right and bottom.
  if (state_.Shape() == progress::kSquare) {
    p.fillRect(r, colour);
    p.setPen(QColor(128, 128, 128));
    p.drawLine(r.bottomLeft(), r.topLeft());
    p.drawLine(r.topLeft(), r.topRight());
    p.setPen(QColor(192, 192, 192));
    p.drawLine(r.topRight(), r.bottomRight());
    p.drawLine(r.bottomRight(), r.bottomLeft());
    return;
  }
  // One pixel less on the right and bottom so the outline stays inside the widget.
  QRect e = r.adjusted(0, 0, -1, -1);
  p.setPen(colour);
  p.setBrush(colour);
  p.drawEllipse(e);
  p.setBrush(Qt::NoBrush);
  // A 2-px grey ring, then a 1-px light ring drawn over its centre line.
  p.setPen(QPen(QColor(128, 128, 128), 2));
  p.drawEllipse(e);
  p.setPen(QPen(QColor(192, 192, 192), 1));
  p.drawEllipse(e);
  // The highlight: an arc from the bottom middle round to the top right, and a small dot.
  p.setPen(Qt::white);
  // Qt angles are sixteenths of a degree, counter-clockwise from 3 o'clock: this runs from -90° to
  // +45°.
  p.drawArc(e, -90 * 16, 135 * 16);
  p.setBrush(Qt::white);
  p.drawEllipse(QRect(r.left() + 4, r.top() + 4, 2, 2));
}
