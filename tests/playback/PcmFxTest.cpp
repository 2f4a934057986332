#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "playback/PitchShifter.h"
#include "playback/RiffWaveReader.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

std::vector<uint8_t> DataOf(const std::string& path) {
  CRiffWaveReader r;
  EXPECT_EQ(r.Open(path), S_OK) << r.GetErrorText();
  std::vector<uint8_t> out(r.GetDataSize());
  uint32_t got = 0;
  EXPECT_EQ(r.Read(static_cast<uint32_t>(out.size()), out.data(), &got), S_OK);
  out.resize(got);
  return out;
}

int PcmFx(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {testenv::BuiltProgram("tools/pcm-fx")};
  argv.insert(argv.end(), args.begin(), args.end());
  return testenv::Run(argv);
}

TEST(PcmFx, WritesAWavOfTheSameLengthThatSoxReads) {
  const std::string dir = testenv::CaseDir();
  // An odd length: the last buffer is short and not a whole 30576 bytes.
  const auto tone = fixtures::pcm::StereoSine(440, 2.37, 9000, 9000);
  const auto data = fixtures::pcm::ToBytes(tone);
  ASSERT_TRUE(fixtures::pcm::WriteBytes(dir + "in.wav", fixtures::pcm::PcmWav(data)));

  ASSERT_EQ(PcmFx({dir + "in.wav", dir + "same.wav"}), 0);
  EXPECT_TRUE(DataOf(dir + "same.wav") == data) << "no effect asked: the audio passes unchanged";

  ASSERT_EQ(PcmFx({dir + "in.wav", dir + "fx.wav", "--vocal", "--key", "-5"}), 0);
  const auto fx = fixtures::pcm::ToSamples(DataOf(dir + "fx.wav"));
  ASSERT_EQ(fx.size(), tone.size());
  // The centred tone is gone before the shifter sees it.
  EXPECT_LT(fixtures::pcm::Rms(fx, -1, 22050, 22050), 9000 * 0.05);

  ASSERT_EQ(PcmFx({dir + "in.wav", dir + "up.wav", "--key", "5"}), 0);
  const auto up = fixtures::pcm::ToSamples(DataOf(dir + "up.wav"));
  ASSERT_EQ(up.size(), tone.size());
  const double want = 440.0 * (1.0 + PitchShifter::RatioForKey(5));
  // Within half the splice rate of the shortest window (see the pitch shifter's tests).
  EXPECT_NEAR(fixtures::pcm::PeakFrequency(up, 0, 77175, 22050, 500, 700), want, 6.3);

  if (!testenv::HaveProgram("soxi")) GTEST_SKIP() << "sox is not installed";
  for (const char* name : {"same.wav", "fx.wav", "up.wav"}) {
    std::string out;
    ASSERT_EQ(testenv::Run({"soxi", "-s", dir + name}, &out), 0) << name;
    EXPECT_EQ(std::stoul(out), tone.size() / 2) << name;
    ASSERT_EQ(testenv::Run({"soxi", "-r", dir + name}, &out), 0);
    EXPECT_EQ(std::stoul(out), 44100u);
    ASSERT_EQ(testenv::Run({"soxi", "-c", dir + name}, &out), 0);
    EXPECT_EQ(std::stoul(out), 2u);
  }
}

TEST(PcmFx, RefusesBadInputAndArguments) {
  const std::string dir = testenv::CaseDir();
  const auto data = fixtures::pcm::ToBytes(fixtures::pcm::StereoSine(440, 0.1, 9000, 9000));
  ASSERT_TRUE(fixtures::pcm::WriteBytes(
      dir + "48k.wav",
      fixtures::pcm::RiffFile("WAVE", {{"fmt ", fixtures::pcm::FmtBody(1, 2, 48000, 16)},
                                       {"data", data}})));
  ASSERT_TRUE(fixtures::pcm::WriteBytes(dir + "ok.wav", fixtures::pcm::PcmWav(data)));
  EXPECT_EQ(PcmFx({dir + "48k.wav", dir + "out.wav"}), 1);
  EXPECT_EQ(PcmFx({dir + "missing.wav", dir + "out.wav"}), 1);
  EXPECT_FALSE(std::filesystem::exists(dir + "out.wav")) << "nothing written for refused input";
  EXPECT_EQ(PcmFx({dir + "ok.wav", dir + "out.wav", "--key", "6"}), 2);
  EXPECT_EQ(PcmFx({dir + "ok.wav", dir + "out.wav", "--key", "two"}), 2);
  EXPECT_EQ(PcmFx({dir + "ok.wav", dir + "out.wav", "--key"}), 2);
  EXPECT_EQ(PcmFx({dir + "ok.wav"}), 2);
  EXPECT_EQ(PcmFx({dir + "ok.wav", dir + "out.wav", "--loud"}), 2);
  EXPECT_EQ(PcmFx({dir + "ok.wav", dir + "nofolder/out.wav"}), 1);
  EXPECT_EQ(PcmFx({dir + "ok.wav", dir + "./ok.wav"}), 2);
  EXPECT_EQ(fixtures::pcm::ReadBytes(dir + "ok.wav"), fixtures::pcm::PcmWav(data)) << "input kept";
}

}  // namespace
