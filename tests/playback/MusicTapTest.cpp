/*
 * Tests MusicTap, which writes appended PCM to a WAV file. Start writes a 44-byte header that
 * claims a provisional length, Append adds raw bytes, and Finish rewrites the two size fields to
 * the real length. Header write failures are provoked in a forked child under a file-size limit,
 * and the child sends back Start's text through a pipe. BeginSession and EndSession make
 * successive taps share one file, with silence between songs.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "playback/audio/MusicTap.h"
#include "tests/support/TestEnv.h"

namespace {

// Returns an empty vector when the file cannot be opened.
std::vector<uint8_t> Slurp(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

// memcpy uses the host's byte order, which matches WAV's little-endian fields on a little-endian
// host.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST(MusicTap, HoldsWhatWasAppendedWithItsRealSize) {
  const std::string path = testenv::CaseDir() + "music.wav";
  MusicTap tap;
  ASSERT_EQ(tap.Start(path), "");
  // Until the end the header claims 30 s, so a copy cut short still reads as a WAV file.
  auto early = Slurp(path);
  ASSERT_EQ(early.size(), 44u);
  // Offset 40 is the data chunk size and offset 4 is the RIFF size, which is the data size plus
  // 36. Four bytes make one 16-bit stereo frame.
  EXPECT_EQ(U32(early, 40), MusicTap::kProvisionalFrames * 4);
  EXPECT_EQ(U32(early, 4), MusicTap::kProvisionalFrames * 4 + 36);
  std::vector<uint8_t> pcm(4 * 1000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7);
  // The length argument counts bytes: 1000 + 3000 + 0 gives the 4000 data bytes checked below,
  // which soxi reads as 1000 frames.
  tap.Append(pcm.data(), 1000);
  tap.Append(pcm.data() + 1000, 3000);
  tap.Append(pcm.data(), 0);
  EXPECT_TRUE(tap.Finish());
  EXPECT_FALSE(tap.IsOpen());
  const auto bytes = Slurp(path);
  ASSERT_EQ(bytes.size(), 44u + 4000u);
  EXPECT_EQ(U32(bytes, 40), 4000u);
  EXPECT_EQ(U32(bytes, 4), 4036u);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), bytes.begin() + 44));
  if (testenv::HaveProgram("soxi")) {
    std::string out;
    ASSERT_EQ(testenv::Run({"soxi", "-s", path}, &out), 0);
    EXPECT_EQ(std::stoul(out), 1000u) << "sox reads 1000 frames";
  }
  EXPECT_TRUE(tap.Finish()) << "a second finish has nothing to do";
}

// Starts a tap in a child process whose files may not grow beyond `limit` bytes; what Start said.
std::string StartUnderLimit(const std::string& path, rlim_t limit) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit l{limit, limit};
    setrlimit(RLIMIT_FSIZE, &l);
    MusicTap tap;
    const std::string said = tap.Start(path);
    [[maybe_unused]] const ssize_t n = write(fds[1], said.data(), said.size());
    _exit(0);
  }
  close(fds[1]);
  std::string said;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) said.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return said;
}

TEST(MusicTap, AHeaderThatCannotBeWrittenNamesTheField) {
  const std::string path = testenv::CaseDir() + "music.wav";
  struct Case {
    rlim_t limit;
    const char* said;
  };
  // Standard WAV offsets set each limit. With 0, the chunkID at 0 fails. With 28, the byteRate at
  // 28 to 31 is the first field that cannot be written. With 41, the subChunk2Size at 40 to 43 is
  // cut off. With 44, the whole header fits.
  for (const Case& c : {Case{0, "Failed writing chunkID to pCopyBufFile"},
                        Case{28, "Failed writing byteRate to pCopyBufFile"},
                        Case{41, "Failed writing subChunk2Size to pCopyBufFile"},
                        Case{44, ""}}) {
    EXPECT_EQ(StartUnderLimit(path, c.limit), c.said) << "limit " << c.limit;
  }
  MusicTap tap;
  EXPECT_EQ(tap.Start(testenv::CaseDir() + "no/such/folder/music.wav"), "Failed opening pCopyBufFile");
  EXPECT_FALSE(tap.IsOpen());
}

// A take over two songs: the second song's music follows the first in the same file, after
// silence for the time between them.
TEST(MusicTap, ASessionKeepsEverySongAtItsTime) {
  using Clock = std::chrono::steady_clock;
  const std::string path = testenv::CaseDir() + "music.wav";
  // Inside the session, the second Start appends to the same file instead of replacing it, padding
  // with zeros up to the time it is called.
  MusicTap::BeginSession();
  const std::vector<uint8_t> first(4000, 0x11), second(8000, 0x22);
  const auto begun = Clock::now();
  {
    MusicTap tap;
    ASSERT_EQ(tap.Start(path), "");
    tap.Append(first.data(), static_cast<uint32_t>(first.size()));
    ASSERT_TRUE(tap.Finish());
  }
  // The next song starts a while later.
  while (Clock::now() - begun < std::chrono::milliseconds(120)) std::this_thread::yield();
  const auto before = Clock::now();
  MusicTap tap;
  ASSERT_EQ(tap.Start(path), "");
  const auto after = Clock::now();
  tap.Append(second.data(), static_cast<uint32_t>(second.size()));
  ASSERT_TRUE(tap.Finish());
  MusicTap::EndSession();

  const std::vector<uint8_t> b = Slurp(path);
  ASSERT_GT(b.size(), 44u + first.size() + second.size());
  // Finish rewrites the data size to cover both songs and the silence.
  EXPECT_EQ(U32(b, 40), b.size() - 44);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), b.begin() + 44));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), b.end() - static_cast<long>(second.size())));
  // Silence from the end of the first song's data up to the second song's start time.
  auto bytesAt = [&](Clock::time_point t) {
    // Milliseconds times 441/10 gives frames at 44100 Hz, and times 4 gives bytes. For 120 ms,
    // that is 5292 frames, or 21168 bytes. Multiplying before dividing keeps the tenth.
    return static_cast<size_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t - begun).count()) * 441 / 10 * 4;
  };
  const size_t gapEnd = b.size() - second.size() - 44;
  // 4 ms of slack, 4 * 441 / 10 * 4 = 704 bytes, allows for timer rounding before Start.
  EXPECT_GE(gapEnd + 4 * 441 / 10 * 4, bytesAt(before));
  // The gap may exceed the time taken at Start's return by at most one frame.
  EXPECT_LE(gapEnd, bytesAt(after) + 4);
  EXPECT_TRUE(std::all_of(b.begin() + 44 + static_cast<long>(first.size()), b.end() - static_cast<long>(second.size()),
                          [](uint8_t x) { return x == 0; }));
  // Out of the session a tap starts its own file again.
  MusicTap alone;
  ASSERT_EQ(alone.Start(path), "");
  alone.Append(second.data(), static_cast<uint32_t>(second.size()));
  ASSERT_TRUE(alone.Finish());
  // After EndSession, Start replaces the file: only the header and the second song remain.
  EXPECT_EQ(Slurp(path).size(), 44 + second.size());
}

}  // namespace
