/*
 * Tests the samples:: routines that work in place on byte buffers of native-endian 16-bit or
 * unsigned 8-bit samples: channel selection, gains, clamping, volume, peaks, inversion, widening
 * and float conversion. Bytes and Shorts copy between int16 and byte vectors in host order, and
 * Shorts drops an odd trailing byte.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/samples/Samples.h"

namespace {

std::vector<uint8_t> Bytes(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}
std::vector<int16_t> Shorts(const std::vector<uint8_t>& b) {
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

// Modes 1 and 4 leave frames alone, mode 2 copies right over left, and mode 3 copies left over
// right. The 11-byte length covers two frames, a lone sample and an odd byte, and the last two
// must stay unchanged.
TEST(Samples, ChannelSelectCopiesOneSideOfEveryWholeFrame) {
  struct Case {
    int mode;
    std::vector<int16_t> want;
  };
  // Two frames and a lone trailing sample, which is not a frame and stays as it is.
  const std::vector<int16_t> in = {1000, -1000, 7, -7, 55};
  for (const Case& c : {Case{1, {1000, -1000, 7, -7, 55}}, Case{2, {-1000, -1000, -7, -7, 55}},
                        Case{3, {1000, 1000, 7, 7, 55}}, Case{4, {1000, -1000, 7, -7, 55}}}) {
    auto b = Bytes(in);
    b.push_back(0x11);  // an odd byte at the end
    samples::SelectChannel(b.data(), static_cast<uint32_t>(b.size()), c.mode);
    EXPECT_EQ(b.back(), 0x11);
    b.pop_back();
    EXPECT_EQ(Shorts(b), c.want) << "mode " << c.mode;
  }
}

// The results truncate toward zero: 32767 × 0.49 = 16055.83 becomes 16055, −32768 × 0.49 =
// −16056.32 becomes −16056, and 3 × 0.49 = 1.47 becomes 1.
TEST(Samples, GainTruncatesTowardZeroAndPeakTakesTheLargestMagnitude) {
  auto b = Bytes({100, -100, 32767, -32768, 3});
  samples::Gain(b.data(), static_cast<uint32_t>(b.size()), 0.49);
  EXPECT_EQ(Shorts(b), (std::vector<int16_t>{49, -49, 16055, -16056, 1}));
  const double quarter = 0.7 * 0.7;  // a hair below 0.49
  b = Bytes({100, -100});
  samples::Gain(b.data(), static_cast<uint32_t>(b.size()), quarter);
  EXPECT_EQ(Shorts(b), (std::vector<int16_t>{48, -48}));

  // Returns 32768 for −32768, a magnitude no int16 holds. A length of 3 bytes covers only the
  // first sample.
  EXPECT_EQ(samples::Peak(Bytes({5, -32768, 32767}).data(), 6), 32768);
  EXPECT_EQ(samples::Peak(Bytes({5, -6}).data(), 3), 5) << "a lone byte is no sample";
  EXPECT_EQ(samples::Peak(nullptr, 0), 0);
}

// Clamp16 truncates toward zero and then limits the value to −32768..32767. With GainClamped,
// 20000 × 2.5 saturates, and −3 × 2.5 = −7.5 becomes −7.
TEST(Samples, ClampedAndWholeNumberGainsKeepTheirOwnArithmetic) {
  for (auto [in, want] : {std::pair{1234.9, 1234}, std::pair{-1234.9, -1234}, std::pair{32767.5, 32767},
                          std::pair{40000.0, 32767}, std::pair{-32768.5, -32768}, std::pair{-1e9, -32768}})
    EXPECT_EQ(samples::Clamp16(in), want) << in;

  auto b = Bytes({20000, -20000, 100, -3});
  samples::GainClamped(b.data(), static_cast<uint32_t>(b.size()), 2.5);
  EXPECT_EQ(Shorts(b), (std::vector<int16_t>{32767, -32768, 250, -7}));
  // Multiplied, then divided: 29 % of 100 is 29, where 100 × 0.29 would give 28.
  b = Bytes({100, -100, 32767, 7});
  samples::GainPercent(b.data(), static_cast<uint32_t>(b.size()), 29);
  // 32767 × 29 / 100 = 9502.43 becomes 9502, and 7 × 29 / 100 = 2.03 becomes 2.
  EXPECT_EQ(Shorts(b), (std::vector<int16_t>{29, -29, 9502, 2}));

  // The wave-out volume in whole numbers: 3 × 21845 / 65535 is exactly 1; left and right apart.
  b = Bytes({3, 3, -32768, 32767});
  samples::Volume16(b.data(), static_cast<uint32_t>(b.size()), 2, 21845, 0x8000);
  // Right volume 0x8000: 32767 × 32768 / 65535 = 16383.75 becomes 16383. Left: −32768 × 21845 /
  // 65535 = −10922.67 becomes −10922.
  EXPECT_EQ(Shorts(b), (std::vector<int16_t>{1, 1, -10922, 16383}));
  b = Bytes({3, 3});
  samples::Volume16(b.data(), static_cast<uint32_t>(b.size()), 1, 21845, 0);
  EXPECT_EQ(Shorts(b), (std::vector<int16_t>{1, 1})) << "mono takes the left volume for every sample";
  std::vector<uint8_t> eight = {255, 0, 128, 131};
  // Eight-bit samples are scaled around 128: 255 gives 127 × 32768 / 65535 = 63, so 191; 0 gives
  // −128 × 21845 / 65535 = −42, so 86; and 131 becomes 129.
  samples::Volume8(eight.data(), 4, 2, 0x8000, 21845);
  EXPECT_EQ(eight, (std::vector<uint8_t>{191, 86, 128, 129}));
}

// PositivePeak ignores negative values, so an all-negative buffer gives 0. Invert turns 32767 into
// −32767 and keeps −32768, whose negation does not fit.
TEST(Samples, InvertAndPositivePeak) {
  auto b = Bytes({5, -5, -32768, 32767, 0});
  EXPECT_EQ(samples::PositivePeak(b.data(), static_cast<uint32_t>(b.size())), 32767);
  EXPECT_EQ(samples::PositivePeak(Bytes({-5, -32768}).data(), 4), 0) << "only positive excursions count";
  samples::Invert(b.data(), static_cast<uint32_t>(b.size()));
  EXPECT_EQ(Shorts(b), (std::vector<int16_t>{-5, 5, -32768, -32767, 0}));
}

// Widen8 maps byte b to (b − 128) × 256, so 255 becomes 32512 and 1 becomes −32512. It writes only
// the first 8 bytes, and the 0xEEEE samples after them stay as they were. MonoToStereo then
// duplicates 3 samples into 3 frames in the same buffer.
TEST(Samples, EightBitAndMonoWidenInPlace) {
  std::vector<uint8_t> b = {0, 128, 255, 1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  samples::Widen8(b.data(), 4);
  EXPECT_EQ(Shorts(b), (std::vector<int16_t>{-32768, 0, 32512, -32512, -4370, -4370}));
  samples::MonoToStereo(b.data(), 3);
  EXPECT_EQ(Shorts(b), (std::vector<int16_t>{-32768, -32768, 0, 0, 32512, 32512}));
}

// FromFloat scales by 32768: 0.5 gives 16384, 1.0 and 2.0 clip to 32767, −3.0 clips to −32768, and
// 1.5 rounds to 2. ToFloat divides back, so −32768 gives −1.0.
TEST(Samples, FloatsRoundAndClipAtTheEnds) {
  const float in[] = {0.0f, 0.5f, -0.5f, 1.0f, 2.0f, -1.0f, -3.0f, 1.5f / 32768.0f};
  uint8_t out[sizeof in / sizeof in[0] * 2];
  samples::FromFloat(in, 8, out);
  std::vector<int16_t> got(8);
  std::memcpy(got.data(), out, sizeof out);
  EXPECT_EQ(got, (std::vector<int16_t>{0, 16384, -16384, 32767, 32767, -32768, -32768, 2}));
  float back[8];
  samples::ToFloat(out, 8, back);
  EXPECT_FLOAT_EQ(back[5], -1.0f);
  EXPECT_FLOAT_EQ(back[1], 0.5f);
}

}  // namespace
