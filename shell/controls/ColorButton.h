#pragma once

#include <QColor>
#include <QPushButton>
#include <array>
#include <string>

#include "shell/controls/ColourRules.h"

// A push button drawn in colours of its own: face, text and a disabled face; flat soft edges,
// embossed text when disabled, and one or more lines of text placed by its style bits.
class CColorButton : public QPushButton {
  Q_OBJECT
  // Shown pushed in (a checked radio of the family); read by screen readers and styles.
  Q_PROPERTY(bool pushed READ IsPushed)
 public:
  // Colour order of the setters; -1 means the system default.
  enum Slot { kText, kFace, kDisabledFace, kLight, kHighlight, kShadow, kDarkShadow, kSlots };
  using Colours = std::array<long, kSlots>;

  explicit CColorButton(QWidget* parent = nullptr, long text = -1, long face = -1, long disabledFace = -1,
                        long light = -1, long highlight = -1, long shadow = -1, long darkShadow = -1);

  // Every colour back to its default first, then text and face, and each further one given.
  virtual void SetColours(long text, long face, long disabledFace = -1, long light = -1, long highlight = -1,
                          long shadow = -1, long darkShadow = -1);
  void ResetColours();
  void SetFont(bool bold, const std::string& face, int height, int width);
  // The face becomes this colour and the text black or white to suit it; gives the text colour.
  QColor SetFaceColour(const QColor& face);
  void SetPushed(bool pushed);
  bool IsPushed() const { return pushed_; }
  void SetButtonStyle(unsigned style) { style_ = style; update(); }
  unsigned ButtonStyle() const { return style_; }

  QColor TextColour() const { return colours_[kText]; }
  QColor FaceColour() const { return colours_[kFace]; }
  QColor DisabledFaceColour() const { return colours_[kDisabledFace]; }
  static QColor SystemDefault(int slot);
  static QColor FromColorRef(long ref);

 protected:
  void paintEvent(QPaintEvent* e) override;
  std::array<QColor, kSlots> colours_;
  bool pushed_ = false;

 private:
  unsigned style_ = 0;
};
