/*
 * Shortens a path with CUtil::FitPath until it fits the widget's width in the widget's own font,
 * then shows it as a label's or line edit's text, or otherwise as the window title.
 */
#include <QLabel>
#include <QLineEdit>

#include "shell/UtilWindow.h"

#include "shell/Util.h"

void FitPathToWindow(QWidget* w, const std::string& path) {
  if (!w) return;
  QFontMetrics metrics = w->fontMetrics();
  std::string fitted = CUtil::FitPath(path, w->width(), [&](const std::string& s) {
    return metrics.horizontalAdvance(QString::fromStdString(s));
  });
  if (auto* label = qobject_cast<QLabel*>(w)) label->setText(QString::fromStdString(fitted));
  else if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(QString::fromStdString(fitted));
  else w->setWindowTitle(QString::fromStdString(fitted));
}
