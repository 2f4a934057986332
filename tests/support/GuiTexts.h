#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWidget>
#include <string>
#include <vector>

namespace guitest {

// The texts of a window's buttons, labels, drop-down lists and list headings that do not show whole
// at the size the window has now: each such control or column is narrower than it asks to be.
// Word-wrapped labels, empty texts and columns of width 0 are left out.
inline std::vector<std::string> CutTexts(QWidget* window) {
  std::vector<std::string> cut;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window)) continue;
    QString text;
    int needed = 0;
    if (auto* h = qobject_cast<QHeaderView*>(w); h && h->orientation() == Qt::Horizontal && h->model()) {
      const int margins = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
      for (int c = 0; c < h->count(); ++c) {
        const QString heading = h->model()->headerData(c, Qt::Horizontal).toString();
        const int size = h->sectionSize(c), headingNeeds = h->fontMetrics().horizontalAdvance(heading) + margins;
        if (heading.isEmpty() || size == 0 || h->isSectionHidden(c) || size >= headingNeeds) continue;
        cut.push_back(heading.toStdString() + " (" + std::to_string(size) + " of " + std::to_string(headingNeeds) + ")");
      }
      continue;
    }
    if (auto* p = qobject_cast<QPushButton*>(w)) {
      // The text and the style's margins; the style's wish for wide dialog buttons is no need.
      text = p->text();
      needed = p->fontMetrics().horizontalAdvance(text) + p->style()->pixelMetric(QStyle::PM_ButtonMargin) +
               2 * p->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      text = b->text();
      needed = b->sizeHint().width();
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->wordWrap()) continue;
      text = l->text();
      needed = l->sizeHint().width();
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      text = c->currentText();
      needed = c->minimumSizeHint().width();
    } else {
      continue;
    }
    if (text.isEmpty() || w->width() >= needed) continue;
    cut.push_back(text.toStdString() + " (" + std::to_string(w->width()) + " of " + std::to_string(needed) + ")");
  }
  return cut;
}

}  // namespace guitest
