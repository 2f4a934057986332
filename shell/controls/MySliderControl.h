#pragma once

#include <QSlider>

// A slider drawn over its parent's background, so it sits on a coloured dialog without a box
// of its own colour; with the focus it shows a focus rectangle.
class CMySliderControl : public QSlider {
  Q_OBJECT
 public:
  explicit CMySliderControl(Qt::Orientation o = Qt::Horizontal, QWidget* parent = nullptr);
  // After the parent's background changed: repaint, completely with reset.
  void Refresh(bool reset);
  bool IsFocused() const { return focused_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  bool focused_ = false;
};
