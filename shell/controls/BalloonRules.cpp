/*
 * Works out the balloon tip's geometry and closing rules in plain integers, apart from any window.
 * WindowSize takes HeaderSize's result, and Place takes that window size with a quadrant from
 * Quadrant and builds the shape through ShapeFor. ClientRect takes the same size and quadrant.
 */
#include "shell/controls/BalloonRules.h"

#include <algorithm>
#include <cstdlib>

namespace balloon {

// Right and bottom are exclusive, so codes naming those edges give a point one past the last
// pixel. Code 1 and any unknown code share the top-left case.
Point AnchorPoint(const Rect& r, int code) {
  int cx = r.left + r.Width() / 2, cy = r.top + r.Height() / 2;
  switch (code) {
    case 0: return {cx, r.top};
    case 2: return {r.right, r.top};
    case 3: return {cx, cy};
    case 4: return {r.left, cy};
    case 5: return {r.right, cy};
    case 6: return {cx, r.bottom};
    case 7: return {r.left, r.bottom};
    case 8: return {r.right, r.bottom};
    case 1:
    default: return {r.left, r.top};
  }
}

// A margin goes before an item only when something already precedes it. An icon 16x16, a close
// button 16x14 and a title 80x13 give 16+8+16+8+80 = 128 by 16.
Size HeaderSize(Size icon, bool closeButton, Size captionButton, Size title, bool hasTitle) {
  Size s;
  s.width = icon.width;
  if (closeButton) s.width += (s.width > 0 ? kMargin : 0) + captionButton.width;
  if (hasTitle) s.width += (s.width > 0 ? kMargin : 0) + title.width;
  s.height = std::max({icon.height, captionButton.height, hasTitle ? title.height : 0});
  return s;
}

// A header 128x16 with content 150x40 gives a client of 150 by 64, and a window of 166 by 100.
Size WindowSize(Size header, Size content) {
  Size client{std::max(header.width, content.width), header.height + kMargin + content.height};
  return {client.width + 2 * kMargin, client.height + 2 * kMargin + kTail};
}

int Quadrant(Point anchor, const Rect& work, uint32_t options) {
  if (options & kForceQuadrant0) return 0;
  if (options & kForceQuadrant1) return 1;
  if (options & kForceQuadrant2) return 2;
  if (options & kForceQuadrant3) return 3;
  // Forcing bits are tested in order, so the lowest forced quadrant wins. In a work area 0 to 1000
  // wide, x 500 already counts as right.
  bool right = anchor.x >= work.left + work.Width() / 2;
  bool bottom = anchor.y >= work.top + work.Height() / 2;
  if (!bottom) return right ? 0 : 1;
  return right ? 2 : 3;
}

Shape ShapeFor(Size window, int quadrant) {
  const int W = window.width, H = window.height;
  // For W 200, q is 45 and a quadrant 0 tail runs (135,21), (155,1), (155,21). It reaches one
  // pixel into a body that starts at 20.
  const int q = (W - 20) / 4;
  Shape s;
  switch (quadrant) {
    case 0:
      s.body = {0, 20, W, H};
      s.tail = {Point{3 * q, 21}, Point{3 * q + 20, 1}, Point{3 * q + 20, 21}};
      break;
    case 1:
      s.body = {0, 20, W, H};
      s.tail = {Point{q + 20, 21}, Point{q, 1}, Point{q, 21}};
      break;
    case 2:
      s.body = {0, 0, W, H - 20};
      s.tail = {Point{3 * q, H - 22}, Point{3 * q + 20, H - 2}, Point{3 * q + 20, H - 22}};
      break;
    default:
      s.body = {0, 0, W, H - 20};
      s.tail = {Point{q + 20, H - 22}, Point{q, H - 2}, Point{q, H - 22}};
      break;
  }
  // Keeps each tail x at least 8 from either side; min and max keep the bounds ordered when W is
  // under 16.
  for (Point& p : s.tail) p.x = std::clamp(p.x, std::min(8, W - 8), std::max(8, W - 8));
  return s;
}

Rect ClientRect(Size window, int quadrant) {
  Rect r{kMargin, kMargin, window.width - kMargin, window.height - kMargin};
  // Quadrants 0 and 1 carry the tail above the body, so the client area moves down. The checks
  // below stop a tiny window from giving a negative size.
  if (quadrant <= 1) r.top += kTail;
  else r.bottom -= kTail;
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

Placement Place(Point anchor, Size window, int quadrant, const Rect& work) {
  Placement p;
  p.shape = ShapeFor(window, quadrant);
  const Point tip = p.shape.tail[1];
  // Take anchor (100,50) and tip (155,1): left is -55. With a work area starting at 0 the window
  // shifts right by 55, and the tip's x becomes 100, still over the anchor.
  int left = anchor.x - tip.x, top = anchor.y - tip.y;
  int dx = 0, dy = 0;
  if (left < work.left) dx = work.left - left;
  else if (left + window.width > work.right) dx = work.right - (left + window.width);
  int bodyTop = top + kTail, bodyBottom = top + window.height - kTail;
  if (bodyTop < work.top) dy = work.top - bodyTop;
  else if (bodyBottom > work.bottom) dy = work.bottom - bodyBottom;
  p.topLeft = {left + dx, top + dy};
  p.shape.tail[1].x -= dx;
  return p;
}

// A move closes only beyond the tolerance on either axis. With tolerance 3, (3,-3) keeps the
// balloon open and (0,4) closes it.
bool InputCloses(uint32_t options, Input input, Point offset, int tolerance) {
  switch (input) {
    case Input::LButtonDown: return options & kCloseOnLButtonDown;
    case Input::LButtonUp: return options & kCloseOnLButtonUp;
    case Input::MButtonDown: return options & kCloseOnMButtonDown;
    case Input::MButtonUp: return options & kCloseOnMButtonUp;
    case Input::RButtonDown: return options & kCloseOnRButtonDown;
    case Input::RButtonUp: return options & kCloseOnRButtonUp;
    case Input::DoubleClick: return false;
    case Input::MouseMove:
      return (options & kCloseOnMouseMove) &&
             (std::abs(offset.x) > tolerance || std::abs(offset.y) > tolerance);
    case Input::KeyDown: return options & kCloseOnKeyPress;
  }
  return false;
}

// 0x7F covers the six button bits and the move bit.
bool WatchesMouse(uint32_t options) { return options & 0x7F; }
bool WatchesKeyboard(uint32_t options) { return options & kCloseOnKeyPress; }

// A first request with kDelayClose only clears the triggers and the delay bit, so a second request
// closes.
bool RequestClose(uint32_t& options) {
  if (options & kDelayClose) {
    options &= ~(kCloseOnAnything | kDelayClose);
    return false;
  }
  return true;
}

// The light shade maps 0 to 170 and 255 to 255. The dark one weighs the background twice the
// foreground.
int ShadowLight(int c) { return c / 3 + 170; }
int ShadowDark(int fore, int back) { return fore / 3 + 2 * (back / 3); }

}  // namespace balloon
