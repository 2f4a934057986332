#pragma once

#include <QLineEdit>

// A read-only status readout: bold green text on black.
class CColorStatic : public QLineEdit {
  Q_OBJECT
 public:
  explicit CColorStatic(QWidget* parent = nullptr);
  QColor TextColour() const { return QColor(0, 255, 0); }
  QColor BackColour() const { return QColor(0, 0, 0); }
};
