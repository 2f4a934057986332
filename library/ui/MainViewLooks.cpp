#include "library/ui/MainViewLooks.h"

#include "resources/Images.h"
#include "shell/controls/ColorButton.h"

namespace mainview {

void ShowGlyph(CColorButton* button, char symbol) {
  // The symbol font's glyphs are the program's own images here: no desktop font has them all.
  button->setText(QString());
  button->setIcon(TransportGlyphIcon(symbol));
  button->setIconSize(QSize(16, 16));
  button->setProperty("glyph", QString(QChar(symbol)));
}

}  // namespace mainview

#include <QHeaderView>

#include "shell/controls/ListCtrl.h"

namespace mainview {

bool InListClientArea(CListCtrl* list, const QPoint& global) {
  const QPoint inViewport = list->viewport()->mapFromGlobal(global);
  const QPoint inHeader = list->header()->mapFromGlobal(global);
  return list->viewport()->rect().contains(inViewport) ||
         (list->header()->isVisible() && list->header()->rect().contains(inHeader));
}

void SizeColumnToHeader(CListCtrl* list, int column) {
  const QFontMetrics fm(list->font());
  const QString heading = QString::fromStdString(list->GetColumnHeading(column));
  int width = std::max(fm.horizontalAdvance(heading), list->header()->fontMetrics().horizontalAdvance(heading));
  // A time column fits any "mm:ss", also of the rows still to come.
  if (heading == "Time") width = std::max(width, fm.horizontalAdvance("00:00"));
  for (int r = 0; r < list->GetItemCount(); ++r)
    width = std::max(width, fm.horizontalAdvance(QString::fromStdString(list->CellTextForView(r, column))));
  list->SetColumnWidth(column, width + 16);
}

}  // namespace mainview

#include "shell/controls/SuperList.h"

namespace mainview {

std::vector<int> SelectedPlayListRows(const CSuperList* list) {
  std::vector<int> rows;
  for (int r = list->NextSelectedRow(0); r >= 0; r = list->NextSelectedRow(r + 1)) rows.push_back(r);
  return rows;
}

}  // namespace mainview
