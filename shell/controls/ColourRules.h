#pragma once

#include <vector>

// Rules of the colour buttons, radios and the slider, apart from their windows.
namespace colour {

// Button style bits the colour button reads (the Windows values).
enum : unsigned {
  BS_LEFT = 0x100,
  BS_RIGHT = 0x200,
  BS_CENTER = 0x300,
  BS_TOP = 0x400,
  BS_BOTTOM = 0x800,
  BS_VCENTER = 0xC00,
  BS_MULTILINE = 0x2000,
};

// The integer part of 0.30 R + 0.59 G + 0.11 B.
int Luminance(int r, int g, int b);
// White text on a dark face (luminance below 128), black otherwise.
bool WhiteTextOn(int r, int g, int b);

// The top of the first text line of a button of `height` whose top is `top`, for `lines` lines
// of `lineHeight` under these style bits.
int TextTop(unsigned style, int top, int height, int lines, int lineHeight);
enum class HAlign { Left, Centre, Right, CentreSingleLine };
HAlign TextAlign(unsigned style);

// The radios of one group around `index`: from the nearest control at or before it that starts
// a group (or the first control) up to the next one that does. Gives [first, last).
struct Range {
  int first = 0, last = 0;
};
Range GroupOf(const std::vector<bool>& startsGroup, int index);

// How the slider lets the parent's background through its own: AND on light backgrounds,
// merge-paint on dark ones.
bool SliderUsesAnd(int r, int g, int b);

}  // namespace colour
