#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/MainViewState.h"
#include "library/Observers.h"

namespace {

// Panes come and go while they are told of changes: a listener may drop itself or another, or
// add one, in the middle of a notice.
TEST(Observers, ListenersAreToldInOrderWhileTheirTokensAreHeld) {
  Observers<int> changed;
  std::vector<std::string> told;
  Observers<int>::Token second;
  Observers<int>::Token added;
  Observers<int>::Token first = changed.Add([&](int v) {
    told.push_back("first " + std::to_string(v));
    second.reset();
    if (!added) added = changed.Add([&](int w) { told.push_back("added " + std::to_string(w)); });
  });
  second = changed.Add([&](int v) { told.push_back("second " + std::to_string(v)); });
  Observers<int>::Token third = changed.Add([&](int v) { told.push_back("third " + std::to_string(v)); });

  changed.Notify(1);
  EXPECT_EQ(told, (std::vector<std::string>{"first 1", "third 1"}));

  told.clear();
  third.reset();
  changed.Notify(2);
  EXPECT_EQ(told, (std::vector<std::string>{"first 2", "added 2"}));

  // A listener that outlives its list is only a function: dropping it later is harmless.
  Observers<int>::Token outlives;
  {
    Observers<int> gone;
    outlives = gone.Add([](int) {});
  }
  outlives.reset();
}

// The player resets the effects between songs and when it stops; the user's volume stays, and a
// stereo hold of a song without pictures ends with the reset.
TEST(MainViewState, ThePlayersResetPutsTheEffectsBackButTheVolume) {
  MainViewState state;
  int changes = 0;
  auto token = state.effectsChanged.Add([&] { ++changes; });
  PlayerMainView& asked = state;
  EffectSettings* effects = asked.Effects();
  ASSERT_EQ(effects, state.Effects());
  EXPECT_EQ(effects->Volume(), 100);

  effects->SetKey(3);
  effects->SetChannelMode(2);
  effects->SetVocalRemoval(true);
  effects->SetVolume(40);
  effects->HoldStereo(true);
  state.KeyToZero();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(effects->Key(), 0);
  EXPECT_EQ(effects->ChannelMode(), 2);
  EXPECT_TRUE(effects->VocalRemoval());
  EXPECT_TRUE(effects->StereoHeld());

  effects->SetKey(-4);
  asked.ResetEffects();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(effects->Key(), 0);
  EXPECT_EQ(effects->ChannelMode(), 1);
  EXPECT_FALSE(effects->VocalRemoval());
  EXPECT_FALSE(effects->StereoHeld());
  EXPECT_EQ(effects->Volume(), 40);

  // The transport's controls hear what the player asks for.
  std::vector<int> heard;
  auto buttons = state.restartAndNextEnabled.Add([&](bool on) { heard.push_back(on ? 1 : 0); });
  auto range = state.positionRangeSet.Add([&](int low, int high) {
    heard.push_back(low);
    heard.push_back(high);
  });
  asked.EnableRestartAndNext(true);
  asked.SetPositionRange(0, 2450);
  asked.EnableRestartAndNext(false);
  EXPECT_EQ(heard, (std::vector<int>{1, 0, 2450, 0}));
  // No drives: no abort event to end a disc read with.
  EXPECT_EQ(asked.DriveAbortEvent(), nullptr);
}

}  // namespace
