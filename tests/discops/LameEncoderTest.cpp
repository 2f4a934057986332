// The encoder binding over a stand-in library, and over the system's LAME for what only it shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "discops/import/LameEncoder.h"
#include "platform/dll/Dll.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

// Appends x lowest byte first, the order RIFF fields are stored in.
void Le32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Le16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
// Writes a chunk as four-byte id, little-endian body size and body; an odd body gets a zero pad
// byte unless pad is false, and the size field never counts that pad.
void Chunk(std::vector<uint8_t>& v, const char* id, const std::vector<uint8_t>& body, bool pad = true) {
  v.insert(v.end(), id, id + 4);
  Le32(v, static_cast<uint32_t>(body.size()));
  v.insert(v.end(), body.begin(), body.end());
  if (pad && (body.size() & 1)) v.push_back(0);
}
// A RIFF/WAVE file; extra chunks go before "data". dataSize overrides the data chunk's size.
std::vector<uint8_t> Wave(int rate, int channels, int bits, const std::vector<uint8_t>& data,
                          const std::vector<std::pair<std::string, std::vector<uint8_t>>>& extra = {},
                          int64_t dataSize = -1) {
  // PCM tag 1, then channels, rate, byte rate and block align derived from the arguments: 44100 Hz
  // stereo 16-bit gives 176400 bytes a second and 4-byte blocks.
  std::vector<uint8_t> fmt;
  Le16(fmt, 1);
  Le16(fmt, static_cast<uint16_t>(channels));
  Le32(fmt, static_cast<uint32_t>(rate));
  Le32(fmt, static_cast<uint32_t>(rate * channels * bits / 8));
  Le16(fmt, static_cast<uint16_t>(channels * bits / 8));
  Le16(fmt, static_cast<uint16_t>(bits));
  std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
  Chunk(body, "fmt ", fmt);
  for (const auto& [id, b] : extra) Chunk(body, id.c_str(), b);
  // The data chunk is written by hand rather than through Chunk, so its size field may differ from
  // the bytes that follow and odd data gets no pad.
  body.insert(body.end(), {'d', 'a', 't', 'a'});
  Le32(body, static_cast<uint32_t>(dataSize < 0 ? static_cast<int64_t>(data.size()) : dataSize));
  body.insert(body.end(), data.begin(), data.end());
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  // The RIFF size counts everything after its own field, from WAVE on.
  Le32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::vector<uint8_t> Pattern(size_t n, int seed) {
  std::vector<uint8_t> v(n);
  // The bytes depend on the seed, and the i / 977 term shifts the 31-step cycle so the sequence
  // does not simply repeat every 256 bytes.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + static_cast<size_t>(seed) + i / 977);
  return v;
}

class FakeLameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.Load(testenv::BuiltProgram("tests/discops/libfake_lame.so"))) << lib_.Error();
    ASSERT_TRUE(BindLameFunctions(lib_));
    lib_.Function<void (*)()>("fake_lame_clear")();
  }
  void TearDown() override { UnbindLameFunctions(); }
  std::string Log() { return lib_.Function<const char* (*)()>("fake_lame_log")(); }
  std::string Path(const std::string& n) { return testenv::CaseDir() + n; }
  // Encodes in.wav to out.mp3 at 128 kbit/s with tags T and A; the callback records each percent
  // and, when stopAt50 is set, returns false from 50 on to stop the encoder.
  bool Encode(const std::vector<uint8_t>& input, std::vector<int>* percents = nullptr, bool stopAt50 = false) {
    EXPECT_TRUE(songfix::WriteBytes(Path("in.wav"), input));
    return EncodeWavToMp3(Path("in.wav").c_str(), Path("out.mp3").c_str(), 128,
                          [&](int p) {
                            if (percents) percents->push_back(p);
                            return !(stopAt50 && p >= 50);
                          },
                          "T", "A");
  }
  std::vector<uint8_t> Out() { return fixtures::ReadFile(Path("out.mp3")); }
  platform::Dll lib_;
};

TEST_F(FakeLameTest, EncodesFromTheFirstDataByteWithoutTheOptionalNames) {
  // An odd-sized chunk (padded) and a LIST chunk lie before the data.
  const auto pcm = Pattern(88200 * 2 + 400, 1);
  ASSERT_TRUE(Encode(Wave(44100, 2, 16, pcm, {{"odd ", {1, 2, 3}}, {"LIST", Pattern(26, 2)}})));
  // The data is 176800 bytes, 44200 stereo frames: two blocks of 22050 frames, then 100, and the
  // output matches the input only if reading began at the data chunk's first byte.
  EXPECT_EQ(Out(), pcm);
  EXPECT_EQ(Log(), "init\nrate 44100\nchannels 2\nparams\nencode 22050\nencode 22050\nencode 100\nflush\nclose\n");
}

TEST_F(FakeLameTest, WidensEightBitMonoAndReadsHalfSecondBlocks) {
  const auto pcm = Pattern(22050 + 50, 3);
  ASSERT_TRUE(Encode(Wave(22050, 1, 8, pcm)));
  // Each unsigned byte b becomes the signed 16-bit sample b*256 - 0x8000 (128 gives 0, 0 gives
  // -32768), written twice; the 22100 bytes go as 22050 samples, then 50.
  std::vector<uint8_t> want;
  for (uint8_t b : pcm) {
    const auto s = static_cast<int16_t>(b * 256 - 0x8000);
    for (int k = 0; k < 2; ++k) Le16(want, static_cast<uint16_t>(s));
  }
  EXPECT_EQ(Out(), want);
  EXPECT_EQ(Log(), "init\nrate 22050\nchannels 1\nparams\nencode 22050\nencode 50\nflush\nclose\n");
}

TEST_F(FakeLameTest, HeaderlessPcmIsCdAudio) {
  const auto pcm = Pattern(176400, 4);
  ASSERT_TRUE(songfix::WriteBytes(Path("in.raw"), pcm));
  // A file without a RIFF header is taken whole as 44100 Hz stereo data; null callback and tags
  // are accepted.
  ASSERT_TRUE(EncodeWavToMp3(Path("in.raw").c_str(), Path("out.mp3").c_str(), 128, nullptr, nullptr, nullptr));
  EXPECT_EQ(Out(), pcm);
  EXPECT_NE(Log().find("rate 44100\nchannels 2\n"), std::string::npos);
}

TEST_F(FakeLameTest, RefusesWhatItCannotEncodeAndClosesTheEncoderEveryTime) {
  // 24 bits: refused, an empty MP3 file left.
  EXPECT_FALSE(Encode(Wave(44100, 2, 24, Pattern(600, 5))));
  EXPECT_TRUE(Out().empty());
  // The 24-bit input is refused before rate or channels are set, yet the encoder is still closed.
  EXPECT_EQ(Log(), "init\nclose\n");
  lib_.Function<void (*)()>("fake_lame_clear")();
  // A data chunk that claims more than the file holds ends early: a failure.
  EXPECT_FALSE(Encode(Wave(44100, 2, 16, Pattern(4000, 6), {}, 100000)));
  EXPECT_NE(Log().find("close"), std::string::npos);
  lib_.Function<void (*)()>("fake_lame_clear")();
  // No data chunk at all.
  std::vector<uint8_t> noData = Wave(44100, 2, 16, {});
  // Cutting the last 8 bytes drops the empty data chunk's id and size, leaving no data chunk.
  noData.resize(noData.size() - 8);
  EXPECT_FALSE(Encode(noData));
  EXPECT_EQ(Log(), "init\nclose\n");
}

TEST_F(FakeLameTest, ReportsProgressAndStopsWhenTold) {
  std::vector<int> percents;
  ASSERT_TRUE(Encode(Wave(44100, 2, 16, Pattern(40, 7)), &percents));
  EXPECT_EQ(percents, std::vector<int>{100});  // under 100 bytes: done at once
  percents.clear();
  // 352800 bytes are four blocks of 88200, so progress comes at each quarter.
  ASSERT_TRUE(Encode(Wave(44100, 2, 16, Pattern(88200 * 4, 8)), &percents));
  EXPECT_EQ(percents, (std::vector<int>{25, 50, 75, 100}));
  percents.clear();
  // The callback returns false at 50, so encoding stops after the second block, reports failure
  // and still closes the encoder.
  EXPECT_FALSE(Encode(Wave(44100, 2, 16, Pattern(88200 * 4, 8)), &percents, true));
  EXPECT_EQ(percents, (std::vector<int>{25, 50}));
  EXPECT_NE(Log().find("close"), std::string::npos);
}

TEST(LameBinding, ALibraryWithoutLameCloseIsNotBound) {
  platform::Dll lib;
  ASSERT_TRUE(lib.Load(testenv::BuiltProgram("tests/discops/libfake_lame_noclose.so"))) << lib.Error();
  // Binding fails when lame_close is missing, nothing stays bound, and encoding then fails at
  // once.
  EXPECT_FALSE(BindLameFunctions(lib));
  EXPECT_FALSE(LameBound());
  EXPECT_FALSE(EncodeWavToMp3("/nonexistent", "/nonexistent.mp3", 128, nullptr, nullptr, nullptr));
  UnbindLameFunctions();
}

TEST(LameBinding, TagsAreLatin1) {
  // UTF-8 é becomes the Latin-1 byte E9, the euro sign has no Latin-1 byte and becomes ?, and a
  // byte that is not valid UTF-8 passes through unchanged.
  EXPECT_EQ(ToLatin1("Caf\xc3\xa9 \xe2\x82\xac"), "Caf\xe9 ?");
  EXPECT_EQ(ToLatin1("plain"), "plain");
  EXPECT_EQ(ToLatin1("already \xe9"), "already \xe9");
}

// The system's encoder: a low bit rate still gives 44100 Hz frames, and the tags are Latin-1.
TEST(SystemLame, LowBitRatesStayAt44100HzWithLatin1Tags) {
  ASSERT_TRUE(LoadLameLibrary());
  const std::string dir = testenv::CaseDir();
  ASSERT_TRUE(fixtures::WriteWav(dir + "tone.wav", fixtures::Tone(1.0, 44100, 2, {440}), 44100, 2));
  ASSERT_TRUE(EncodeWavToMp3((dir + "tone.wav").c_str(), (dir + "tone.mp3").c_str(), 32, nullptr,
                             "Caf\xc3\xa9", "Beyonc\xc3\xa9"));
  const auto mp3 = fixtures::ReadFile(dir + "tone.mp3");
  size_t at = 0;
  if (mp3.size() > 10 && std::memcmp(mp3.data(), "ID3", 3) == 0)
    at = 10 + (static_cast<size_t>(mp3[6]) << 21 | static_cast<size_t>(mp3[7]) << 14 | mp3[8] << 7 | mp3[9]);
  ASSERT_GT(mp3.size(), at + 4);
  // In an MPEG audio frame header, the second byte holds sync, version and layer bits, and in the
  // third byte bits 2-3 are the sample rate index and the top four bits the bit rate index.
  EXPECT_EQ(mp3[at], 0xFF);
  EXPECT_EQ(mp3[at + 1] & 0xFE, 0xFA) << "an MPEG-1 layer III frame";
  EXPECT_EQ((mp3[at + 2] >> 2) & 3, 0) << "44100 Hz";
  EXPECT_EQ(mp3[at + 2] >> 4, 1) << "32 kbit/s";
  const std::string bytes(mp3.begin(), mp3.end());
  EXPECT_NE(bytes.find("Caf\xe9"), std::string::npos);
  EXPECT_NE(bytes.find("Beyonc\xe9"), std::string::npos);
  const auto decoded = fixtures::FfmpegDecode(dir + "tone.mp3");
  // The 32 kbit/s file can decode longer than the tone, so only a lower bound is checked here.
  EXPECT_GE(decoded.size(), 44100u * 2);
  // At 128 kbit/s the first frame carries the encoder's delay and padding (a 32 kbit/s frame
  // is too small for it): the song decodes to its own length.
  ASSERT_TRUE(EncodeWavToMp3((dir + "tone.wav").c_str(), (dir + "tone128.mp3").c_str(), 128, nullptr, "T", "A"));
  EXPECT_EQ(fixtures::FfmpegDecode(dir + "tone128.mp3").size(), 44100u * 2);
  // Unbinding keeps later tests from calling into the system library.
  UnbindLameFunctions();
}

}  // namespace
