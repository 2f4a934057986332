#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

#include "shell/ui/UtilWindow.h"

#include "shell/Util.h"

namespace {

// The width a widget has for its text: a line edit keeps its frame and margins free.
int TextWidth(QWidget* w) {
  auto* edit = qobject_cast<QLineEdit*>(w);
  if (!edit) {
    // A label's frame and margin are not room for text either.
    if (auto* label = qobject_cast<QLabel*>(w)) return label->contentsRect().width() - 2 * std::max(0, label->indent());
    return w->width();
  }
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
  const QMargins margins = edit->textMargins();
  // QLineEdit leaves two pixels on either side of its text.
  return contents.width() - margins.left() - margins.right() - 4;
}

}  // namespace

void FitPathToWindow(QWidget* w, const std::string& path) {
  if (!w) return;
  QFontMetrics metrics = w->fontMetrics();
  std::string fitted = CUtil::FitPath(path, TextWidth(w), [&](const std::string& s) {
    return metrics.horizontalAdvance(QString::fromStdString(s));
  });
  if (auto* label = qobject_cast<QLabel*>(w)) label->setText(QString::fromStdString(fitted));
  else if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(QString::fromStdString(fitted));
  else w->setWindowTitle(QString::fromStdString(fitted));
}
