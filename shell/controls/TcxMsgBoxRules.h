#pragma once

#include <functional>
#include <string>
#include <vector>

// Sizing, layout, link finding and the ending rules of the program's own message box.
namespace tcxmsgbox {

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// The layout values in dialog units.
struct Metrics {
  int leftMargin = 10, rightMargin = 10, topMargin = 10, bottomMargin = 7;
  int iconTextGap = 10, textButtonGap = 7, checkBoxGap = 7;
  int buttonMarginX = 7, buttonMarginY = 4, buttonGap = 7, minButtonWidth = 40;
};

// Dialog units to pixels: value * unitsPer1000 / 1000.
inline int ToPixels(int value, int unitsPer1000) { return value * unitsPer1000 / 1000; }

// The width search: the narrowest width at which the text is no taller than at half of
// maxWidth. probe gives the size the text asks for at a width; the result is the last probe's.
Size SearchTextSize(int maxWidth, const std::function<Size(int width)>& probe);

struct Layout {
  Size client;
  Rect icon, text, checkBox;
  std::vector<Rect> buttons;
};
// textSize, iconSize, buttonSize and checkBoxSize in pixels; unitsX and unitsY per 1000 dialog
// units.
Layout ComputeLayout(const Metrics& m, int unitsX, int unitsY, Size textSize, Size iconSize,
                     Size buttonSize, int buttonCount, bool showCheckBox, Size checkBoxSize);

// The button size for caption extents: the widest and tallest caption, at least the minimum
// width, plus the inner margins on both sides.
Size ButtonSize(const Metrics& m, int unitsX, int unitsY, const std::vector<Size>& captionExtents);

// Character ranges [first, last] of the words of a message that are shown as links: runs of
// non-blank characters longer than 7 that are web, mail or file addresses.
struct Link {
  int first = 0, last = 0;
  bool operator==(const Link&) const = default;
};
std::vector<Link> FindLinks(const std::string& message);
bool LooksLikeUrl(const std::string& word);

// Which entries of the text's context menu are enabled.
struct MenuState {
  bool selectAll = true, copy = false, launch = false;
  int linkUnderMenu = -1;
};
MenuState ContextMenuState(const std::string& selection, int charUnderCursor,
                           const std::vector<Link>& links);

std::string Trim(const std::string& s);

}  // namespace tcxmsgbox
