/*
 * Tests the pcm-fx tool, which reads a 44100 Hz stereo WAV and writes it to a new WAV, optionally
 * with vocal removal (--vocal) and a key shift (--key). The output length, rate and channels are
 * checked with the WAV reader and, when installed, soxi. Exit code 1 means a file could not be
 * read or written, and 2 means bad arguments. After a failure, the output file must be unchanged,
 * with no temporary file left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "playback/PitchShifter.h"
#include "platform/wav/RiffWaveReader.h"
#include "playback/HResult.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

// Returns only the data chunk's PCM bytes, trimmed to what Read delivered.
std::vector<uint8_t> DataOf(const std::string& path) {
  CRiffWaveReader r;
  EXPECT_EQ(r.Open(path), S_OK) << r.GetErrorText();
  std::vector<uint8_t> out(r.GetDataSize());
  uint32_t got = 0;
  EXPECT_EQ(r.Read(static_cast<uint32_t>(out.size()), out.data(), &got), S_OK);
  out.resize(got);
  return out;
}

// Runs the built tool with the given arguments and returns its exit code.
int PcmFx(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {testenv::BuiltProgram("tools/pcm-fx")};
  argv.insert(argv.end(), args.begin(), args.end());
  return testenv::Run(argv);
}

TEST(PcmFx, WritesAWavOfTheSameLengthThatSoxReads) {
  const std::string dir = testenv::CaseDir();
  // An odd length: the last buffer is short and not a whole 30576 bytes.
  const auto tone = fixtures::StereoSine(440, 2.37, 9000, 9000);
  const auto data = fixtures::ToBytes(tone);
  ASSERT_TRUE(fixtures::pcm::WriteBytes(dir + "in.wav", fixtures::pcm::PcmWav(data)));

  ASSERT_EQ(PcmFx({dir + "in.wav", dir + "same.wav"}), 0);
  // With no effect asked, the data must come back byte for byte.
  EXPECT_TRUE(DataOf(dir + "same.wav") == data) << "no effect asked: the audio passes unchanged";

  // The tone has equal amplitude in both channels, so the vocal remover cancels it before the key
  // shift.
  ASSERT_EQ(PcmFx({dir + "in.wav", dir + "fx.wav", "--vocal", "--key", "-5"}), 0);
  const auto fx = fixtures::ToSamples(DataOf(dir + "fx.wav"));
  ASSERT_EQ(fx.size(), tone.size());
  // The centred tone is gone before the shifter sees it.
  EXPECT_LT(fixtures::Rms(fx, -1, 22050, 22050), 9000 * 0.05);

  ASSERT_EQ(PcmFx({dir + "in.wav", dir + "up.wav", "--key", "5"}), 0);
  const auto up = fixtures::ToSamples(DataOf(dir + "up.wav"));
  ASSERT_EQ(up.size(), tone.size());
  // Key 5 gives 440 * (1 + 0.33248), about 586.3 Hz. The peak is searched between 500 and 700 Hz.
  const double want = 440.0 * (1.0 + PitchShifter::RatioForKey(5));
  // Within half the splice rate of the shortest window (see the pitch shifter's tests).
  EXPECT_NEAR(fixtures::PeakFrequency(up, 0, 77175, 22050, 500, 700), want, 6.3);

  if (!testenv::HaveProgram("soxi")) GTEST_SKIP() << "sox is not installed";
  for (const char* name : {"same.wav", "fx.wav", "up.wav"}) {
    std::string out;
    ASSERT_EQ(testenv::Run({"soxi", "-s", dir + name}, &out), 0) << name;
    // soxi -s counts frames per channel: half the interleaved sample count.
    EXPECT_EQ(std::stoul(out), tone.size() / 2) << name;
    ASSERT_EQ(testenv::Run({"soxi", "-r", dir + name}, &out), 0);
    EXPECT_EQ(std::stoul(out), 44100u);
    ASSERT_EQ(testenv::Run({"soxi", "-c", dir + name}, &out), 0);
    EXPECT_EQ(std::stoul(out), 2u);
  }
}

TEST(PcmFx, RefusesBadInputAndArguments) {
  const std::string dir = testenv::CaseDir();
  const auto data = fixtures::ToBytes(fixtures::StereoSine(440, 0.1, 9000, 9000));
  ASSERT_TRUE(fixtures::pcm::WriteBytes(
      dir + "48k.wav",
      fixtures::pcm::RiffFile("WAVE", {{"fmt ", fixtures::pcm::FmtBody(1, 2, 48000, 16)},
                                       {"data", data}})));
  ASSERT_TRUE(fixtures::pcm::WriteBytes(dir + "ok.wav", fixtures::pcm::PcmWav(data)));
  // A 48000 Hz input is refused as unreadable input (1), not as a bad argument.
  EXPECT_EQ(PcmFx({dir + "48k.wav", dir + "out.wav"}), 1);
  EXPECT_EQ(PcmFx({dir + "missing.wav", dir + "out.wav"}), 1);
  EXPECT_FALSE(std::filesystem::exists(dir + "out.wav")) << "nothing written for refused input";
  // Each case from here on is an argument error (2): a key value it refuses, a missing value, a
  // missing OUT, an unknown option, and an OUT that names the input itself through ./.
  EXPECT_EQ(PcmFx({dir + "ok.wav", dir + "out.wav", "--key", "6"}), 2);
  EXPECT_EQ(PcmFx({dir + "ok.wav", dir + "out.wav", "--key", "two"}), 2);
  EXPECT_EQ(PcmFx({dir + "ok.wav", dir + "out.wav", "--key"}), 2);
  EXPECT_EQ(PcmFx({dir + "ok.wav"}), 2);
  EXPECT_EQ(PcmFx({dir + "ok.wav", dir + "out.wav", "--loud"}), 2);
  EXPECT_EQ(PcmFx({dir + "ok.wav", dir + "nofolder/out.wav"}), 1);
  EXPECT_EQ(PcmFx({dir + "ok.wav", dir + "./ok.wav"}), 2);
  // Even the refused in-place run must leave the input untouched.
  EXPECT_EQ(fixtures::pcm::ReadBytes(dir + "ok.wav"), fixtures::pcm::PcmWav(data)) << "input kept";
}

// The program explains itself and its failures in words, and a failed write leaves OUT as it
// was, with no file of its own behind.
TEST(PcmFx, HelpAndFailuresInWords) {
  const std::string dir = testenv::CaseDir();
  const std::string tool = testenv::BuiltProgram("tools/pcm-fx");
  std::string out, err;
  // The third argument is the timeout, and stderr is captured into err.
  ASSERT_EQ(testenv::Run({tool, "--help"}, &out, 120000, &err), 0);
  EXPECT_NE(out.find("usage: pcm-fx"), std::string::npos) << out;
  EXPECT_NE(out.find("vocal remover"), std::string::npos) << out;

  const auto data = fixtures::ToBytes(fixtures::StereoSine(440, 0.5, 9000, 9000));
  ASSERT_TRUE(fixtures::pcm::WriteBytes(dir + "ok.wav", fixtures::pcm::PcmWav(data)));
  ASSERT_TRUE(fixtures::pcm::WriteBytes(dir + "noise.wav", std::vector<uint8_t>(3000, 0x5A)));
  std::filesystem::create_directory(dir + "folder.wav");
  const std::vector<uint8_t> before = {'k', 'e', 'e', 'p'};
  ASSERT_TRUE(fixtures::pcm::WriteBytes(dir + "out.wav", before));
  struct Case {
    std::vector<std::string> argv;
    std::string says;
  } cases[] = {
      {{tool, dir + "missing.wav", dir + "out.wav"}, "No such file"},
      {{tool, dir + "folder.wav", dir + "out.wav"}, "not a readable file"},
      {{tool, dir + "noise.wav", dir + "out.wav"}, "is not a WAV file"},
      {{tool, dir + "ok.wav", dir + "no/such/folder/out.wav"},
       "cannot write " + dir + "no/such/folder/out.wav: No such file or directory"},
      // A file-size limit of 8 blocks: the output is cut off half-way.
      {{"/bin/sh", "-c", "ulimit -f 8 && exec \"$0\" \"$@\"", tool, dir + "ok.wav", dir + "out.wav"},
       "cannot write " + dir + "out.wav: File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(testenv::Run(c.argv, &out, 120000, &err), 1);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // No result codes in the words; the random test folder may itself hold "0x".
    std::string words = err;
    // Removes every copy of the folder path, so a 0x in the random folder name cannot match.
    for (size_t at; (at = words.find(dir)) != std::string::npos;) words.erase(at, dir.size());
    EXPECT_EQ(words.find("0x"), std::string::npos) << err;
    // Each case, including the write cut off half-way, must leave the four bytes of OUT in place.
    EXPECT_EQ(fixtures::pcm::ReadBytes(dir + "out.wav"), before) << "OUT stays as it was";
    // No .tmp file may remain in the folder after any failure.
    for (const auto& e : std::filesystem::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

}  // namespace
