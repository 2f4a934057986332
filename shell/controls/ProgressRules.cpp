/*
 * Window-free rules for the progress dialog: placing a stored rectangle, keeping a moved one on
 * the screen, mapping LED colour codes to bright and dark shades, and tracking blinking in
 * LedState, which returns the periods the caller's timer should run at.
 */
#include "shell/controls/ProgressRules.h"

#include <algorithm>

namespace progress {

Rect PullOntoScreen(Rect r, int sw, int sh) {
  int w = r.Width(), h = r.Height();
  // Edges are checked in turn and the rectangle shifted whole. One larger than the screen ends off
  // the left: width 900 on an 800 screen with left -10 becomes 0..900, then 800 - 900 = -100..800.
  if (r.left < 0) {
    r.left = 0;
    r.right = w;
  }
  if (r.top < 0) {
    r.top = 0;
    r.bottom = h;
  }
  if (r.right > sw) {
    r.right = sw;
    r.left = sw - w;
  }
  if (r.bottom > sh) {
    r.bottom = sh;
    r.top = sh - h;
  }
  return r;
}

Rect OpeningRect(const Rect& stored, int width, int height, int sw, int sh) {
  // A right edge of 0 means no rectangle was stored.
  if (stored.right == 0) return {40, 300, 40 + width, 300 + height};
  return PullOntoScreen(stored, sw, sh);
}

Rect ClampToScreen(Rect r, int sw, int sh) {
  int w = r.Width(), h = r.Height();
  // max(0, ...) keeps the clamp range valid when the window is larger than the screen; it then
  // sits at 0.
  int left = std::clamp(r.left, 0, std::max(0, sw - w));
  int top = std::clamp(r.top, 0, std::max(0, sh - h));
  return {left, top, left + w, top + h};
}

Rgb LedBright(int c) {
  switch (c) {
    case kGreen: return {0, 250, 0};
    case kBlue: return {0, 128, 255};
    case kYellow: return {224, 224, 0};
    // Any unknown colour code is red.
    default: return {250, 0, 0};
  }
}

Rgb LedDark(int c) {
  switch (c) {
    case kGreen: return {0, 150, 0};
    case kBlue: return {0, 0, 160};
    case kYellow: return {96, 96, 0};
    default: return {150, 0, 0};
  }
}

int LedState::SetLED(int colour, int shape, int period) {
  colour_ = colour;
  shape_ = shape;
  blinkPeriod_ = period;
  // A new period takes effect at once only while blinking.
  activePeriod_ = blinking_ ? blinkPeriod_ : 0;
  return period;
}

int LedState::StartBlinking() {
  if (blinking_) return 0;
  blinking_ = true;
  activePeriod_ = blinkPeriod_;
  return activePeriod_;
}

void LedState::StopBlinking() {
  if (!blinking_) return;
  // The light is left off when blinking stops.
  lit_ = false;
  activePeriod_ = 0;
  blinking_ = false;
}

bool LedState::Tick() {
  if (activePeriod_ == 0) return false;
  lit_ = !lit_;
  return true;
}

}  // namespace progress
