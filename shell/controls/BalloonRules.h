#pragma once

#include <array>
#include <cstdint>

// Geometry and closing rules of the balloon tip, apart from its window.
namespace balloon {

enum Option : uint32_t {
  kCloseOnLButtonUp = 0x1,
  kCloseOnMButtonUp = 0x2,
  kCloseOnRButtonUp = 0x4,
  kCloseOnLButtonDown = 0x8,
  kCloseOnMButtonDown = 0x10,
  kCloseOnRButtonDown = 0x20,
  kCloseOnMouseMove = 0x40,
  kCloseOnKeyPress = 0x80,
  kCloseOnAnything = 0xFF,
  kDelayClose = 0x200,
  kDeleteThisOnClose = 0x400,
  kShowCloseButton = 0x800,
  kShowInnerShadow = 0x1000,
  kShowTopmost = 0x2000,
  kDisableXPShadow = 0x4000,
  kDisableFadeIn = 0x8000,
  kDisableFadeOut = 0x10000,
  kDisableFade = 0x18000,
  kNoMultipleMouseBalloons = 0x20000,
  kRtlLayout = 0x40000,
  kForceQuadrant0 = 0x80000,
  kForceQuadrant1 = 0x100000,
  kForceQuadrant2 = 0x200000,
  kForceQuadrant3 = 0x400000,
  kTrackMouse = 0x800000,
  kHideOnly = 0x1000000,
};

constexpr int kMargin = 8;
constexpr int kTail = 20;
constexpr int kCornerEllipse = 24;
constexpr int kDefaultMoveTolerance = 3;
constexpr int kFadeMs = 200;

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
// left, top, right, bottom with right and bottom exclusive, as window rectangles are.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// The point of a rectangle an anchor code names: 0 top centre, 1 top-left, 2 top-right,
// 3 centre, 4 left middle, 5 right middle, 6 bottom centre, 7 bottom-left, 8 bottom-right; any
// other code top-left.
Point AnchorPoint(const Rect& r, int code);

// The header: icon, close button and title side by side, 8 pixels apart.
Size HeaderSize(Size icon, bool closeButton, Size captionButton, Size title, bool hasTitle);
// The whole window for a header and content size: margins of 8 and 20 pixels for the tail.
Size WindowSize(Size header, Size content);

// Which corner the tail takes: a forcing option decides, else 0 right-top, 1 left-top,
// 2 right-bottom, 3 left-bottom half of the work area (the middle counts as right or bottom).
int Quadrant(Point anchor, const Rect& workArea, uint32_t options);

struct Shape {
  Rect body;                  // in window coordinates
  std::array<Point, 3> tail;  // base, tip, base
};
Shape ShapeFor(Size window, int quadrant);
// The client area: the window less the margins and the tail's band.
Rect ClientRect(Size window, int quadrant);

struct Placement {
  Point topLeft;  // of the window, in screen coordinates
  Shape shape;
};
// Puts the tip on the anchor point, then shifts the window so its body stays in the work area;
// the tip moves back by the horizontal shift so the tail still points at the anchor.
Placement Place(Point anchor, Size window, int quadrant, const Rect& workArea);

// Mouse and keyboard events seen while a balloon is open.
enum class Input { LButtonDown, LButtonUp, MButtonDown, MButtonUp, RButtonDown, RButtonUp,
                   DoubleClick, MouseMove, KeyDown };
// True when this input closes a balloon with these options. cursorOffset is the cursor's distance
// from where it was when the balloon opened (for mouse moves).
bool InputCloses(uint32_t options, Input input, Point cursorOffset = {}, int moveTolerance = kDefaultMoveTolerance);
// True when the balloon watches the mouse (joins the mouse list) or the keyboard.
bool WatchesMouse(uint32_t options);
bool WatchesKeyboard(uint32_t options);

// A close request: with delayed close the triggers and the delay bit are cleared and the time-out
// starts; otherwise the balloon closes. Returns true when it closes now.
bool RequestClose(uint32_t& options);

// The colours of the inner shadow: the light one and the dark one, per component.
int ShadowLight(int component);
int ShadowDark(int foreground, int background);

}  // namespace balloon
