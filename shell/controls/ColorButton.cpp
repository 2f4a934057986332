/*
 * Paints a push button in its own colours, kept in colours_ by slot. The constructor and the
 * setters fill the slots, taking -1 as the palette default from SystemDefault and any other value
 * through FromColorRef, then call update. paintEvent fills the face and draws raised, framed or
 * sunken edges. It then draws the text lines and any icon tinted to the text colour, embossed in
 * grey when disabled.
 */
#include "shell/controls/ColorButton.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <cstdlib>

// Red is the lowest byte, green the next and blue the third, so 0x00FF8000 gives (0,128,255);
// higher bits are ignored.
QColor CColorButton::FromColorRef(long ref) {
  return QColor(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF), static_cast<int>((ref >> 16) & 0xFF));
}

// kDarkShadow and any out-of-range slot fall to the Shadow role. The palette is read on each call.
QColor CColorButton::SystemDefault(int slot) {
  QPalette pal = QApplication::palette();
  switch (slot) {
    case kText: return pal.color(QPalette::ButtonText);
    case kFace:
    case kDisabledFace: return pal.color(QPalette::Button);
    case kLight: return pal.color(QPalette::Midlight);
    case kHighlight: return pal.color(QPalette::Light);
    case kShadow: return pal.color(QPalette::Mid);
    default: return pal.color(QPalette::Shadow);
  }
}

CColorButton::CColorButton(QWidget* parent, long text, long face, long disabledFace, long light, long highlight,
                           long shadow, long darkShadow)
    : QPushButton(parent) {
  long given[kSlots] = {text, face, disabledFace, light, highlight, shadow, darkShadow};
  for (int i = 0; i < kSlots; ++i) colours_[i] = given[i] == -1 ? SystemDefault(i) : FromColorRef(given[i]);
}

void CColorButton::SetColours(long text, long face, long disabledFace, long light, long highlight, long shadow,
                              long darkShadow) {
  // Defaults come first, so a -1 among the later colours keeps the palette colour. Text and face
  // get the same -1 handling as in the constructor.
  for (int i = 0; i < kSlots; ++i) colours_[i] = SystemDefault(i);
  colours_[kText] = text == -1 ? SystemDefault(kText) : FromColorRef(text);
  colours_[kFace] = face == -1 ? SystemDefault(kFace) : FromColorRef(face);
  long rest[] = {disabledFace, light, highlight, shadow, darkShadow};
  for (int i = 0; i < 5; ++i)
    if (rest[i] != -1) colours_[kDisabledFace + i] = FromColorRef(rest[i]);
  update();
}

void CColorButton::ResetColours() {
  for (int i = 0; i < kSlots; ++i) colours_[i] = SystemDefault(i);
  update();
}

void CColorButton::SetFont(bool bold, const std::string& face, int height, int width) {
  // Only the first 31 characters of the name are used, and an empty name gives the application
  // font.
  QFont f(QString::fromStdString(face.substr(0, 31)));
  if (face.empty()) f = QApplication::font();
  // The sign of height is dropped. A zero height keeps the font's size and leaves stretch alone.
  if (height != 0) f.setPixelSize(std::abs(height));
  // Stretch 100 is normal width: height 16 with width 8 gives 8*200/16 = 100. The result is held
  // to 1 to 4000.
  if (width > 0 && height != 0) f.setStretch(std::clamp(width * 200 / std::abs(height), 1, 4000));
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  // Symbol faces keep their own character set.
  if (face == "Webdings" || face == "Wingdings") f.setStyleStrategy(QFont::NoFontMerging);
  QPushButton::setFont(f);
  update();
}

QColor CColorButton::SetFaceColour(const QColor& face) {
  // Resetting first returns every slot but face and text to its default.
  ResetColours();
  colours_[kFace] = face;
  colours_[kText] = colour::WhiteTextOn(face.red(), face.green(), face.blue()) ? QColor(Qt::white) : QColor(Qt::black);
  update();
  return colours_[kText];
}

void CColorButton::SetPushed(bool pushed) {
  pushed_ = pushed;
  update();
}

void CColorButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  bool disabled = !isEnabled();
  bool down = isDown() || pushed_;
  p.fillRect(r, disabled ? colours_[kDisabledFace] : colours_[kFace]);
  QColor light(255, 255, 255), dark(128, 128, 128);
  auto edge = [&](const QRect& e, const QColor& topLeft, const QColor& bottomRight) {
    p.setPen(topLeft);
    p.drawLine(e.topLeft(), e.topRight());
    p.drawLine(e.topLeft(), e.bottomLeft());
    p.setPen(bottomRight);
    p.drawLine(e.bottomLeft(), e.bottomRight());
    p.drawLine(e.topRight(), e.bottomRight());
  };
  // When down, the edges are sunken. Otherwise a default or focused button gets a black frame,
  // with the raised edges and the text placed one pixel inside it.
  if (down) {
    edge(r, dark, light);
  } else {
    if (isDefault() || hasFocus()) {
      p.setPen(Qt::black);
      p.drawRect(r.adjusted(0, 0, -1, -1));
      r.adjust(1, 1, -1, -1);
    }
    edge(r, light, dark);
  }
  // Text is split on newlines only with BS_MULTILINE.
  QStringList lines = (style_ & colour::BS_MULTILINE) ? text().split('\n') : QStringList{text()};
  QFontMetrics fm(font());
  int lineHeight = fm.height();
  int y0 = colour::TextTop(style_, r.top(), r.height(), static_cast<int>(lines.size()), lineHeight);
  int flags = Qt::TextSingleLine;
  switch (colour::TextAlign(style_)) {
    case colour::HAlign::Left: flags |= Qt::AlignLeft; break;
    case colour::HAlign::Right: flags |= Qt::AlignRight; break;
    default: flags |= Qt::AlignHCenter; break;
  }
  auto drawLines = [&](int dx, int dy, const QColor& c) {
    p.setPen(c);
    for (int i = 0; i < lines.size(); ++i) {
      QRect lr(r.left() + 3 + dx, y0 + i * lineHeight + dy, r.width() - 6, lineHeight);
      p.drawText(lr, flags | Qt::AlignTop, lines[i]);
    }
  };
  // An icon is a shape drawn in the text's colours, centred, as a glyph of the button's font would be.
  QPixmap shape;
  if (!icon().isNull()) {
    // The icon is capped at r less 3 pixels per side.
    const QSize size = iconSize().boundedTo(r.size() - QSize(6, 6));
    shape = icon().pixmap(size, devicePixelRatioF());
  }
  auto drawShape = [&](int dx, int dy, const QColor& c) {
    if (shape.isNull()) return;
    QPixmap tinted(shape.size());
    tinted.setDevicePixelRatio(shape.devicePixelRatio());
    tinted.fill(Qt::transparent);
    QPainter t(&tinted);
    t.drawPixmap(0, 0, shape);
    // SourceIn keeps the icon's alpha and replaces its colour with c.
    t.setCompositionMode(QPainter::CompositionMode_SourceIn);
    t.fillRect(tinted.rect(), c);
    t.end();
    // Centring uses the device-independent size, since the pixmap may carry a device pixel ratio
    // above 1.
    const QSize logical = shape.deviceIndependentSize().toSize();
    p.drawPixmap(r.left() + (r.width() - logical.width()) / 2 + dx, r.top() + (r.height() - logical.height()) / 2 + dy,
                 tinted);
  };
  // When disabled, a light copy one pixel down-right under a grey one gives the embossed look.
  // When down, the contents shift by one pixel.
  if (disabled) {
    drawLines(1, 1, QColor(223, 223, 223));
    drawLines(0, 0, QColor(128, 128, 128));
    drawShape(1, 1, QColor(223, 223, 223));
    drawShape(0, 0, QColor(128, 128, 128));
  } else if (down) {
    drawLines(1, 1, colours_[kText]);
    drawShape(1, 1, colours_[kText]);
  } else {
    drawLines(0, 0, colours_[kText]);
    drawShape(0, 0, colours_[kText]);
  }
  if (hasFocus()) {
    QStyleOptionFocusRect o;
    o.initFrom(this);
    // The focus frame is inset from the whole widget, not from the shrunk r.
    o.rect = rect().adjusted(3, 3, -3, -3);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
  }
}
