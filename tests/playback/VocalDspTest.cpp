/*
 * Tests the vocal-removal filter through its buffer and single-frame entry points on interleaved
 * 16-bit stereo. The Process helper converts samples to bytes and hands them to VocalDspBuffer in
 * slices, so a run continues one stream. The filter state and fadeFlag live in the VocalDspParams
 * block passed in. Expected results come from fresh reference blocks fed the same input, often one
 * frame at a time through VocalDspFrame. This lets the tests pin down the order of fades and
 * filtering, the skipping of silence, and that no two blocks share state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "playback/effects/VocalDsp.h"
#include "tests/fixtures/pcm/PcmFixtures.h"

namespace {

using fixtures::Rms;
using fixtures::StereoSine;

// The params block is taken by reference, so its filter state and fadeFlag carry over from one
// call and slice to the next. The default slice of 30576 bytes is one engine chunk, which is 30576
// / 4 = 7644 stereo frames.
std::vector<int16_t> Process(std::vector<int16_t> samples, VocalDspParams& params,
                         int chunkBytes = 30576) {
  auto bytes = fixtures::ToBytes(samples);
  for (size_t at = 0; at < bytes.size(); at += chunkBytes) {
    // The last slice may be shorter. For example, 32 bytes with the default size go over in one
    // call with n = 32.
    const int n = static_cast<int>(std::min<size_t>(chunkBytes, bytes.size() - at));
    VocalDspBuffer(bytes.data() + at, n, &params);
  }
  return fixtures::ToSamples(bytes);
}

// Converts an amplitude ratio to decibels, so 0.5 gives about -6.02 dB. A ratio of 0 gives minus
// infinity, which still passes an EXPECT_LE bound.
double Db(double ratio) { return 20.0 * std::log10(ratio); }

// The cases show that ClipToInt16 truncates toward zero (1234.9 gives 1234, -0.99 gives 0) and
// saturates anything out of range, even values as large as 1e300.
TEST(VocalDsp, ClipToInt16SaturatesAndTruncates) {
  struct Case {
    double in;
    int16_t out;
  } cases[] = {{40000.0, 32767},  {32767.9, 32767},  {-32768.0, -32768}, {-40000.0, -32768},
               {1234.9, 1234},    {-1234.9, -1234},  {0.99, 0},          {-0.99, 0},
               {1e300, 32767},    {-1e300, -32768}};
  for (const Case& c : cases) EXPECT_EQ(ClipToInt16(c.in), c.out) << c.in;
}

TEST(VocalDsp, ParametersStartWithTheirDefaults) {
  VocalDspParams p;
  EXPECT_EQ(p.filterSet, 45);
  EXPECT_EQ(p.frequencyIndex, 0);
  EXPECT_EQ(p.level1, 0);
  EXPECT_EQ(p.level2, 0);
  EXPECT_EQ(p.blend, 1.0f);
  EXPECT_EQ(p.gain, 1.0);
  EXPECT_EQ(p.fadeFlag.load(), 0);
  EXPECT_EQ(p.filter, VocalDspFilterState{});
  // The filter set index maps to a low-pass frequency, so the default set 45 gives 429.
  EXPECT_EQ(VocalDspLowPassFrequency(0), 40);
  EXPECT_EQ(VocalDspLowPassFrequency(45), 429);
}

// A voice mixed to the centre cancels in the mid band; the same tone in opposite phase (which no
// voice is) stays.
TEST(VocalDsp, RemovesACentredToneAndKeepsAnOppositePhaseOne) {
  for (double hz : {300.0, 1000.0, 3000.0}) {
    SCOPED_TRACE(hz);
    // The first 22050 frames are left out so the filters can settle. The next 44100 frames are
    // measured, and the 1.5 second tone covers both.
    const size_t settle = 22050, span = 44100;
    {
      VocalDspParams p;
      // Equal amplitude and sign on both channels is a centred source, and it must drop by at
      // least 30 dB.
      const auto in = StereoSine(hz, 1.5, 8000, 8000);
      const auto out = Process(in, p);
      EXPECT_LE(Db(Rms(out, -1, settle, span) / Rms(in, -1, settle, span)), -30.0);
    }
    {
      VocalDspParams p;
      // Equal but opposite channels must come through within 1 dB on each side.
      const auto in = StereoSine(hz, 1.5, 8000, -8000);
      const auto out = Process(in, p);
      EXPECT_GE(Db(Rms(out, 0, settle, span) / Rms(in, 0, settle, span)), -1.0);
      EXPECT_GE(Db(Rms(out, 1, settle, span) / Rms(in, 1, settle, span)), -1.0);
    }
  }
}

// A mix of 20000 and -20000 is beyond the int16 range, and both channels receive the same clipped
// value. The second frame uses a fresh block so the first frame's filter state cannot affect it.
TEST(VocalDsp, ClipsTheMixToSixteenBits) {
  VocalDspParams p;
  int16_t up[2] = {20000, -20000};
  VocalDspFrame(up, &p);
  EXPECT_EQ(up[0], 32767);
  EXPECT_EQ(up[1], 32767);
  VocalDspParams q;
  int16_t down[2] = {-20000, 20000};
  VocalDspFrame(down, &q);
  EXPECT_EQ(down[0], -32768);
  EXPECT_EQ(down[1], -32768);
}

TEST(VocalDsp, SilenceLeavesTheFiltersAlone) {
  // A fixed seed makes the noise, and so every comparison below, repeatable.
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> sample(-12000, 12000);
  std::vector<int16_t> music(2 * 3000);
  for (auto& s : music) s = static_cast<int16_t>(sample(rng));
  std::vector<int16_t> silence(2 * 2000, 0);

  VocalDspParams withGap, without;
  // A 4000-byte slice is 1000 frames, so the 3000 frames of music go over in three calls.
  Process(music, withGap, 4000);
  Process(music, without, 4000);
  const VocalDspFilterState before = withGap.filter;
  // The state must have moved away from its defaults, or the checks below that it is unchanged
  // would prove nothing.
  EXPECT_NE(before, VocalDspFilterState{});
  const auto quiet = Process(silence, withGap);
  EXPECT_EQ(quiet, silence);
  EXPECT_EQ(withGap.filter, before);
  // A single silent frame inside music is skipped too, and the music after it continues as if
  // the gap had not been there.
  int16_t frame[2] = {0, 0};
  VocalDspFrame(frame, &withGap);
  EXPECT_EQ(withGap.filter, before);
  // withGap saw 2001 silent frames that `without` never saw, yet both must give identical output.
  EXPECT_EQ(Process(music, withGap), Process(music, without));
}

TEST(VocalDsp, FilterStateBelongsToEachParameterBlock) {
  const auto tone = StereoSine(500, 0.3, 9000, 3000);
  VocalDspParams a, b;
  const auto first = Process(tone, a);
  // Another engine's block working in between does not change what the first one produces.
  VocalDspParams alone;
  Process(tone, alone);
  Process(StereoSine(2000, 0.3, -7000, 7000), b);
  // Both blocks have seen the tone exactly once before this, so identical output shows that b's
  // work in between did not reach a's state.
  EXPECT_EQ(Process(tone, a), Process(tone, alone));
  EXPECT_EQ(first.size(), tone.size());
}

// Fade-out factors of the first half are applied before the filters, fade-in factors of the
// second half after them; an unfaded block fed the pre-faded input shows both curves.
std::vector<int16_t> ExpectedFade(const std::vector<int16_t>& in, VocalDspParams& ref) {
  // With an odd frame count, the extra frame goes to the second half. n is twice the first half,
  // so the fade-out reaches 1 - log10(n-1)/log10(n) on its last frame, and the fade-in starts at
  // 0.
  const size_t frames = in.size() / 2, half = frames / 2;
  const double n = 2.0 * half;
  std::vector<int16_t> first(in.begin(), in.begin() + 2 * half);
  for (size_t i = 0; i < half; ++i) {
    const double f = 1.0 - std::log10(2.0 * i + 1.0) / std::log10(n);
    // The int16 cast truncates toward zero, as the filter's own scaling is expected to do.
    first[2 * i] = static_cast<int16_t>(first[2 * i] * f);
    first[2 * i + 1] = static_cast<int16_t>(first[2 * i + 1] * f);
  }
  auto out = first;
  // ref is carried on from the filtered first half into the second, so the filter state is
  // continuous across the join.
  for (size_t i = 0; i < half; ++i) VocalDspFrame(&out[2 * i], &ref);
  std::vector<int16_t> second(in.begin() + 2 * half, in.end());
  // Second-half frames are filtered before they are scaled.
  for (size_t i = 0; i < frames - half; ++i) {
    VocalDspFrame(&second[2 * i], &ref);
    const double f = 2.0 * i / n;
    second[2 * i] = static_cast<int16_t>(second[2 * i] * f);
    second[2 * i + 1] = static_cast<int16_t>(second[2 * i + 1] * f);
  }
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

TEST(VocalDsp, ASwitchedOnBufferFadesOutAndIn) {
  // Eight frames: first half times 1, 1 - log 3 / log 8, 1 - log 5 / log 8, 1 - log 7 / log 8;
  // second half times 0, 2/8, 4/8, 6/8.
  const double l8 = std::log10(8.0);
  const double outFactor[4] = {1.0, 1.0 - std::log10(3.0) / l8, 1.0 - std::log10(5.0) / l8,
                               1.0 - std::log10(7.0) / l8};
  const double inFactor[4] = {0.0, 2.0 / 8, 4.0 / 8, 6.0 / 8};
  std::vector<int16_t> in = {10000, 9000, 10000, 9000, 10000, 9000, 10000, 9000,
                             10000, 9000, 10000, 9000, 10000, 9000, 10000, 9000};

  VocalDspParams plain;
  std::vector<int16_t> prefaded = in;
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 2; ++c)
      prefaded[2 * i + c] = static_cast<int16_t>(prefaded[2 * i + c] * outFactor[i]);
  // Eight frames give half = 4 and n = 8. The pre-faded input is filtered in one 32-byte call, and
  // then the second-half frames are scaled.
  auto expected = Process(prefaded, plain);
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 2; ++c)
      expected[8 + 2 * i + c] = static_cast<int16_t>(expected[8 + 2 * i + c] * inFactor[i]);

  VocalDspParams faded;
  faded.fadeFlag = 1;
  EXPECT_EQ(Process(in, faded), expected);
  // The flag is cleared once the fade has run, so the next buffer is not faded.
  EXPECT_EQ(faded.fadeFlag.load(), 0);
  // The first frame of the second half has a fade-in factor of 0.
  EXPECT_EQ(expected[8], 0);
  EXPECT_EQ(expected[9], 0);

  // A whole engine chunk; the chunk after it is processed without a fade.
  const auto music = StereoSine(700, 2 * 30576 / 4 / 44100.0, 11000, -6000);
  const std::vector<int16_t> chunk1(music.begin(), music.begin() + 30576 / 2);
  const std::vector<int16_t> chunk2(music.begin() + 30576 / 2, music.end());
  VocalDspParams engine, reference;
  engine.fadeFlag = 1;
  EXPECT_EQ(Process(chunk1, engine), ExpectedFade(chunk1, reference));
  // reference continues from the state ExpectedFade left behind, so matching it shows the second
  // chunk is neither faded nor cut off from the filter history.
  EXPECT_EQ(Process(chunk2, engine), Process(chunk2, reference));
}

}  // namespace
