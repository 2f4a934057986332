#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "playback/effects/PitchShifter.h"
#include "tests/fixtures/pcm/PcmFixtures.h"

namespace {

constexpr int kChunk = 30576;

// Runs the samples through the shifter in engine-sized chunks, as the CD+G engine does.
void Shift(PitchShifter& s, std::vector<int16_t>& samples) {
  auto bytes = fixtures::ToBytes(samples);
  int offset = -1, flag = 0;
  for (size_t at = 0; at < bytes.size(); at += kChunk) {
    const int n = static_cast<int>(std::min<size_t>(kChunk, bytes.size() - at));
    ASSERT_EQ(PitchShiftProcess(&s, n, 2, 2, &offset, 0, bytes.data() + at, nullptr, &flag, 1), 1);
  }
  samples = fixtures::ToSamples(bytes);
}

TEST(PitchShifter, KeyZeroLeavesTheBufferUntouched) {
  std::mt19937 rng(5);
  std::vector<uint8_t> buf(kChunk);
  for (auto& b : buf) b = static_cast<uint8_t>(rng());
  const auto original = buf;
  PitchShifter s;
  ASSERT_EQ(PitchShiftInit(&s, 44100, 0, 0), 1);
  int offset = 99, flag = 0;
  EXPECT_EQ(PitchShiftProcess(&s, kChunk, 2, 2, &offset, 0, buf.data(), nullptr, &flag, 1), 1);
  EXPECT_EQ(buf, original);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(offset, 0);
  // Back to 0 after another key: set up again, and untouched again.
  ASSERT_EQ(PitchShiftInit(&s, 44100, 2, 0), 1);
  PitchShiftProcess(&s, kChunk, 2, 2, &offset, 0, buf.data(), nullptr, &flag, 1);
  EXPECT_NE(buf, original);
  buf = original;
  ASSERT_EQ(PitchShiftInit(&s, 44100, 0, 0), 1);
  PitchShiftProcess(&s, kChunk, 2, 2, &offset, 0, buf.data(), nullptr, &flag, 1);
  EXPECT_EQ(buf, original);
}

// Two taps read at (1 + r) times the speed of the writer and are spliced every
// T = (|depth| + 1) / |r| frames. A pure tone f therefore comes out on the splice comb
// f + k / T next to the exact f (1 + r) = f + x / T, with k the whole number nearest x: up to half
// a step of the comb from the exact ratio.
struct SpliceComb {
  double step;       // 1 / T in Hz
  double nearestHz;  // the comb line the tone lands on
};
SpliceComb CombFor(const PitchShifter& s, double hz) {
  const double r = std::trunc(s.Ratio() * 65536.0) / 65536.0;  // the taps' real increment
  const double slips = std::fabs(std::trunc(s.Ratio() * s.WindowLength())) + 1.0;
  const double step = 44100.0 * std::fabs(r) / slips;
  const double x = hz * slips / 44100.0;
  return {step, hz + std::copysign(std::round(x), r) * step};
}

TEST(PitchShifter, ASineComesOutAtTheShiftedFrequency) {
  for (int key : {-12, -5, -2, 2, 5, 12}) {
    SCOPED_TRACE("key " + std::to_string(key));
    PitchShifter s;
    ASSERT_EQ(PitchShiftInit(&s, 44100, key, 0), 1);
    EXPECT_EQ(s.WindowLength(), 6272) << "the first set-up of a shifter uses the 6272 window";
    auto samples = fixtures::StereoSine(440, 3.6, 10000, -7000);
    const size_t frames = samples.size() / 2;
    Shift(s, samples);
    ASSERT_EQ(samples.size(), frames * 2);
    // The window adapts within the first 1.5 s; measure after that.
    const double want = 440.0 * (1.0 + PitchShifter::RatioForKey(key));
    const SpliceComb comb = CombFor(s, 440.0);
    for (int ch = 0; ch < 2; ++ch) {
      const double got = fixtures::PeakFrequency(samples, ch, 2 * 44100, 44100, want * 0.85,
                                                      want * 1.15);
      EXPECT_NEAR(got, want, comb.step / 2 + 0.05)
          << "channel " << ch << ", window " << s.WindowLength();
      EXPECT_NEAR(got, comb.nearestHz, 0.1) << "channel " << ch;
    }
    // The tone lasts to the end: same duration, nothing lost at the tail.
    EXPECT_GT(fixtures::Rms(samples, 0, frames - 11025, 11025), 10000 / std::sqrt(2.0) * 0.5);
  }
}

TEST(PitchShifter, RatioTableFollowsTheKeys) {
  EXPECT_EQ(PitchShifter::RatioForKey(0), 0.0);
  EXPECT_EQ(PitchShifter::RatioForKey(12), 1.0);
  EXPECT_EQ(PitchShifter::RatioForKey(-12), -0.5);
  EXPECT_EQ(PitchShifter::RatioForKey(5), 0.33248);
  EXPECT_EQ(PitchShifter::RatioForKey(-5), -0.250846);
  EXPECT_EQ(PitchShifter::RatioForKey(-2), -0.11210169);
  EXPECT_EQ(PitchShifter::RatioForKey(2), 0.120269);
  for (int k = -12; k <= 12; ++k)
    EXPECT_NEAR(PitchShifter::RatioForKey(k), std::pow(2.0, k / 12.0) - 1.0, 0.012) << k;
}

// A full-scale square wave: both taps read the same plateau during a crossfade, where the sine
// and cosine gains add up to more than 1, so the sum must clip and never wrap round.
TEST(PitchShifter, FullScaleInputClipsInsteadOfWrapping) {
  const int half = 22050;
  std::vector<int16_t> square(2 * 6 * half);
  for (size_t i = 0; i < square.size() / 2; ++i) {
    const int16_t v = (i / half) % 2 ? -32768 : 32767;
    square[2 * i] = square[2 * i + 1] = v;
  }
  const auto in = square;
  PitchShifter s;
  ASSERT_EQ(PitchShiftInit(&s, 44100, 2, 0), 1);
  Shift(s, square);
  bool clippedHigh = false;
  for (size_t i = half; i < in.size() / 2; ++i) {
    if (i % half < 2000) continue;  // the taps still read the previous plateau
    const int v = square[2 * i];
    if (in[2 * i] > 0) {
      ASSERT_GE(v, 32700) << "frame " << i;
      clippedHigh = clippedHigh || v == 32767;
    } else {
      ASSERT_LE(v, -32700) << "frame " << i;
    }
  }
  EXPECT_TRUE(clippedHigh) << "no crossfade reached the top";
}

TEST(PitchShifter, SetUpFailuresAreReported) {
  PitchShifter s;
  testing::internal::CaptureStdout();
  EXPECT_EQ(PitchShiftInit(&s, 44100, 1000, 1), 0);  // a ratio of 10
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Can't do that much delay or depth at this sample rate.\n");
  EXPECT_FALSE(s.IsReady());
  EXPECT_EQ(PitchShiftInit(&s, 44100, 13, 0), 0) << "no table entry beyond an octave";
  EXPECT_EQ(PitchShiftInit(&s, 44100, -13, 0), 0);
  EXPECT_EQ(PitchShiftInit(nullptr, 44100, 2, 0), 0);
  std::vector<uint8_t> buf(4096, 0x11);
  const auto original = buf;
  int offset = 0, flag = 0;
  EXPECT_EQ(PitchShiftProcess(&s, 4096, 2, 2, &offset, 0, buf.data(), nullptr, &flag, 1), 0);
  EXPECT_EQ(buf, original) << "a shifter that is not set up leaves the audio alone";
  // A percentage ratio that fits works.
  EXPECT_EQ(PitchShiftInit(&s, 44100, 25, 1), 1);
  EXPECT_DOUBLE_EQ(s.Ratio(), 0.25);
}

TEST(PitchShifter, ReportsTheStartOnceAfterEachSetUp) {
  PitchShifter s;
  ASSERT_EQ(PitchShiftInit(&s, 44100, 3, 0), 1);
  std::vector<uint8_t> buf(kChunk, 0);
  int offset = -1, flag = 0;
  PitchShiftProcess(&s, kChunk, 2, 2, &offset, 0, buf.data(), nullptr, &flag, 1);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(offset, 0);
  offset = -1;
  flag = 0;
  for (int i = 0; i < 3; ++i)  // within one analysis span: no adaptation sets up again
    PitchShiftProcess(&s, kChunk, 2, 2, &offset, 0, buf.data(), nullptr, &flag, 1);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(offset, -1);
}

// Left channel a noise that repeats every 988 frames: the correlation picks window 2, which the
// table maps to window 7. The shifter steps from 10 toward it once per analysis span, twice at
// most, and keeps that window across key changes.
TEST(PitchShifter, WindowAdaptsTowardTheMusicAtMostTwice) {
  std::mt19937 rng(11);
  std::vector<int16_t> period(988);
  for (auto& v : period) v = static_cast<int16_t>(static_cast<int>(rng() % 20001) - 10000);
  std::vector<int16_t> samples(2 * 44100 * 6);
  for (size_t i = 0; i < samples.size() / 2; ++i) {
    samples[2 * i] = period[i % period.size()];
    samples[2 * i + 1] = static_cast<int16_t>(rng() % 2001) - 1000;
  }
  PitchShifter s;
  ASSERT_EQ(PitchShiftInit(&s, 44100, 4, 0), 1);
  ASSERT_EQ(s.WindowIndex(), 10);
  Shift(s, samples);
  EXPECT_EQ(s.BestWindowIndex(), 7);
  EXPECT_EQ(s.Adaptations(), 2);
  EXPECT_EQ(s.WindowIndex(), 8);
  EXPECT_EQ(s.WindowLength(), 5592);
  ASSERT_EQ(PitchShiftInit(&s, 44100, -3, 0), 1);
  EXPECT_EQ(s.WindowLength(), 5592);
}

// The window adapts while the song plays: the music goes on through it without a gap.
TEST(PitchShifter, AdaptingTheWindowLeavesNoGapInTheMusic) {
  std::vector<int16_t> samples(2 * 44100 * 4);
  for (size_t i = 0; i < samples.size() / 2; ++i) {
    const double v = 2500 + 1500 * std::sin(2 * M_PI * 392.0 * static_cast<double>(i) / 44100);
    samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(v);
  }
  PitchShifter s;
  ASSERT_EQ(PitchShiftInit(&s, 44100, 2, 0), 1);
  Shift(s, samples);
  ASSERT_GT(s.Adaptations(), 0);
  // Past the fade in from silence after the set-up, no 10 ms of the music falls silent.
  const size_t window = 441, from = static_cast<size_t>(s.WindowLength()) + 8820;
  for (size_t f = from; f + window <= samples.size() / 2; f += window) {
    double level = 0;
    for (size_t k = f; k < f + window; ++k) level += std::abs(static_cast<double>(samples[2 * k]));
    ASSERT_GT(level / window, 800) << "silent at frame " << f;
  }
}

}  // namespace
