#include "playback/effects/EffectsChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "playback/effects/EffectSettings.h"
#include "playback/effects/SoundTouchKey.h"
#include "tests/fixtures/Signal.h"

namespace {

std::string g_log;

void MarkVocal(uint8_t*, int, VocalDspParams* params) { g_log += params && params->fadeFlag ? "V(fade)" : "V"; }

// Logs its turn; with `halve`, gives back the first half of what it got in storage of its own.
class FakeKey : public KeyStage {
 public:
  explicit FakeKey(bool halve = false) : halve_(halve) {}
  PcmSpan Run(PcmSpan pcm, int key) override {
    g_log += "K" + std::to_string(key);
    if (!halve_) return pcm;
    own_.assign(pcm.data, pcm.data + pcm.bytes / 8 * 4);
    return {own_.data(), static_cast<uint32_t>(own_.size())};
  }

 private:
  bool halve_;
  std::vector<uint8_t> own_;
};

EffectValues Values(int key, bool vocal, int channel = 1, int volume = EffectValues::kNoVolume, bool fade = false) {
  return {key, channel, vocal, volume, fade};
}

TEST(EffectsChain, EachEngineKeepsItsOrderAndCanLeaveTheFirstTwoOut) {
  FakeKey key;
  VocalDspParams params{};
  std::vector<uint8_t> pcm(400, 1);
  struct Case {
    EffectsChain::Order order;
    EffectValues values;
    EffectsChain::Leave leave;
    std::string want;
  };
  const std::vector<Case> cases = {
      {EffectsChain::Order::kKeyThenVocal, Values(2, true), {}, "K2V"},
      {EffectsChain::Order::kVocalThenKey, Values(2, true, 1, 80, true), {}, "V(fade)K2"},
      // The key stage sees a key of 0 too; the vocal remover only when it is on.
      {EffectsChain::Order::kVocalThenKey, Values(0, false), {}, "K0"},
      // The shifter's flushed rest has been through both.
      {EffectsChain::Order::kVocalThenKey, Values(3, true), {true, true}, ""},
      {EffectsChain::Order::kKeyThenVocal, Values(3, true), {true, false}, "V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EffectsChain chain(c.order, EffectsChain::VolumeLaw::kRatioSquared);
    chain.SetKeyStage(&key);
    chain.SetVocalRemover(MarkVocal, &params);
    g_log.clear();
    chain.Run({pcm.data(), static_cast<uint32_t>(pcm.size())}, c.values, nullptr, c.leave);
    EXPECT_EQ(g_log, c.want);
  }
}

TEST(EffectsChain, AFadeAskedForOnceFadesOneBufferOnly) {
  EffectSettings settings;
  settings.SetVocalRemoval(true);
  settings.SetVocalFade(true);
  EffectsChain chain(EffectsChain::Order::kVocalThenKey, EffectsChain::VolumeLaw::kPercentSquared);
  VocalDspParams params{};
  chain.SetVocalRemover(MarkVocal, &params);
  std::vector<uint8_t> pcm(400, 1);
  g_log.clear();
  for (int i = 0; i < 3; ++i) chain.Run({pcm.data(), static_cast<uint32_t>(pcm.size())}, settings.Read(), nullptr);
  EXPECT_EQ(g_log, "V(fade)VV");
  // Asked for again, the next buffer fades again.
  settings.SetVocalFade(true);
  g_log.clear();
  chain.Run({pcm.data(), static_cast<uint32_t>(pcm.size())}, settings.Read(), nullptr);
  EXPECT_EQ(g_log, "V(fade)");
}

// A song without its own pictures plays in stereo while the user's choice is kept for the songs
// after it; the next choice the user makes is heard at once.
TEST(EffectSettings, AStereoHoldLastsUntilTheChannelModeIsChosenAgain) {
  EffectSettings settings;
  settings.SetChannelMode(3);
  settings.HoldStereo(true);
  EXPECT_EQ(settings.Read().channelMode, 1);
  EXPECT_EQ(settings.ChannelMode(), 3);
  settings.SetChannelMode(2);
  EXPECT_FALSE(settings.StereoHeld());
  EXPECT_EQ(settings.Read().channelMode, 2);
  settings.HoldStereo(true);
  settings.HoldStereo(false);
  EXPECT_EQ(settings.Read().channelMode, 2);
  // Without a volume given the samples keep their level.
  EXPECT_EQ(EffectSettings().Read().volume, EffectValues::kNoVolume);
}

TEST(EffectsChain, EachEngineKeepsItsVolumeFormula) {
  using Law = EffectsChain::VolumeLaw;
  struct Case {
    Law law;
    int volume;
    int16_t sample, want;
  };
  // The two formulas part where 0.7 * 0.7 falls just below 0.49 in floating point.
  const std::vector<Case> cases = {
      {Law::kPercentSquared, 70, 1000, 490},  {Law::kRatioSquared, 70, 1000, 489},
      {Law::kPercentSquared, 70, -100, -49},  {Law::kRatioSquared, 70, -100, -48},
      {Law::kPercentSquared, 50, 32767, 8191}, {Law::kRatioSquared, 50, -32768, -8192},
      {Law::kPercentSquared, 0, 32767, 0},    {Law::kRatioSquared, 0, -32768, 0},
      {Law::kPercentSquared, 100, -32768, -32768}, {Law::kRatioSquared, 100, 32767, 32767},
      {Law::kPercentSquared, EffectValues::kNoVolume, 1234, 1234},
      {Law::kRatioSquared, EffectValues::kNoVolume, 1234, 1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.law)) + " at " + std::to_string(c.volume));
    EffectsChain chain(EffectsChain::Order::kKeyThenVocal, c.law);
    std::vector<int16_t> frame = {c.sample, c.sample};
    std::vector<uint8_t> pcm = fixtures::ToBytes(frame);
    int peak = -1;
    chain.Run({pcm.data(), 4}, Values(0, false, 1, c.volume), &peak);
    EXPECT_EQ(fixtures::ToSamples(pcm), (std::vector<int16_t>{c.want, c.want}));
    EXPECT_EQ(peak, std::abs(int{c.want}));
  }
}

TEST(EffectsChain, ChannelSelectAndVolumeRunOnWhatTheShifterGaveBack) {
  FakeKey halve(true);
  EffectsChain chain(EffectsChain::Order::kVocalThenKey, EffectsChain::VolumeLaw::kPercentSquared);
  chain.SetKeyStage(&halve);
  // Left 1000, right -2000 in four frames and a partial one.
  std::vector<uint8_t> pcm = fixtures::ToBytes({1000, -2000, 1000, -2000, 1000, -2000, 1000, -2000});
  pcm.push_back(0x7F);
  const std::vector<uint8_t> before = pcm;
  int peak = 0;
  const PcmSpan out = chain.Run({pcm.data(), static_cast<uint32_t>(pcm.size())}, Values(1, false, 2, 50), &peak);
  ASSERT_EQ(out.bytes, 8u);
  EXPECT_NE(out.data, pcm.data());
  // "Vocal Left": the right channel on both sides, at a quarter.
  EXPECT_EQ(fixtures::ToSamples(std::vector<uint8_t>(out.data, out.data + out.bytes)),
            (std::vector<int16_t>{-500, -500, -500, -500}));
  EXPECT_EQ(peak, 500);
  // The buffer handed in was only read by the shifter.
  EXPECT_EQ(pcm, before);
}

TEST(EffectsChain, WithoutAShifterTheBufferIsChangedInPlaceAndAPartialFrameKept) {
  EffectsChain chain(EffectsChain::Order::kKeyThenVocal, EffectsChain::VolumeLaw::kRatioSquared);
  std::vector<uint8_t> pcm = fixtures::ToBytes({1000, -2000, 300, 400});
  pcm.push_back(0x55);
  const PcmSpan out = chain.Run({pcm.data(), static_cast<uint32_t>(pcm.size())}, Values(2, false, 3));
  EXPECT_EQ(out.data, pcm.data());
  EXPECT_EQ(out.bytes, pcm.size());
  EXPECT_EQ(fixtures::ToSamples(pcm), (std::vector<int16_t>{1000, 1000, 300, 300}));
  EXPECT_EQ(pcm.back(), 0x55);
}

TEST(EffectsChain, SoundTouchShiftsByTheKeyAndGivesBackWhatItHeldOnFlush) {
  SoundTouchKey key;
  key.Init(0);
  EffectsChain chain(EffectsChain::Order::kVocalThenKey, EffectsChain::VolumeLaw::kPercentSquared);
  chain.SetKeyStage(&key);
  key.FollowKey(2);
  const auto tone = fixtures::StereoSine(440, 2.0, 8000, 8000);
  std::vector<int16_t> heard;
  for (size_t at = 0; at < tone.size(); at += 4410 * 2) {
    std::vector<int16_t> part(tone.begin() + static_cast<std::ptrdiff_t>(at),
                              tone.begin() + static_cast<std::ptrdiff_t>(std::min(tone.size(), at + 4410 * 2)));
    std::vector<uint8_t> bytes = fixtures::ToBytes(part);
    const PcmSpan out = chain.Run({bytes.data(), static_cast<uint32_t>(bytes.size())}, Values(2, false));
    const auto got = fixtures::ToSamples(std::vector<uint8_t>(out.data, out.data + out.bytes));
    heard.insert(heard.end(), got.begin(), got.end());
  }
  const auto rest = fixtures::ToSamples(key.Flush());
  EXPECT_FALSE(rest.empty());
  heard.insert(heard.end(), rest.begin(), rest.end());
  // Two semitones up, and nothing of the tone's length lost to the shifter.
  ASSERT_GT(heard.size(), tone.size() * 9 / 10);
  EXPECT_NEAR(fixtures::PeakFrequency(heard, 0, 22050, 22050, 300, 700), 440 * std::pow(2.0, 2 / 12.0), 3.0);
}

TEST(EffectsChain, AKeyChangeBetweenTwoKeysLosesNoneOfTheSong) {
  SoundTouchKey key;
  key.Init(2);
  EffectsChain chain(EffectsChain::Order::kVocalThenKey, EffectsChain::VolumeLaw::kPercentSquared);
  chain.SetKeyStage(&key);
  const auto tone = fixtures::StereoSine(440, 4.0, 8000, 8000);
  const size_t step = 4410 * 2;
  std::vector<int16_t> heard;
  size_t lastKeyFrom = 0;  // where the output of the last key begins
  int current = 2;
  for (size_t at = 0, n = 0; at < tone.size(); at += step, ++n) {
    // The user moves the key a semitone every half second, as the player applies it.
    if (n > 0 && n % 5 == 0) {
      current = current == 2 ? 3 : 2;
      lastKeyFrom = heard.size() / 2;
    }
    key.FollowKey(current);
    std::vector<int16_t> part(tone.begin() + static_cast<std::ptrdiff_t>(at),
                              tone.begin() + static_cast<std::ptrdiff_t>(std::min(tone.size(), at + step)));
    std::vector<uint8_t> bytes = fixtures::ToBytes(part);
    const PcmSpan out = chain.Run({bytes.data(), static_cast<uint32_t>(bytes.size())}, Values(current, false));
    const auto got = fixtures::ToSamples(std::vector<uint8_t>(out.data, out.data + out.bytes));
    heard.insert(heard.end(), got.begin(), got.end());
  }
  const auto rest = fixtures::ToSamples(key.Flush());
  heard.insert(heard.end(), rest.begin(), rest.end());
  // What the shifter held when the key moved is still part of the song.
  EXPECT_GE(heard.size() / 2, tone.size() / 2 - 1024);
  // ... and the key that was set last is what is heard after it.
  ASSERT_EQ(current, 3);
  ASSERT_GT(heard.size() / 2, lastKeyFrom + 8192 + 11025);
  EXPECT_NEAR(fixtures::PeakFrequency(heard, 0, lastKeyFrom + 8192, 11025, 300, 700), 440 * std::pow(2.0, 3 / 12.0),
              4.0);
}

}  // namespace
