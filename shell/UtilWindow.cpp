#include <QLabel>
#include <QLineEdit>

#include "shell/Util.h"

void CUtil::FitPathToWindow(WindowRef window, const std::string& path) {
  auto* w = static_cast<QWidget*>(window);
  if (!w) return;
  QFontMetrics metrics = w->fontMetrics();
  std::string fitted = FitPath(path, w->width(), [&](const std::string& s) {
    return metrics.horizontalAdvance(QString::fromStdString(s));
  });
  if (auto* label = qobject_cast<QLabel*>(w)) label->setText(QString::fromStdString(fitted));
  else if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(QString::fromStdString(fitted));
  else w->setWindowTitle(QString::fromStdString(fitted));
}
