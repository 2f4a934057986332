#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/TakeFile.h"
#include "library/TakeMix.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

std::vector<int16_t> Samples(const std::string& wav) {
  const std::vector<uint8_t> b = fixtures::ReadFile(wav);
  return fixtures::ToSamples(std::vector<uint8_t>(b.begin() + std::min<size_t>(44, b.size()), b.end()));
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The mix of one pair, worked out on its own.
int Expected(int a, int b) {
  double r = a + b;
  if (a > 0 && b > 0) r -= static_cast<double>(a) * b / 32768.0;
  if (a < 0 && b < 0) r += static_cast<double>(a) * b / 32768.0;
  return static_cast<int>(std::clamp(std::trunc(r), -32768.0, 32767.0));
}

TEST(TakeMix, SamplePairs) {
  const int pairs[][3] = {{32767, 32767, 32767}, {-32768, -32768, -32768}, {32767, -32768, -1},
                          {-32768, 32767, -1},   {16384, 16384, 24576},    {-16384, -16384, -24576},
                          {1000, -250, 750},      {0, -32768, -32768},      {0, 0, 0}};
  for (const auto& p : pairs) {
    EXPECT_EQ(takefile::MixSample(static_cast<int16_t>(p[0]), static_cast<int16_t>(p[1])), p[2]) << p[0] << " " << p[1];
    EXPECT_EQ(Expected(p[0], p[1]), p[2]);
  }
}

class MixFiles : public ::testing::Test {
 protected:
  std::string Wav(const std::string& name, const std::vector<int16_t>& s) {
    const std::string path = testenv::CaseDir() + name;
    EXPECT_TRUE(fixtures::WriteWav(path, s, 44100, 2));
    return path;
  }
  std::string out_ = testenv::CaseDir() + "out.wav";
};

TEST_F(MixFiles, OffsetsAndUnequalLengths) {
  // Take and music of different lengths, longer than one block, with values of both signs.
  const std::vector<int16_t> take = fixtures::Tone(1.7, 44100, 2, {440, 660}, 30000);
  const std::vector<int16_t> music = fixtures::Ramp(44100 * 2 + 123);
  const std::string t = Wav("take.wav", take), m = Wav("music.wav", music);
  for (int adjust : {0, -10, 10, 3}) {
    SCOPED_TRACE(adjust);
    ASSERT_TRUE(takemix::MixTakeWithMusic(t, m, out_, adjust).ok);
    // The voice moves by 882 frames (1764 samples) a step.
    const size_t shift = static_cast<size_t>(std::abs(adjust)) * 1764;
    std::vector<int16_t> expected;
    std::vector<int16_t> voice(take.begin() + (adjust < 0 ? static_cast<long>(shift) : 0), take.end());
    size_t at = 0;
    if (adjust > 0) expected.assign(music.begin(), music.begin() + static_cast<long>(shift)), at = shift;
    // Mixed where both have samples, then the longer one alone.
    const size_t rest = music.size() - at;
    for (size_t i = 0; i < std::max(rest, voice.size()); ++i) {
      if (i < rest && i < voice.size()) expected.push_back(static_cast<int16_t>(Expected(voice[i], music[at + i])));
      else expected.push_back(i < rest ? music[at + i] : voice[i]);
    }
    EXPECT_EQ(Samples(out_), expected);
    const std::vector<uint8_t> bytes = fixtures::ReadFile(out_);
    EXPECT_EQ(Le32(bytes, 40), bytes.size() - 44);
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
  }
  // A take longer than the music ends with the take alone.
  ASSERT_TRUE(takemix::MixTakeWithMusic(m, t, out_, 0).ok);
  const std::vector<int16_t> swapped = Samples(out_);
  ASSERT_EQ(swapped.size(), music.size());
  EXPECT_EQ(swapped.back(), music.back());
}

TEST_F(MixFiles, AFileThatCannotBeOpenedIsNamed) {
  const std::string t = Wav("take.wav", fixtures::Tone(0.1, 44100, 2, {440}));
  const std::string missing = testenv::CaseDir() + "none.wav";
  takemix::Result r = takemix::MixTakeWithMusic(t, missing, out_, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(missing), std::string::npos) << r.error;
  r = takemix::MixTakeWithMusic(missing, t, out_, 0);
  EXPECT_NE(r.error.find(missing), std::string::npos) << r.error;
  const std::string badDest = testenv::CaseDir() + "no/such/folder/out.wav";
  r = takemix::MixTakeWithMusic(t, t, badDest, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(badDest), std::string::npos) << r.error;
}

TEST_F(MixFiles, TheToolMixesAndRefusesOtherFormats) {
  const std::vector<int16_t> take = fixtures::Tone(0.5, 44100, 2, {440}, 20000);
  const std::vector<int16_t> music = fixtures::Tone(0.5, 44100, 2, {300}, 20000);
  const std::string t = Wav("take.wav", take), m = Wav("music.wav", music);
  const std::string tool = testenv::BuiltProgram("tools/take-mix");
  ASSERT_EQ(testenv::Run({tool, t, m, out_, "--adjust", "-10"}), 0);
  ASSERT_TRUE(takemix::MixTakeWithMusic(t, m, testenv::CaseDir() + "direct.wav", -10).ok);
  EXPECT_EQ(fixtures::ReadFile(out_), fixtures::ReadFile(testenv::CaseDir() + "direct.wav"));

  const std::string mono = testenv::CaseDir() + "mono.wav";
  ASSERT_TRUE(fixtures::WriteWav(mono, fixtures::Tone(0.2, 22050, 1, {440}), 22050, 1));
  std::string err;
  EXPECT_NE(testenv::Run({tool, mono, m, out_}, nullptr, 20000, &err), 0);
  EXPECT_NE(err.find("not 44100 Hz 16-bit stereo"), std::string::npos) << err;
  EXPECT_NE(testenv::Run({tool, t, testenv::CaseDir() + "none.wav", out_}, nullptr, 20000, &err), 0);
  EXPECT_NE(err.find("none.wav"), std::string::npos) << err;
  EXPECT_NE(testenv::Run({tool, t, m, out_, "--adjust", "11"}, nullptr, 20000, &err), 0);
}

}  // namespace
