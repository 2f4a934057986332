#pragma once

#include <cstdint>

// Placement of the progress dialog and the state of the indicator light, apart from windows.
namespace progress {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// Pulls a stored rectangle onto a screen of this size: a negative left or top moves it right or
// down, an edge beyond the screen moves it back, the size kept.
Rect PullOntoScreen(Rect r, int screenWidth, int screenHeight);
// Where the dialog opens: the stored rectangle when its right edge is set, else (40, 300) in
// the dialog's own size.
Rect OpeningRect(const Rect& stored, int width, int height, int screenWidth, int screenHeight);
// A moved window stays wholly on the screen.
Rect ClampToScreen(Rect r, int screenWidth, int screenHeight);

enum LedColour { kRed = 2001, kGreen = 2002, kBlue = 2003, kYellow = 2004 };
enum LedShape { kRound = 3001, kSquare = 3002 };
struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
Rgb LedBright(int colour);
Rgb LedDark(int colour);

// The light's blinking: the timer runs at blinkPeriod once set; a tick toggles the light only
// while activePeriod is not 0.
class LedState {
 public:
  // Returns the timer period to (re)start.
  int SetLED(int colour, int shape, int blinkPeriodMs);
  // Returns the timer period to restart, 0 when nothing changes.
  int StartBlinking();
  void StopBlinking();
  // A timer tick: true when the light changed and must be drawn.
  bool Tick();

  bool Lit() const { return lit_; }
  bool Blinking() const { return blinking_; }
  int ActivePeriod() const { return activePeriod_; }
  int BlinkPeriod() const { return blinkPeriod_; }
  int Colour() const { return colour_; }
  int Shape() const { return shape_; }
  void SetLit(bool lit) { lit_ = lit; }

 private:
  int colour_ = kRed;
  int shape_ = kRound;
  bool lit_ = false;
  bool blinking_ = false;
  int activePeriod_ = 0;
  int blinkPeriod_ = 0;
};

}  // namespace progress
