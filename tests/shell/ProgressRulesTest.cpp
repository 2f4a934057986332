#include <gtest/gtest.h>

#include "shell/controls/ProgressRules.h"

using namespace progress;

namespace {

TEST(ProgressRules, StoredRectanglesArePulledOntoTheScreen) {
  // Partly off the right edge of a smaller screen: fully visible, touching the right edge.
  EXPECT_EQ(PullOntoScreen({1700, 200, 1990, 300}, 1280, 1024), (Rect{990, 200, 1280, 300}));
  EXPECT_EQ(PullOntoScreen({-50, -20, 240, 80}, 1280, 1024), (Rect{0, 0, 290, 100}));
  EXPECT_EQ(PullOntoScreen({100, 1000, 390, 1100}, 1280, 1024), (Rect{100, 924, 390, 1024}));
  EXPECT_EQ(OpeningRect({}, 290, 100, 1280, 1024), (Rect{40, 300, 330, 400}));
  EXPECT_EQ(OpeningRect({10, 20, 300, 120}, 290, 100, 1280, 1024), (Rect{10, 20, 300, 120}));
  EXPECT_EQ(ClampToScreen({1200, -5, 1490, 95}, 1280, 1024), (Rect{990, 0, 1280, 100}));
  EXPECT_EQ(ClampToScreen({-30, 990, 260, 1090}, 1280, 1024), (Rect{0, 924, 290, 1024}));
}

TEST(ProgressRules, LedColoursAndBlinking) {
  EXPECT_EQ(LedBright(kRed), (Rgb{250, 0, 0}));
  EXPECT_EQ(LedDark(kRed), (Rgb{150, 0, 0}));
  EXPECT_EQ(LedBright(kGreen), (Rgb{0, 250, 0}));
  EXPECT_EQ(LedDark(kGreen), (Rgb{0, 150, 0}));
  EXPECT_EQ(LedBright(kBlue), (Rgb{0, 128, 255}));
  EXPECT_EQ(LedDark(kBlue), (Rgb{0, 0, 160}));
  EXPECT_EQ(LedBright(kYellow), (Rgb{224, 224, 0}));
  EXPECT_EQ(LedDark(kYellow), (Rgb{96, 96, 0}));

  LedState led;
  EXPECT_EQ(led.SetLED(kYellow, kRound, 250), 250);
  EXPECT_EQ(led.ActivePeriod(), 0);
  EXPECT_FALSE(led.Tick());  // steady until it blinks
  EXPECT_EQ(led.StartBlinking(), 250);
  EXPECT_TRUE(led.Tick());
  EXPECT_TRUE(led.Lit());
  EXPECT_EQ(led.StartBlinking(), 0);  // twice in a row keeps the phase
  EXPECT_TRUE(led.Lit());
  EXPECT_TRUE(led.Tick());
  EXPECT_FALSE(led.Lit());
  led.Tick();
  led.StopBlinking();
  EXPECT_FALSE(led.Lit());  // always dark after stopping
  EXPECT_FALSE(led.Blinking());
  EXPECT_FALSE(led.Tick());
  led.StartBlinking();
  led.SetLED(kRed, kSquare, 100);  // already blinking: the new period is active at once
  EXPECT_EQ(led.ActivePeriod(), 100);
}

}  // namespace
