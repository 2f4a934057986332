/*
 * Draws the program's icons and cursors with QPainter into transparent pixmaps instead of loading
 * image files, and maps stock icon ids to the current style's standard icons. Shapes are laid out
 * on fixed grids and scaled, so each QIcon gets several sizes drawn sharp.
 */
#include "resources/Images.h"

#include "resources/StockIcons.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QPainterPath>

// The 64 x 64 grid is scaled to the requested size, so 16 draws at a quarter scale: a rounded
// square, then a note head, a stem and a curved flag.
QPixmap MelodaneIconPixmap(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 64.0, size / 64.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2a, 0x1f, 0x5c));
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  p.setBrush(QColor(0xf5, 0xc5, 0x42));
  p.drawEllipse(QPointF(26, 44), 9, 9);
  p.drawRect(QRectF(32, 12, 5, 32));
  QPainterPath flag;
  flag.moveTo(37, 12);
  flag.cubicTo(46, 14, 50, 20, 48, 28);
  flag.cubicTo(45, 22, 41, 21, 37, 21);
  flag.closeSubpath();
  p.drawPath(flag);
  return pm;
}

QIcon MelodaneIcon() {
  QIcon icon;
  // One pixmap per size lets Qt pick the closest size instead of scaling a single one.
  for (int s : {16, 32, 48, 64, 128}) icon.addPixmap(MelodaneIconPixmap(s));
  return icon;
}

QIcon FacebookMenuIcon() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3b, 0x59, 0x98));
  p.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
  p.setPen(QPen(Qt::white, 2.0));
  p.drawLine(QPointF(9, 5), QPointF(9, 14));
  p.drawLine(QPointF(6.5, 8), QPointF(11.5, 8));
  // Arc angles are in sixteenths of a degree: the arc starts at 90 degrees and spans 90.
  p.drawArc(QRectF(9, 3, 4, 4), 90 * 16, 90 * 16);
  return QIcon(pm);
}

QPixmap TransportGlyph(char symbol, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  // Drawn on a 16 x 16 grid.
  p.scale(size / 16.0, size / 16.0);
  // Vertices at y 2, 8 and 14 make each triangle fill the grid's height. pointsRight puts the tip
  // on the right.
  auto triangle = [&p](qreal left, qreal right, bool pointsRight) {
    QPolygonF t;
    if (pointsRight) t << QPointF(left, 2) << QPointF(right, 8) << QPointF(left, 14);
    else t << QPointF(right, 2) << QPointF(left, 8) << QPointF(right, 14);
    p.drawPolygon(t);
  };
  switch (symbol) {
    case '4': triangle(3.5, 13.5, true); break;
    case '<': p.drawRect(QRectF(3, 3, 10, 10)); break;
    case ':':
      triangle(1.5, 8.5, true);
      triangle(7, 14, true);
      p.drawRect(QRectF(13.5, 2, 2, 12));
      break;
    case '9':
      p.drawRect(QRectF(0.5, 2, 2, 12));
      triangle(2, 9, false);
      triangle(7.5, 14.5, false);
      break;
    case ';':
      p.drawRect(QRectF(3.5, 2.5, 3, 11));
      p.drawRect(QRectF(9.5, 2.5, 3, 11));
      break;
    // Any other character leaves the pixmap transparent.
    default: break;
  }
  return pm;
}

QIcon TransportGlyphIcon(char symbol) {
  QIcon icon;
  // Any other character gives a null icon rather than one made of blank pixmaps.
  if (symbol != '4' && symbol != '<' && symbol != ':' && symbol != '9' && symbol != ';') return icon;
  for (int s : {16, 24, 32, 48}) icon.addPixmap(TransportGlyph(symbol, s));
  return icon;
}

// Every cursor starts with the arrow. Id 157 adds a list row between an up and a down arrow and
// returns early; every other id adds a page with three lines, and 156 also puts a green plus over
// it.
QCursor DragCursor(int id) {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The arrow, black with a white rim, tip at (1, 1).
  QPolygonF arrow;
  arrow << QPointF(1, 1) << QPointF(1, 17) << QPointF(5, 13) << QPointF(8, 20) << QPointF(10.5, 19)
        << QPointF(7.5, 12) << QPointF(13, 12);
  p.setPen(QPen(Qt::white, 1.5));
  p.setBrush(Qt::black);
  p.drawPolygon(arrow);
  if (id == 157) {
    // A row moved within its list: a row of the list between an arrow up and an arrow down.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(11.5, 19.5, 17, 5));
    p.drawLine(QPointF(13.5, 22), QPointF(26.5, 22));
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygonF() << QPointF(20, 13) << QPointF(24, 17.5) << QPointF(16, 17.5));
    p.drawPolygon(QPolygonF() << QPointF(20, 31) << QPointF(24, 26.5) << QPointF(16, 26.5));
    p.end();
    return QCursor(pm, 1, 1);
  }
  // Below it, a song sheet: lines of lyrics on a page with a folded corner.
  const QRectF page(12, 15, 13, 15);
  QPainterPath sheet;
  sheet.moveTo(page.left(), page.top());
  sheet.lineTo(page.right() - 4, page.top());
  sheet.lineTo(page.right(), page.top() + 4);
  sheet.lineTo(page.right(), page.bottom());
  sheet.lineTo(page.left(), page.bottom());
  sheet.closeSubpath();
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawPath(sheet);
  for (int i = 0; i < 3; ++i) {
    // The lines sit 5, 8 and 11 units below the page top.
    const qreal y = page.top() + 5 + i * 3;
    p.drawLine(QPointF(page.left() + 2.5, y), QPointF(page.right() - 2.5, y));
  }
  if (id == 156) {
    // Over the Play List: a green plus, the songs are added when the button comes up.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(0x00, 0xb0, 0x00));
    p.drawEllipse(QRectF(20, 19, 11, 11));
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(25.5, 21.5), QPointF(25.5, 27.5));
    p.drawLine(QPointF(22.5, 24.5), QPointF(28.5, 24.5));
  }
  p.end();
  return QCursor(pm, 1, 1);
}

// IDI_APPLICATION prefers the application's window icon and falls back to the desktop icon when
// none is set. IDI_ASTERISK has the same value as IDI_INFORMATION, so it gets the information
// icon.
QIcon StockIcon(int id) {
  QStyle* s = QApplication::style();
  switch (id) {
    case IDI_HAND: return s->standardIcon(QStyle::SP_MessageBoxCritical);
    case IDI_QUESTION: return s->standardIcon(QStyle::SP_MessageBoxQuestion);
    case IDI_EXCLAMATION: return s->standardIcon(QStyle::SP_MessageBoxWarning);
    case IDI_INFORMATION: return s->standardIcon(QStyle::SP_MessageBoxInformation);
    case IDI_APPLICATION: {
      QIcon app = QApplication::windowIcon();
      return app.isNull() ? s->standardIcon(QStyle::SP_DesktopIcon) : app;
    }
    default: return {};
  }
}
