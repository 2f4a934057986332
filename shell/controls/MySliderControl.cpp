/*
 * A QSlider that paints no background of its own and, while it has the focus and is enabled, draws
 * the style's focus rectangle around the whole widget; focused_ follows the focus events.
 */
#include "shell/controls/MySliderControl.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

CMySliderControl::CMySliderControl(Qt::Orientation o, QWidget* parent) : QSlider(o, parent) {
  // Nothing of its own behind the groove and handle: the parent shows through.
  setAutoFillBackground(false);
  setAttribute(Qt::WA_NoSystemBackground);
}

void CMySliderControl::Refresh(bool reset) {
  if (reset) {
    // With reset the slider is briefly enabled, given its own range again and repainted at once,
    // then its enabled state is restored; update alone only schedules a paint.
    bool wasEnabled = isEnabled();
    setEnabled(true);
    setRange(minimum(), maximum());
    setEnabled(wasEnabled);
    repaint();
  }
  update();
}

void CMySliderControl::paintEvent(QPaintEvent* e) {
  QSlider::paintEvent(e);
  if (focused_ && isEnabled()) {
    QPainter p(this);
    QStyleOptionFocusRect o;
    o.initFrom(this);
    o.rect = rect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
  }
}

void CMySliderControl::focusInEvent(QFocusEvent* e) {
  focused_ = true;
  QSlider::focusInEvent(e);
}

void CMySliderControl::focusOutEvent(QFocusEvent* e) {
  focused_ = false;
  QSlider::focusOutEvent(e);
}
