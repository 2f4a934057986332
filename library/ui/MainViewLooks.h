#pragma once

#include <QColor>

class CColorButton;

// Colours and glyphs the main view's panes share (COLORREF values, 0x00BBGGRR).
namespace mainview {

constexpr long kGreen = 0x00FF00, kRed = 0x0000FF, kYellow = 0x00FFFF, kWhite = 0xFFFFFF, kBlack = 0x000000;
constexpr long kKaraokeBlue = 0xE8A200;

inline QColor FromColorRef(long c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Shows a transport glyph ('4' play, '<' stop, ':' next, '9' restart, ';' pause, ' ' none) on a
// button; its "glyph" property names it.
void ShowGlyph(CColorButton* button, char symbol);

}  // namespace mainview

#include <vector>

class CListCtrl;
class CSuperList;
class QPoint;

namespace mainview {
// A list's client area less its scroll bars: the rows and the header.
bool InListClientArea(CListCtrl* list, const QPoint& global);
// A column as wide as its heading and its cells.
void SizeColumnToHeader(CListCtrl* list, int column);
// The Play List's selected rows, top first.
std::vector<int> SelectedPlayListRows(const CSuperList* list);
}  // namespace mainview
