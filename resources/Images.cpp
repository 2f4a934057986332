#include "resources/Images.h"

#include "shell/UiServices.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QPainterPath>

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
  p.drawArc(QRectF(9, 3, 4, 4), 90 * 16, 90 * 16);
  return QIcon(pm);
}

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
