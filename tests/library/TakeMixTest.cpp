/*
 * Tests the mixing of a recorded take with a music file, both through takemix::MixTakeWithMusic
 * and through the built take-mix tool, against a reference mix worked out in this file. The file
 * cases write their inputs as 44100 Hz stereo WAVs in the case's folder and read the output back
 * as samples past a 44-byte header. Other cases build takes as the recorder leaves them, with
 * placeholder sizes or extra chunks before the data. The rest check that bad input, a full disk or
 * a killed tool leave an existing destination as it was with nothing beside it, and that a header
 * failing on every field raises one message box.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "library/SaveRecording.h"
#include "library/TakeFile.h"
#include "library/TakeMix.h"
#include "platform/fs/Fs.h"
#include "shell/ScriptedUiServices.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestEnv.h"

// Handed to posix_spawn so the tool runs with this process's environment.
extern char** environ;

namespace {

// Skips the first 44 bytes as the header; the min keeps a file shorter than that from reading past
// its end, giving no samples.
std::vector<int16_t> Samples(const std::string& wav) {
  const std::vector<uint8_t> b = fixtures::ReadFile(wav);
  return fixtures::ToSamples(std::vector<uint8_t>(b.begin() + std::min<size_t>(44, b.size()), b.end()));
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  // Little-endian read; the top byte is widened to uint32_t before its shift by 24 so the shift
  // cannot overflow a signed int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The mix of one pair, worked out on its own.
int Expected(int a, int b) {
  // Same signs pull the sum back toward zero by a*b/32768, mixed signs just add, then the sum is
  // truncated toward zero and clamped. For 16384 and 16384: 32768 - 8192 = 24576. For 32767 twice:
  // 65534 - 32766.00003 truncates to 32767. For -32768 twice: -65536 + 32768 = -32768.
  double r = a + b;
  if (a > 0 && b > 0) r -= static_cast<double>(a) * b / 32768.0;
  if (a < 0 && b < 0) r += static_cast<double>(a) * b / 32768.0;
  return static_cast<int>(std::clamp(std::trunc(r), -32768.0, 32767.0));
}

TEST(TakeMix, SamplePairs) {
  // Each row is take sample, music sample, expected mix: both rails, opposite rails (which just
  // add to -1), half scale of each sign, a mixed-sign pair, and zeros.
  const int pairs[][3] = {{32767, 32767, 32767}, {-32768, -32768, -32768}, {32767, -32768, -1},
                          {-32768, 32767, -1},   {16384, 16384, 24576},    {-16384, -16384, -24576},
                          {1000, -250, 750},      {0, -32768, -32768},      {0, 0, 0}};
  for (const auto& p : pairs) {
    // The reference is held to the same table, so the file cases below can rely on it.
    EXPECT_EQ(takefile::MixSample(static_cast<int16_t>(p[0]), static_cast<int16_t>(p[1])), p[2]) << p[0] << " " << p[1];
    EXPECT_EQ(Expected(p[0], p[1]), p[2]);
  }
}

class MixFiles : public ::testing::Test {
 protected:
  // Writes the samples as a 44100 Hz stereo WAV under the case's folder; a failed write fails the
  // test but the path is still returned.
  std::string Wav(const std::string& name, const std::vector<int16_t>& s) {
    const std::string path = testenv::CaseDir() + name;
    EXPECT_TRUE(fixtures::WriteWav(path, s, 44100, 2));
    return path;
  }
  // Every mix in a case writes here, so each check reads the latest output.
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
    // A negative adjust drops the take's first shift samples: adjust -10 drops 17640 of them, so
    // the voice starts that much earlier.
    std::vector<int16_t> voice(take.begin() + (adjust < 0 ? static_cast<long>(shift) : 0), take.end());
    size_t at = 0;
    // A positive adjust plays the music alone first: adjust 3 gives 5292 music-only samples, then
    // voice[0] meets music[5292].
    if (adjust > 0) expected.assign(music.begin(), music.begin() + static_cast<long>(shift)), at = shift;
    // Mixed where both have samples, then the longer one alone.
    const size_t rest = music.size() - at;
    // Runs to the longer of the music left after the offset and the voice, mixing only where both
    // still have samples.
    for (size_t i = 0; i < std::max(rest, voice.size()); ++i) {
      if (i < rest && i < voice.size()) expected.push_back(static_cast<int16_t>(Expected(voice[i], music[at + i])));
      else expected.push_back(i < rest ? music[at + i] : voice[i]);
    }
    // Compared whole, so an offset wrong by a single sample fails.
    EXPECT_EQ(Samples(out_), expected);
    const std::vector<uint8_t> bytes = fixtures::ReadFile(out_);
    // Both sizes must be patched to the final length: the data size at byte 40, and the RIFF size
    // at byte 4, which counts everything after its own 8 bytes.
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
  // The error of each failure must contain the path that failed: the music, then the take, then a
  // destination in a folder that does not exist.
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
  // The tool with --adjust -10 must write byte for byte what the library call with the same
  // arguments writes.
  ASSERT_EQ(testenv::Run({tool, t, m, out_, "--adjust", "-10"}), 0);
  ASSERT_TRUE(takemix::MixTakeWithMusic(t, m, testenv::CaseDir() + "direct.wav", -10).ok);
  EXPECT_EQ(fixtures::ReadFile(out_), fixtures::ReadFile(testenv::CaseDir() + "direct.wav"));

  const std::string mono = testenv::CaseDir() + "mono.wav";
  // 22050 Hz mono, refused below with a message naming the expected format.
  ASSERT_TRUE(fixtures::WriteWav(mono, fixtures::Tone(0.2, 22050, 1, {440}), 22050, 1));
  std::string err;
  EXPECT_NE(testenv::Run({tool, mono, m, out_}, nullptr, 20000, &err), 0);
  EXPECT_NE(err.find("not 44100 Hz 16-bit stereo"), std::string::npos) << err;
  EXPECT_NE(testenv::Run({tool, t, testenv::CaseDir() + "none.wav", out_}, nullptr, 20000, &err), 0);
  EXPECT_NE(err.find("none.wav"), std::string::npos) << err;
  // An adjust of 11 is refused, while -10 was accepted above.
  EXPECT_NE(testenv::Run({tool, t, m, out_, "--adjust", "11"}, nullptr, 20000, &err), 0);
  // A named pipe is refused at once, not waited on for a writer.
  const std::string fifo = testenv::CaseDir() + "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  err.clear();
  // No writer ever opens the pipe, so a tool that waited on it would only end at Run's limit.
  EXPECT_NE(testenv::Run({tool, fifo, m, out_}, nullptr, 10000, &err), 0);
  EXPECT_NE(err.find("pipe.wav is not a WAV file"), std::string::npos) << err;
}

// A take as the recorder writes it, its sizes still the placeholders unless `patched`, with
// `extra` (whole chunks) between the format and the data.
std::string TakeFileWith(const std::string& name, const std::vector<int16_t>& samples, bool patched,
                         const std::string& extra = {}) {
  // The header's first 36 bytes end after the format chunk; extra goes between them and the rest
  // of the header, whose last four bytes are the data size.
  const auto header = takefile::HeaderBytes();
  std::string bytes(header.begin(), header.begin() + 36);
  bytes += extra;
  bytes.append(header.begin() + 36, header.end());
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  if (patched)
    for (int i = 0; i < 4; ++i) {
      // The RIFF size counts everything after its 8-byte head, extra included: with a 44-byte
      // header, 14 bytes of extra and 1000 data bytes it is 58 - 8 + 1000 = 1050. The data size
      // goes into the last four bytes written so far.
      bytes[4 + i] = static_cast<char>((bytes.size() - 8 + data) >> (8 * i));
      bytes[bytes.size() - 4 + i] = static_cast<char>(data >> (8 * i));
    }
  bytes.append(reinterpret_cast<const char*>(samples.data()), data);
  const std::string path = testenv::CaseDir() + name;
  EXPECT_TRUE(platform::fs::WriteFileAtomically(path, bytes, 0644));
  return path;
}

TEST_F(MixFiles, TheTakeIsReadFromItsDataToTheEndOfTheFile) {
  const std::vector<int16_t> music = fixtures::Ramp(44100);
  const std::string m = Wav("music.wav", music);
  struct Case {
    const char* name;
    double seconds;
    bool patched;
    std::string extra;
  };
  // The LIST chunk is 4 + 4 + 6 = 14 bytes; the junk chunk declares 3 bytes and carries the pad
  // byte that RIFF adds after an odd-sized chunk, 12 in all.
  const Case cases[] = {
      // Longer than the placeholders' 30 seconds: all of it is mixed all the same.
      {"unpatched.wav", 31.0, false, {}},
      {"short-unpatched.wav", 0.7, false, {}},
      // A chunk before the data is not taken for sound.
      {"listed.wav", 0.7, true, std::string("LIST\x06\0\0\0INFOab", 14)},
      {"odd.wav", 0.7, false, std::string("junk\x03\0\0\0xyz\0", 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> take = fixtures::Tone(c.seconds, 44100, 2, {440}, 20000);
    ASSERT_TRUE(takemix::MixTakeWithMusic(TakeFileWith(c.name, take, c.patched, c.extra), m, out_, 0).ok);
    const std::vector<int16_t> mixed = Samples(out_);
    // The output lasts as long as the longer input.
    ASSERT_EQ(mixed.size(), std::max(take.size(), music.size()));
    // Checks the first two samples, the last one where both inputs overlap, and the very last one,
    // where only the longer input is left.
    for (size_t i : {size_t{0}, size_t{1}, std::min(take.size(), music.size()) - 1, mixed.size() - 1}) {
      const int expected = i < take.size() && i < music.size() ? Expected(take[i], music[i])
                           : i < take.size()                   ? take[i]
                                                               : music[i];
      EXPECT_EQ(mixed[i], expected) << "sample " << i;
    }
  }
}

TEST_F(MixFiles, AFileThatIsNoCdWavIsRefusedByName) {
  const std::string m = Wav("music.wav", fixtures::Ramp(4410));
  const std::string mono = testenv::CaseDir() + "mono.wav";
  ASSERT_TRUE(fixtures::WriteWav(mono, fixtures::Tone(0.2, 22050, 1, {440}), 22050, 1));
  const std::string text = testenv::CaseDir() + "text.wav";
  // 200 bytes of text with no RIFF header at all.
  ASSERT_TRUE(platform::fs::WriteFileAtomically(text, std::string(200, 'x'), 0644));
  for (const std::string& bad : {mono, text}) {
    for (bool takeIsBad : {true, false}) {
      SCOPED_TRACE(bad + (takeIsBad ? " as the take" : " as the music"));
      // The destination holds "kept" before each call and must hold exactly those four bytes after
      // the refusal.
      ASSERT_TRUE(platform::fs::WriteFileAtomically(out_, "kept", 0644));
      const takemix::Result r =
          takeIsBad ? takemix::MixTakeWithMusic(bad, m, out_, 0) : takemix::MixTakeWithMusic(m, bad, out_, 0);
      EXPECT_FALSE(r.ok);
      EXPECT_NE(r.error.find(bad), std::string::npos) << r.error;
      EXPECT_EQ(fixtures::ReadFile(out_), std::vector<uint8_t>({'k', 'e', 'p', 't'}));
    }
  }
}

// How many lines of a tool's standard error are its own messages.
size_t ToolMessages(const std::string& err) {
  size_t n = 0;
  // Counts each occurrence of the tool's prefix, searching on from one past each hit.
  for (size_t at = err.find("take-mix:"); at != std::string::npos; at = err.find("take-mix:", at + 1)) ++n;
  return n;
}

// A full disk: the song that had the chosen name stays as it was, nothing else is left beside
// it, and the user is told once, naming the full disk and the folder.
TEST_F(MixFiles, AFullDiskKeepsTheSongThatHadTheNameAndSaysSoOnce) {
  // Skipped, with the reason the disk gives, where the small disk cannot be mounted.
  testenv::SmallDisk disk(testenv::CaseDir() + "small", 1 << 20);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string t = Wav("take.wav", fixtures::Tone(3.0, 44100, 2, {440}, 20000));
  const std::string m = Wav("music.wav", fixtures::Tone(3.0, 44100, 2, {300}, 20000));
  const std::string dest = disk.Folder() + "Band - Take.wav";
  ASSERT_TRUE(fixtures::WriteWav(dest, fixtures::Tone(0.2, 44100, 2, {880}), 44100, 2));
  const std::vector<uint8_t> before = fixtures::ReadFile(dest);
  ASSERT_TRUE(disk.Fill(128 * 1024));
  // Run after each of the three failed saves: the song's bytes are as before, and the folder holds
  // only the filler and the song, so no partial output is left.
  auto unchanged = [&] {
    EXPECT_TRUE(fixtures::ReadFile(dest) == before) << "the song that had the name is gone";
    std::vector<std::string> names = platform::fs::ListFolder(disk.Folder());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".filler", "Band - Take.wav"})) << "a part is left beside it";
  };

  const takemix::Result r = takemix::MixTakeWithMusic(t, m, dest, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("is full"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find(disk.Folder()), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("kept as it was"), std::string::npos) << r.error;
  unchanged();

  std::string err;
  // The tool must exit with 1 and print its prefix exactly once.
  EXPECT_EQ(testenv::Run({testenv::BuiltProgram("tools/take-mix"), t, m, dest}, nullptr, 60000, &err), 1);
  EXPECT_EQ(ToolMessages(err), 1u) << err;
  EXPECT_NE(err.find("is full"), std::string::npos) << err;
  unchanged();

  // Save As of a take made alone copies it, as whole as the mix.
  const saverecording::Outcome copy = saverecording::SaveTake(false, t, m, dest, 0);
  EXPECT_FALSE(copy.ok);
  // rfind with position 0 tests that the message begins with this sentence.
  EXPECT_EQ(copy.error.rfind("Couldn't save \"" + t + "\" to \"" + dest + "\".", 0), 0u) << copy.error;
  EXPECT_NE(copy.error.find("is full"), std::string::npos) << copy.error;
  unchanged();

  // With room again, the same save replaces the song.
  disk.Empty();
  ASSERT_TRUE(takemix::MixTakeWithMusic(t, m, dest, 0).ok);
  // Take and music last equally long here, so the song that replaced the old one is the size of
  // the music file.
  EXPECT_EQ(fixtures::ReadFile(dest).size(), fixtures::ReadFile(m).size());
}

// A header that cannot be written is said once, not once for each of its thirteen fields.
TEST(TakeFile, AHeaderOnAFullDiskIsOneMessage) {
  // Every write to /dev/full fails with ENOSPC, so the very first field fails.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  ScriptedUiServices ui;
  // The scripted services record message boxes; they are unset again before the boxes are read.
  SetUiServices(&ui);
  EXPECT_FALSE(takefile::WriteHeader(fd, "pTempAudioFile"));
  SetUiServices(nullptr);
  ::close(fd);
  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::string("Failed writing chunkID to pTempAudioFile: ") + std::strerror(ENOSPC));
  // HeaderFieldAt maps a byte offset to the field holding it: offset 4 starts chunkSize and 43 is
  // the last byte of subChunk2Size.
  EXPECT_STREQ(takefile::HeaderFieldAt(4), "chunkSize");
  EXPECT_STREQ(takefile::HeaderFieldAt(43), "subChunk2Size");
}

// A mix killed while it writes leaves the song that had the name, and nothing beside it.
TEST_F(MixFiles, AKilledMixLeavesTheSongThatHadTheName) {
  // Two-minute inputs, so the write lasts long enough to be caught while it is under way.
  const std::string t = Wav("take.wav", fixtures::Tone(120.0, 44100, 2, {440}, 20000));
  const std::string m = Wav("music.wav", fixtures::Ramp(44100 * 120));
  const std::string folder = testenv::CaseDir() + "Recorded/";
  ASSERT_TRUE(platform::fs::CreateFolders(folder));
  const std::string dest = folder + "Band - Take.wav";
  ASSERT_TRUE(fixtures::WriteWav(dest, fixtures::Tone(0.2, 44100, 2, {880}), 44100, 2));
  const std::vector<uint8_t> before = fixtures::ReadFile(dest);
  std::string tool = testenv::BuiltProgram("tools/take-mix");
  std::vector<char*> argv = {tool.data(), const_cast<char*>(t.c_str()), const_cast<char*>(m.c_str()),
                             const_cast<char*>(dest.c_str()), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // Killed once it has a file open in the destination's folder, so it is writing the mix.
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  // Polls the tool's open descriptors for one whose target lies in the destination's folder.
  const bool writing = testenv::WaitUntil(
      [&] {
        for (const std::string& fd : platform::fs::ListFolder(fds)) {
          std::error_code ec;
          const std::string target = std::filesystem::read_symlink(fds + fd, ec).string();
          if (!ec && target.rfind(folder, 0) == 0) return true;
        }
        return false;
      },
      20000, 1);
  // Killed and reaped before the asserts, so a failing assert cannot leave the tool running.
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(writing) << "the tool never began to write";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the tool ended before it could be killed";
  EXPECT_TRUE(fixtures::ReadFile(dest) == before) << "the song that had the name is gone";
  // The folder must list only the song: a kill during the write leaves no partial file beside it.
  EXPECT_EQ(platform::fs::ListFolder(folder), std::vector<std::string>{"Band - Take.wav"});
}

}  // namespace
