/*
 * Tests CRiffWaveReader on WAVE files built from fixture chunks. Files it accepts must report
 * their format and data size and stream back exactly the data bytes. Files it refuses must fail
 * Open with an error text and leave the reader closed. wav::ReadLayout is also called directly on
 * a file descriptor under both acceptance modes. Data, Put and ReadAll build the payload, write it
 * into the case directory and drain the reader, so every expected offset follows from the chunk
 * sizes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <numeric>
#include <string>
#include <vector>

#include "platform/wav/RiffWaveReader.h"
#include "platform/wav/WaveFile.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

namespace wav = platform::wav;
using platform::media::E_FAIL;
using platform::media::S_OK;
using fixtures::pcm::Chunk;
using fixtures::pcm::ExtensibleExtra;
using fixtures::pcm::FmtBody;
using fixtures::pcm::RiffFile;

// Byte i is (i*7+3) mod 256, giving 3, 10, 17 and so on, with a period of 256, so a skipped or
// repeated byte changes the comparison.
std::vector<uint8_t> Data(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

// EXPECT rather than ASSERT keeps going after a failed write and still returns the path, so the
// Open that follows fails and reports it.
std::string Put(const std::vector<uint8_t>& file, const std::string& name = "song.wav") {
  const std::string path = testenv::CaseDir() + name;
  EXPECT_TRUE(fixtures::pcm::WriteBytes(path, file));
  return path;
}

// Calls Read with the same request size until it reports zero bytes, and appends each piece in
// order.
std::vector<uint8_t> ReadAll(CRiffWaveReader& r, uint32_t step) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf(step);
  for (;;) {
    // Starts nonzero so the loop ends only when Read itself writes 0.
    uint32_t got = 12345;
    EXPECT_EQ(r.Read(step, buf.data(), &got), S_OK);
    if (got == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + got);
  }
  return out;
}

// Format tag 1, 2 channels, 44100 Hz, 16 bits: the one layout every accepting case below uses.
const auto kPcm = FmtBody(1, 2, 44100, 16);

// Each case must open and return the data bytes unchanged, whatever the chunk order, padding,
// extra chunks, declared RIFF size or an oversized cbSize.
TEST(RiffWaveReader, ReadsTheDataChunkOfFilesItShouldPlay) {
  const auto data = Data(10000);
  const std::vector<uint8_t> odd = {1, 2, 3, 4, 5};  // odd size: followed by a pad byte
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    // Added to the RIFF header's declared size, so 100000 claims far more than the file holds.
    int64_t riffDelta;
  } cases[] = {
      {"plain 16-byte fmt", {{"fmt ", kPcm}, {"data", data}}, 0},
      {"18-byte fmt with extra-size word", {{"fmt ", FmtBody(1, 2, 44100, 16, true, 0)}, {"data", data}}, 0},
      {"PCM ignores a stray extra size", {{"fmt ", FmtBody(1, 2, 44100, 16, true, 9)}, {"data", data}}, 0},
      {"LIST between fmt and data",
       {{"fmt ", kPcm}, {"LIST", std::vector<uint8_t>(38, 'i')}, {"data", data}}, 0},
      {"odd chunks padded to a word", {{"fmt ", kPcm}, {"junk", odd}, {"bext", {9}}, {"data", data}}, 0},
      {"data before fmt", {{"data", data}, {"fmt ", kPcm}}, 0},
      {"RIFF size beyond the file", {{"fmt ", kPcm}, {"data", data}}, 100000},
      {"extensible PCM",
       {{"fmt ", FmtBody(0xFFFE, 2, 44100, 16, true, 22, ExtensibleExtra(16))}, {"data", data}}, 0},
      {"cbSize beyond its chunk",
       {{"fmt ", FmtBody(0xFFFE, 2, 44100, 16, true, 0xFFFF, ExtensibleExtra(16))},
        {"data", data}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRiffWaveReader r;
    ASSERT_EQ(r.Open(Put(RiffFile("WAVE", c.chunks, c.riffDelta))), S_OK) << r.GetErrorText();
    ASSERT_NE(r.GetFormat(), nullptr);
    EXPECT_EQ(r.GetFormat()->channels, 2);
    EXPECT_EQ(r.GetFormat()->samplesPerSec, 44100u);
    EXPECT_EQ(r.GetDataSize(), data.size());
    // With 10000 bytes and steps of 4096, this reads 4096, 4096, 1808 and then 0.
    EXPECT_TRUE(ReadAll(r, 4096) == data);
  }
}

// cbSize claims 0xFFFF extra bytes, but the fmt chunk holds only 22, so the reported cbSize and
// extra stop at the chunk's end and take no bytes from the data chunk after it.
TEST(RiffWaveReader, ExtraFormatBytesComeOnlyFromTheFormatChunk) {
  auto fmt = FmtBody(0xFFFE, 2, 44100, 16, true, 0xFFFF, ExtensibleExtra(16));
  CRiffWaveReader r;
  ASSERT_EQ(r.Open(Put(RiffFile("WAVE", {{"fmt ", fmt}, {"data", Data(64)}}))), S_OK);
  EXPECT_EQ(r.GetFormat()->cbSize, 22);
  EXPECT_EQ(r.GetFormat()->extra, ExtensibleExtra(16));
}

// From 1000 data bytes, 600 are read, then an oversized request gets the remaining 400. After that
// Read still returns S_OK, with 0 bytes.
TEST(RiffWaveReader, ReadingPastTheEndGivesFewerBytesThenNone) {
  const auto data = Data(1000);
  CRiffWaveReader r;
  ASSERT_EQ(r.Open(Put(fixtures::pcm::PcmWav(data))), S_OK);
  std::vector<uint8_t> buf(30576);
  uint32_t got = 0;
  EXPECT_EQ(r.Read(600, buf.data(), &got), S_OK);
  EXPECT_EQ(got, 600u);
  EXPECT_EQ(r.Read(30576, buf.data(), &got), S_OK);
  EXPECT_EQ(got, 400u);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 400),
            std::vector<uint8_t>(data.begin() + 600, data.end()));
  EXPECT_EQ(r.Read(30576, buf.data(), &got), S_OK);
  EXPECT_EQ(got, 0u);
}

// The data chunk declares 5000000 bytes, but only 1001 follow, and the final pad byte is cut off,
// so the file ends exactly at the last sample. The size is bounded by the file: reads of 300 give
// 300, 300, 300 and 101.
TEST(RiffWaveReader, ATruncatedDataChunkEndsWhereTheFileEnds) {
  const auto data = Data(1001);
  const auto file = RiffFile("WAVE", {{"fmt ", kPcm}, {"data", data, 5000000}});
  const auto cut = std::vector<uint8_t>(file.begin(), file.begin() + (file.size() - 1));  // no pad
  CRiffWaveReader r;
  ASSERT_EQ(r.Open(Put(cut)), S_OK) << r.GetErrorText();
  EXPECT_EQ(r.GetDataSize(), 1001u);
  EXPECT_TRUE(ReadAll(r, 300) == data);
}

// Every case must fail with a text containing its phrase. The two extensible cases expect the text
// to name the one accepted format. After a refusal there is no format, and Read fails.
TEST(RiffWaveReader, RefusesWhatItCannotPlayWithAReason) {
  const auto data = Data(400);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* says;
  } cases[] = {
      {"AVI form", RiffFile("AVI ", {{"fmt ", kPcm}, {"data", data}}), "not a WAV file"},
      {"not RIFF", std::vector<uint8_t>(200, 'x'), "not a WAV file"},
      {"empty", {}, "not a WAV file"},
      {"fmt of 14 bytes", RiffFile("WAVE", {{"fmt ", std::vector<uint8_t>(kPcm.begin(), kPcm.begin() + 14)}, {"data", data}}), "format chunk"},
      {"fmt cut by the end of the file", RiffFile("WAVE", {{"fmt ", std::vector<uint8_t>(kPcm.begin(), kPcm.begin() + 8), 16}}), "format chunk"},
      {"no fmt", RiffFile("WAVE", {{"data", data}}), "no format chunk"},
      {"no data", RiffFile("WAVE", {{"fmt ", kPcm}, {"LIST", {1, 2}}}), "no audio data"},
      {"48000 Hz", RiffFile("WAVE", {{"fmt ", FmtBody(1, 2, 48000, 16)}, {"data", data}}), "48000 Hz"},
      {"22050 Hz", RiffFile("WAVE", {{"fmt ", FmtBody(1, 2, 22050, 16)}, {"data", data}}), "22050 Hz"},
      {"mono", RiffFile("WAVE", {{"fmt ", FmtBody(1, 1, 44100, 16)}, {"data", data}}), "1 channel"},
      {"8-bit", RiffFile("WAVE", {{"fmt ", FmtBody(1, 2, 44100, 8)}, {"data", data}}), "8-bit"},
      {"24-bit", RiffFile("WAVE", {{"fmt ", FmtBody(1, 2, 44100, 24)}, {"data", data}}), "24-bit"},
      {"float", RiffFile("WAVE", {{"fmt ", FmtBody(3, 2, 44100, 16, true, 0)}, {"data", data}}), "format 3"},
      {"ADPCM with extra bytes", RiffFile("WAVE", {{"fmt ", FmtBody(2, 2, 44100, 16, true, 4, {1, 2, 3, 4})}, {"data", data}}), "format 2"},
      {"extensible float", RiffFile("WAVE", {{"fmt ", FmtBody(0xFFFE, 2, 44100, 16, true, 22, ExtensibleExtra(16, false))}, {"data", data}}), "44100 Hz, 16-bit stereo PCM"},
      {"extensible, 20 valid bits", RiffFile("WAVE", {{"fmt ", FmtBody(0xFFFE, 2, 44100, 16, true, 22, ExtensibleExtra(20))}, {"data", data}}), "44100 Hz, 16-bit stereo PCM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRiffWaveReader r;
    EXPECT_EQ(r.Open(Put(c.file)), E_FAIL);
    EXPECT_NE(r.GetErrorText().find(c.says), std::string::npos) << r.GetErrorText();
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.GetFormat(), nullptr);
    // Preset to 7 to prove that a failing Read still writes 0.
    uint32_t got = 7;
    uint8_t buf[16];
    EXPECT_EQ(r.Read(sizeof buf, buf, &got), E_FAIL);
    EXPECT_EQ(got, 0u);
  }
  // Failures at the path level: a missing file, a directory and a FIFO.
  CRiffWaveReader r;
  EXPECT_EQ(r.Open(testenv::CaseDir() + "missing.wav"), E_FAIL);
  EXPECT_NE(r.GetErrorText().find("cannot be opened"), std::string::npos);
  EXPECT_EQ(r.Open(testenv::CaseDir()), E_FAIL) << "a folder";
  const std::string fifo = testenv::CaseDir() + "pipe.wav";
  // Opening a FIFO read-only without O_NONBLOCK blocks until a writer appears, so this case only
  // returns if the reader refuses it without such an open.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(r.Open(fifo), E_FAIL) << "a named pipe, refused without waiting for a writer";
  EXPECT_NE(r.GetErrorText().find("not a readable file"), std::string::npos);
}

// A second Open drops the 100 bytes already read: all 300 bytes of b.wav remain. A failed third
// Open leaves the reader unable to Read, so b.wav is not kept either.
TEST(RiffWaveReader, OpenAgainStartsOverOnTheNewFile) {
  CRiffWaveReader r;
  ASSERT_EQ(r.Open(Put(fixtures::pcm::PcmWav(Data(800)), "a.wav")), S_OK);
  std::vector<uint8_t> buf(100);
  uint32_t got = 0;
  ASSERT_EQ(r.Read(100, buf.data(), &got), S_OK);
  ASSERT_EQ(r.Open(Put(fixtures::pcm::PcmWav(Data(300)), "b.wav")), S_OK);
  EXPECT_EQ(r.GetRemaining(), 300u);
  EXPECT_TRUE(ReadAll(r, 128) == Data(300));
  EXPECT_EQ(r.Open(Put(RiffFile("AVI ", {}), "c.avi")), E_FAIL);
  EXPECT_EQ(r.Read(100, buf.data(), &got), E_FAIL);
}

// The header reader as the encoder and the recorder use it: the layout, and the formats each
// kind of reader takes.
wav::Fault Layout(const std::vector<uint8_t>& file, wav::Accept accept, wav::Layout* out) {
  const std::string path = Put(file, "layout.wav");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  // Passes the number of bytes written as the file size. The descriptor is closed whatever the
  // result.
  const wav::Fault f = wav::ReadLayout(fd, file.size(), accept, out);
  ::close(fd);
  return f;
}

// First case: 12 (RIFF) + 24 (fmt) + 12 (LIST header, 3 bytes, pad) + 8 (data header) gives offset
// 56. Cutting the pad byte from a file that declares 5000000 keeps dataSize at 1001 but reports
// the declared size as written.
TEST(WaveLayout, FindsTheDataAndTellsTheDeclaredSize) {
  const auto data = Data(1001);
  wav::Layout l;
  ASSERT_EQ(Layout(RiffFile("WAVE", {{"fmt ", kPcm}, {"LIST", {1, 2, 3}}, {"data", data}}), wav::Accept::kCdAudio, &l),
            wav::Fault::kNone);
  EXPECT_EQ(l.dataOffset, 12u + 8 + 16 + 8 + 4 + 8);  // the LIST chunk's pad byte counted
  EXPECT_EQ(l.dataSize, 1001u);
  EXPECT_EQ(l.declaredDataSize, 1001u);
  const auto file = RiffFile("WAVE", {{"fmt ", kPcm}, {"data", data, 5000000}});
  ASSERT_EQ(Layout(std::vector<uint8_t>(file.begin(), file.end() - 1), wav::Accept::kCdAudio, &l), wav::Fault::kNone);
  EXPECT_EQ(l.dataSize, 1001u);
  EXPECT_EQ(l.declaredDataSize, 5000000u);
  // The RIFF chunk ends before the file does: what lies behind it is not data.
  ASSERT_EQ(Layout(RiffFile("WAVE", {{"fmt ", kPcm}, {"data", data}}, -502), wav::Accept::kCdAudio, &l),
            wav::Fault::kNone);
  // 1001 data bytes plus 1 pad make 1002; shrinking RIFF by 502 ends it 500 bytes into the data.
  EXPECT_EQ(l.dataSize, 500u);
}

// kCdAudio takes only 16-bit stereo PCM at 44100 Hz here. kPcm8Or16 also takes mono, 8-bit, other
// rates and extensible PCM. Both refuse 24-bit, three channels, 0 Hz, an absurd rate, ADPCM and
// extensible float.
TEST(WaveLayout, EachReaderTakesItsFormats) {
  const auto data = Data(400);
  struct Case {
    const char* name;
    std::vector<uint8_t> fmt;
    wav::Fault cd, pcm;
  } cases[] = {
      {"CD audio", kPcm, wav::Fault::kNone, wav::Fault::kNone},
      {"mono 8-bit 22050 Hz", FmtBody(1, 1, 22050, 8), wav::Fault::kRefusedFormat, wav::Fault::kNone},
      {"stereo 16-bit 48000 Hz", FmtBody(1, 2, 48000, 16), wav::Fault::kRefusedFormat, wav::Fault::kNone},
      {"extensible mono 16-bit", FmtBody(0xFFFE, 1, 32000, 16, true, 22, ExtensibleExtra(16)),
       wav::Fault::kRefusedFormat, wav::Fault::kNone},
      {"24-bit", FmtBody(1, 2, 44100, 24), wav::Fault::kRefusedFormat, wav::Fault::kRefusedFormat},
      {"three channels", FmtBody(1, 3, 44100, 16), wav::Fault::kRefusedFormat, wav::Fault::kRefusedFormat},
      {"0 Hz", FmtBody(1, 2, 0, 16), wav::Fault::kRefusedFormat, wav::Fault::kRefusedFormat},
      {"a rate no song has", FmtBody(1, 2, 0x80000000u, 16), wav::Fault::kRefusedFormat, wav::Fault::kRefusedFormat},
      {"ADPCM", FmtBody(2, 2, 44100, 16, true, 4, {1, 2, 3, 4}), wav::Fault::kRefusedFormat,
       wav::Fault::kRefusedFormat},
      {"extensible float", FmtBody(0xFFFE, 2, 44100, 16, true, 22, ExtensibleExtra(16, false)),
       wav::Fault::kRefusedFormat, wav::Fault::kRefusedFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = RiffFile("WAVE", {{"fmt ", c.fmt}, {"data", data}});
    wav::Layout l;
    EXPECT_EQ(Layout(file, wav::Accept::kCdAudio, &l), c.cd);
    EXPECT_EQ(Layout(file, wav::Accept::kPcm8Or16, &l), c.pcm);
    // haveFormat is set even for a refused format, so the fmt chunk is parsed before the format is
    // judged. It checks only the second call's result.
    EXPECT_TRUE(l.haveFormat);
  }
}

// Skipped without sox. 0.7 s at 44100 Hz is 30870 stereo 16-bit frames of 4 bytes each. The
// headerless raw conversion is the reference the reader must match byte for byte.
TEST(RiffWaveReader, ReadsWhatSoxReads) {
  if (!testenv::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  const std::string dir = testenv::CaseDir();
  // sox writes a LIST chunk for the comment.
  ASSERT_EQ(testenv::Run({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", "--comment",
                          "Melodane test tone", dir + "tone.wav", "synth", "0.7", "sine", "440",
                          "sine", "660"}),
            0);
  ASSERT_EQ(testenv::Run({"sox", dir + "tone.wav", "-t", "raw", dir + "tone.raw"}), 0);
  const auto raw = fixtures::pcm::ReadBytes(dir + "tone.raw");
  ASSERT_EQ(raw.size(), 30870u * 4);
  CRiffWaveReader r;
  ASSERT_EQ(r.Open(dir + "tone.wav"), S_OK) << r.GetErrorText();
  EXPECT_TRUE(ReadAll(r, 30576) == raw);
}

}  // namespace
