#include <gtest/gtest.h>

#include "shell/controls/BalloonRules.h"

using namespace balloon;

namespace {

const Rect kWork{0, 0, 1920, 1040};

TEST(BalloonRules, AnchorCodes) {
  Rect r{100, 200, 301, 251};  // 201 x 51: centres use integer halves
  struct Case { int code; Point p; } cases[] = {
      {0, {200, 200}}, {1, {100, 200}}, {2, {301, 200}}, {3, {200, 225}}, {4, {100, 225}},
      {5, {301, 225}}, {6, {200, 251}}, {7, {100, 251}}, {8, {301, 251}}, {9, {100, 200}}, {-1, {100, 200}},
  };
  for (auto& c : cases) EXPECT_EQ(AnchorPoint(r, c.code), c.p) << c.code;
}

TEST(BalloonRules, HeaderAndWindowSizes) {
  EXPECT_EQ(HeaderSize({16, 16}, true, {18, 18}, {100, 14}, true), (Size{16 + 8 + 18 + 8 + 100, 18}));
  EXPECT_EQ(HeaderSize({0, 0}, true, {18, 18}, {100, 14}, true), (Size{18 + 8 + 100, 18}));
  EXPECT_EQ(HeaderSize({0, 0}, false, {18, 18}, {100, 20}, true), (Size{100, 20}));
  EXPECT_EQ(HeaderSize({32, 32}, false, {18, 18}, {0, 0}, false), (Size{32, 32}));
  // Client = (max width, header + 8 + content); window adds 16 across and 36 down.
  EXPECT_EQ(WindowSize({150, 18}, {200, 40}), (Size{216, 18 + 8 + 40 + 36}));
  EXPECT_EQ(WindowSize({150, 18}, {0, 0}), (Size{166, 18 + 8 + 36}));
}

TEST(BalloonRules, QuadrantFollowsTheAnchorUnlessForced) {
  EXPECT_EQ(Quadrant({1500, 100}, kWork, 0), 0);
  EXPECT_EQ(Quadrant({100, 100}, kWork, 0), 1);
  EXPECT_EQ(Quadrant({1500, 900}, kWork, 0), 2);
  EXPECT_EQ(Quadrant({100, 900}, kWork, 0), 3);
  EXPECT_EQ(Quadrant({960, 520}, kWork, 0), 2);  // the middle counts as right and bottom
  EXPECT_EQ(Quadrant({959, 519}, kWork, 0), 1);
  EXPECT_EQ(Quadrant({100, 100}, kWork, kForceQuadrant2), 2);
  EXPECT_EQ(Quadrant({1500, 900}, kWork, kForceQuadrant1), 1);
  EXPECT_EQ(Quadrant({1500, 900}, kWork, kForceQuadrant3 | kForceQuadrant0), 0);
}

TEST(BalloonRules, BodyAndTailPerQuadrant) {
  Size w{220, 100};  // q = 50
  Shape s0 = ShapeFor(w, 0);
  EXPECT_EQ(s0.body, (Rect{0, 20, 220, 100}));
  EXPECT_EQ(s0.tail[0], (Point{150, 21}));
  EXPECT_EQ(s0.tail[1], (Point{170, 1}));
  EXPECT_EQ(s0.tail[2], (Point{170, 21}));
  Shape s1 = ShapeFor(w, 1);
  EXPECT_EQ(s1.tail[0], (Point{70, 21}));
  EXPECT_EQ(s1.tail[1], (Point{50, 1}));
  Shape s2 = ShapeFor(w, 2);
  EXPECT_EQ(s2.body, (Rect{0, 0, 220, 80}));
  EXPECT_EQ(s2.tail[1], (Point{170, 98}));
  EXPECT_EQ(s2.tail[0], (Point{150, 78}));
  Shape s3 = ShapeFor(w, 3);
  EXPECT_EQ(s3.tail[1], (Point{50, 98}));
  // A narrow balloon keeps its tail 8 pixels inside each side.
  Shape narrow = ShapeFor({30, 60}, 0);  // q = 2: points 6, 26, 26
  EXPECT_EQ(narrow.tail[0].x, 8);
  EXPECT_EQ(narrow.tail[1].x, 22);
  EXPECT_EQ(narrow.tail[2].x, 22);
  EXPECT_EQ(ClientRect(w, 0), (Rect{8, 28, 212, 92}));
  EXPECT_EQ(ClientRect(w, 3), (Rect{8, 8, 212, 72}));
  EXPECT_EQ(ClientRect({10, 10}, 0), (Rect{8, 28, 8, 28}));  // never negative
}

TEST(BalloonRules, PlacementKeepsTheBodyOnScreenAndTheTipOnTheAnchor) {
  Size w{220, 100};
  // Plenty of room: the tip sits exactly on the anchor.
  Placement p = Place({500, 300}, w, 1, kWork);
  EXPECT_EQ(p.topLeft, (Point{450, 299}));
  // Near the right edge with the right-hand quadrant: the body lies to the left of the point.
  p = Place({1900, 100}, w, 0, kWork);
  EXPECT_EQ(p.topLeft.x + p.shape.tail[1].x, 1900);
  EXPECT_LT(p.topLeft.x + w.width, 1920 + 1);
  // Forced to the left quadrant at the right edge: shifted inside, the tip moved back.
  p = Place({1910, 100}, w, 1, kWork);
  EXPECT_EQ(p.topLeft.x, 1920 - 220);
  EXPECT_EQ(p.topLeft.x + p.shape.tail[1].x, 1910);
  // At the top with a bottom quadrant: the body moves down, the tail may stick out.
  p = Place({500, 10}, w, 3, kWork);
  EXPECT_EQ(p.topLeft.y + 20, 0);
  // Near the bottom the body sits above the point.
  p = Place({500, 1030}, w, 3, kWork);
  EXPECT_EQ(p.topLeft.y + p.shape.tail[1].y, 1030);
  EXPECT_LE(p.topLeft.y + p.shape.body.bottom, 1040);
  // Left of the work area.
  p = Place({5, 500}, w, 1, kWork);
  EXPECT_EQ(p.topLeft.x, 0);
  EXPECT_EQ(p.shape.tail[1].x, 5);
}

TEST(BalloonRules, WhatClosesABalloon) {
  uint32_t o808 = kShowCloseButton | kCloseOnLButtonDown;
  EXPECT_TRUE(InputCloses(o808, Input::LButtonDown));
  EXPECT_FALSE(InputCloses(o808, Input::LButtonUp));
  EXPECT_FALSE(InputCloses(o808, Input::KeyDown));
  EXPECT_FALSE(InputCloses(kCloseOnAnything, Input::DoubleClick));
  EXPECT_TRUE(InputCloses(kShowCloseButton | kCloseOnLButtonUp, Input::LButtonUp));
  EXPECT_TRUE(InputCloses(kCloseOnRButtonDown, Input::RButtonDown));
  EXPECT_TRUE(InputCloses(kCloseOnMButtonUp, Input::MButtonUp));
  EXPECT_FALSE(InputCloses(kCloseOnMouseMove, Input::MouseMove, {3, -3}));
  EXPECT_TRUE(InputCloses(kCloseOnMouseMove, Input::MouseMove, {0, 4}));
  EXPECT_TRUE(InputCloses(kCloseOnKeyPress, Input::KeyDown));
  EXPECT_TRUE(WatchesMouse(o808));
  EXPECT_FALSE(WatchesMouse(kCloseOnKeyPress));
  EXPECT_TRUE(WatchesKeyboard(kCloseOnKeyPress | kCloseOnLButtonDown));

  uint32_t delayed = kDelayClose | kCloseOnLButtonDown | kShowCloseButton;
  EXPECT_FALSE(RequestClose(delayed));  // the first request only starts the time-out
  EXPECT_EQ(delayed, kShowCloseButton);
  EXPECT_TRUE(RequestClose(delayed));
}

TEST(BalloonRules, InnerShadowColours) {
  EXPECT_EQ(ShadowLight(255), 255);
  EXPECT_EQ(ShadowLight(0), 170);
  EXPECT_EQ(ShadowDark(0, 255), 170);
  EXPECT_EQ(ShadowDark(255, 0), 85);
  EXPECT_EQ(ShadowDark(100, 200), 33 + 132);
}

}  // namespace
