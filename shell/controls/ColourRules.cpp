/*
 * Pure rules behind the colour controls: a weighted luminance that picks the text colour and the
 * slider blend, text placement from button style bits, and group ranges over a list of group-start
 * flags.
 */
#include "shell/controls/ColourRules.h"

#include <cstddef>

namespace colour {

// Integer division truncates; white (255,255,255) gives 25500/100 = 255.
int Luminance(int r, int g, int b) { return (30 * r + 59 * g + 11 * b) / 100; }

bool WhiteTextOn(int r, int g, int b) { return Luminance(r, g, b) < 128; }

int TextTop(unsigned style, int top, int height, int lines, int lineHeight) {
  int text = lines * lineHeight;
  // BS_VCENTER is BS_TOP|BS_BOTTOM, so masking with it yields exactly one of the four cases.
  switch (style & BS_VCENTER) {
    case BS_VCENTER: return (height - text) / 2 - 1;
    case BS_TOP: return top + 2;
    case BS_BOTTOM: return top + height - text - 2;
    // No vertical bits: e.g. height 20, one 14-px line, top 0 gives (20-14)/2+0-1 = 2.
    default: return (height - text) / 2 + top - 1;
  }
}

HAlign TextAlign(unsigned style) {
  // BS_CENTER is BS_LEFT|BS_RIGHT; with neither bit set the text is centred as a single line.
  switch (style & BS_CENTER) {
    case BS_CENTER: return HAlign::Centre;
    case BS_LEFT: return HAlign::Left;
    case BS_RIGHT: return HAlign::Right;
    default: return HAlign::CentreSingleLine;
  }
}

Range GroupOf(const std::vector<bool>& startsGroup, int index) {
  const int n = static_cast<int>(startsGroup.size());
  // An index outside the list gives an empty range.
  if (index < 0 || index >= n) return {0, 0};
  int first = index;
  while (first > 0 && !startsGroup[static_cast<size_t>(first)]) --first;
  int last = index + 1;
  while (last < n && !startsGroup[static_cast<size_t>(last)]) ++last;
  return {first, last};
}

bool SliderUsesAnd(int r, int g, int b) { return Luminance(r, g, b) >= 128; }

}  // namespace colour
