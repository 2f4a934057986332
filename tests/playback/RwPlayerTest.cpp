/*
 * Tests for the subcode interpreter. Each test builds a stream of 24-byte packs with the fixture
 * writer, hands it to an MRwPlayer bound to an offscreen renderer, and drives the clock by hand:
 * an attached atomic frame count, a millisecond time source, or a free-running clock. It then
 * checks what reached the renderer or the window. At 147 frames per pack, a clock of 147 * k makes
 * the first k packs due. Threaded tests poll with WaitUntil and always call Stop, or let the
 * player go out of scope, before the buffer dies.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/TestEnv.h"
#include "platform/registry/Registry.h"
#include "platform/sync/Priority.h"
#include "playback/cdg/RwOffscreen.h"
#include "playback/cdg/RwPlayer.h"
#include "playback/cdg/RwRenderer.h"
#include "tests/fixtures/CdgStream.h"

namespace {

using cdgfix::CdgStream;
using cdgfix::Rgb4;
// Twelve tile rows with all six pixel bits set, so a tile drawn with it covers every pixel of its
// 6x12 cell.
const cdgfix::TileRows kFull = {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};

// Pack n flips the first pixel of its own tile, so the screen tells which packs ran and how often.
CdgStream Numbered(int count) {
  // Numbered adds no Empty packs, so the stream holds exactly count packs of 24 bytes. Numbered(4)
  // is 96 bytes.
  CdgStream s;
  // Tiles fill 48 columns per row starting at row 1, column 1. Pack 50 lands at row 2, column 3.
  // Each is drawn in xor mode with colour 1, so running it again flips the pixel back.
  for (int n = 0; n < count; ++n) s.Tile(1 + n / 48, 1 + n % 48, 0, 1, kFull, true);
  return s;
}
// The tile's top-left pixel sits at column * 6, row * 12. For pack 50 that is (18, 24), which
// reads 1 only after an odd number of runs.
bool Ran(const MRwRenderer& r, int n) { return r.GetPixel((1 + n % 48) * 6, (1 + n / 48) * 12) == 1; }

using testenv::WaitUntil;

// Collects the ids of this process's threads by listing /proc/self/task and skipping the dot
// entries.
std::set<int> Threads() {
  std::set<int> ids;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') ids.insert(std::stoi(e->d_name));
    }
    closedir(dir);
  }
  return ids;
}

// Reads the nice value of one thread of this process.
int NiceOf(int tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The thread name in parentheses may itself hold spaces or ')'. Parsing therefore starts two
  // characters after the last ')', where field 3 (the state) begins.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  // Seventeen reads, starting at field 3, stop on field 19.
  for (int i = 0; i <= 16; ++i) fields >> field;  // the 19th field of the line
  return std::stoi(field);
}

// Each test gets a fresh renderer, window and player. The player holds a pointer to r, so r is
// declared first.
class PlayerTest : public ::testing::Test {
 protected:
  // Interprets the whole stream at once on an attached clock.
  int RunAll(const CdgStream& s) {
    // The stream is copied into a member so the buffer given to the player outlives the call.
    bytes = s.Bytes();
    player.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
    player.AttachClock(&frames);
    player.Start(false);
    // The clock jumps to its maximum only after Start, so every pack becomes due in one Poll.
    // Poll's result is the number of packs interpreted.
    frames = 0xFFFFFFFFu;
    return player.Poll();
  }

  // A 300x216 offscreen target, matching the window's size.
  MRwRenderer r{OffscreenDevices()};
  RwOffscreenWindow window{{0, 0, 300, 216}};
  MRwPlayer player{&r};
  // The frame clock that AttachClock reads. Tests store to it from the main thread while the
  // interpreter thread reads it.
  std::atomic<uint32_t> frames{0};
  std::vector<uint8_t> bytes;
  // Milliseconds returned by the time source that SetTimeSource installs.
  int64_t now = 0;
};

TEST_F(PlayerTest, DispatchesEveryInstructionFromItsPackFields) {
  std::array<Rgb4, 8> low, high;
  for (int i = 0; i < 8; ++i) {
    low[i] = {i, 15 - i, (i * 3) & 15};
    high[i] = {15 - i, (i * 5) & 15, i};
  }
  cdgfix::Pack preset = CdgStream::MakePack(1, {});
  // The preset pack carries colour 5 in its data, which the memory colour check reads back.
  preset[0] = 0xC9;  // bits 6 and 7 are not part of the symbol
  preset[1] = 0xC1;
  preset[4] = 0x05;
  CdgStream s;
  s.LoadColours(false, low).LoadColours(true, high).Raw(preset).BorderPreset(9).Transparent(7);
  // Row 2, column 3 puts the tile at x 18, y 24. Set bits take colour 6, clear bits colour 4. Row
  // 0 sets only the leftmost pixel, row 1 only the rightmost, and row 11 all six.
  s.Tile(2, 3, 4, 6, {0x20, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F}, false, 0);
  // The channel-1 xor tile with colour 2 covers the same cell, so every pixel ends up xored with
  // 2.
  s.Tile(2, 3, 1, 2, kFull, true, 1);  // channel 1 draws as well
  cdgfix::Pack otherMode = CdgStream::MakePack(1, {3});
  otherMode[0] = 0x0A;  // mode 1, item 2
  // An instruction with another mode must leave every value checked below unchanged.
  s.Raw(otherMode).Empty();
  RunAll(s);

  const auto table = r.GetColourTable();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(table[i], cdgfix::ColourRef(low[i])) << i;
    EXPECT_EQ(table[8 + i], cdgfix::ColourRef(high[i])) << i;
  }
  EXPECT_EQ(r.GetMemoryColour(), 5);
  EXPECT_EQ(r.GetBorderColour(), 9);
  EXPECT_EQ(r.GetTransparentColour(), 7);
  EXPECT_EQ(r.GetPixel(18, 24), 6 ^ 2) << "row 0 of the tile, leftmost pixel set";
  EXPECT_EQ(r.GetPixel(19, 24), 4 ^ 2);
  EXPECT_EQ(r.GetPixel(23, 25), 6 ^ 2) << "row 1, rightmost pixel set";
  EXPECT_EQ(r.GetPixel(20, 35), 6 ^ 2);
  EXPECT_EQ(r.GetPixel(17, 24), 5) << "outside the tile: the memory colour";
}

TEST_F(PlayerTest, DecodesColourComponentsFromBothSymbols) {
  // red 0b1011, green 0b01|10, blue 0b0111
  EXPECT_EQ(MRwPlayer::DecodeColour(0x2D, 0x27), (11u * 17) | ((6u * 17) << 8) | ((7u * 17) << 16));
  EXPECT_EQ(MRwPlayer::DecodeColour(0xFF, 0xFF), 0xFFFFFFu) << "bits 6 and 7 are ignored";
}

TEST_F(PlayerTest, ChannelTwoTilesAndRowsPastTheScreenDrawNothing) {
  struct Case {
    const char* name;
    int channel, row;
    bool draws, redraws;
  } cases[] = {
      {"channel 2", 2, 4, false, false},
      {"channel 7", 7, 4, false, false},
      {"row symbol 63 is row 31", 0, 63, false, true},
      {"row symbol above 80 is row 18", 0, 100, false, true},
      {"row symbol 69 is row 5", 1, 69, true, false},
  };
  // Each case gets its own renderer and player, so a blank screen proves the case drew nothing.
  for (const Case& c : cases) {
    MRwRenderer fresh(OffscreenDevices());
    fresh.AttachWindow(&window);
    MRwPlayer p(&fresh);
    CdgStream s;
    s.Tile(c.row, 4, 3, 3, kFull, false, c.channel).Empty();
    window.ClearInvalidated();
    p.SetBuffer(s.Bytes().data(), static_cast<uint32_t>(s.Bytes().size()));
    std::atomic<uint32_t> clock{0};
    p.AttachClock(&clock);
    p.Start(false);
    // Ten packs' worth of frames makes both packs due, yet Poll expects 1: the final pack of a
    // buffer is never interpreted.
    clock = 147 * 10;
    EXPECT_EQ(p.Poll(), 1) << c.name;
    // Row 5, column 4 begins at (24, 60).
    EXPECT_EQ(fresh.GetPixel(24, 60), c.draws ? 3 : 0) << c.name;
    const auto memory = fresh.GetScreenMemory();
    EXPECT_EQ(std::count(memory.begin(), memory.end(), 0) == 300 * 216, !c.draws) << c.name;
    // A full redraw shows as the last invalidated rect covering the whole 300x216 window.
    const bool redrew = !window.Invalidated().empty() &&
                        window.Invalidated().back() == RwRect{0, 0, 300, 216};
    EXPECT_EQ(redrew, c.redraws) << c.name;
    if (!c.draws && !c.redraws) {
      EXPECT_TRUE(window.Invalidated().empty()) << c.name;
    }
  }
}

TEST_F(PlayerTest, IdenticalColourLoadsReachTheRendererOnce) {
  std::array<Rgb4, 8> colours;
  for (int i = 0; i < 8; ++i) colours[i] = {i + 1, i, 15 - i};
  CdgStream s;
  s.LoadColours(false, colours).LoadColours(false, colours).LoadColours(true, colours).Empty();
  bytes = s.Bytes();
  player.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  player.AttachClock(&frames);
  player.Start(false);

  // Clock values are multiples of 147, so each Poll makes exactly one more pack due.
  frames = 147 * 1;  // pack 0
  player.Poll();
  EXPECT_EQ(r.GetColourTable()[3], cdgfix::ColourRef(colours[3]));
  // Change the table behind the interpreter's back: a second call would put the colours back.
  const uint32_t other[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  // The renderer's table is overwritten directly so the test can tell whether the player forwards
  // the repeated load.
  r.LoadColours(0, 8, other);
  frames = 147 * 2;  // pack 1: the same eight colours
  player.Poll();
  EXPECT_EQ(r.GetColourTable()[3], 0x40u);
  frames = 147 * 3;  // pack 2: the same colours for 8-15 are compared with the last 8-15 load
  player.Poll();
  // The high-half load is compared only with the last high-half load, so it reaches the renderer
  // even though the low half holds the same colours.
  EXPECT_EQ(r.GetColourTable()[8 + 3], cdgfix::ColourRef(colours[3]));
}

TEST_F(PlayerTest, BufferOfOneBlockInterpretsPacksZeroToTwoOnly) {
  CdgStream s = Numbered(4);
  ASSERT_EQ(s.Bytes().size(), 96u);
  // Four packs in 96 bytes give 3, since the last whole pack is skipped.
  EXPECT_EQ(RunAll(s), 3);
  EXPECT_TRUE(Ran(r, 0) && Ran(r, 1) && Ran(r, 2));
  EXPECT_FALSE(Ran(r, 3));

  MRwPlayer tooShort(&r);
  // One whole pack plus 23 trailing bytes.
  const uint8_t pack[24 + 23] = {9, 6};
  tooShort.SetBuffer(pack, sizeof pack);
  tooShort.AttachClock(&frames);
  frames = 0;
  tooShort.Start(false);
  frames = 147 * 100;
  // The single whole pack is also the last whole pack, so nothing runs at any clock value.
  EXPECT_EQ(tooShort.Poll(), 0) << "the last whole pack is never interpreted";
}

TEST_F(PlayerTest, ReadsNoPackBeyondWhatWasAppended) {
  // The buffer fills while the song plays: a clock ahead of the appended subcode waits for it.
  CdgStream s = Numbered(100);
  bytes = s.Bytes();
  std::vector<uint8_t> buffer(bytes.size(), 0);
  std::atomic<uint64_t> appended{0};
  player.SetBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()));
  player.AttachClock(&frames);
  player.LimitToAppended(&appended);
  player.Start(false);
  // Copies the next packs into the preallocated buffer, then publishes the new byte count with a
  // release store so the data is visible before the count.
  auto append = [&](size_t packs) {
    const size_t at = appended.load();
    std::memcpy(buffer.data() + at, bytes.data() + at, packs * 24);
    appended.store(at + packs * 24, std::memory_order_release);
  };
  append(10);
  frames = 147 * 50;
  // The clock makes 50 packs due, but only the 10 appended ones run. Unlike the end of the buffer,
  // the appended limit does not hold back its final pack.
  EXPECT_EQ(player.Poll(), 10);
  EXPECT_TRUE(Ran(r, 9));
  EXPECT_FALSE(Ran(r, 10));
  EXPECT_EQ(player.Poll(), 0) << "nothing more until more is appended";
  append(30);  // packs 10-39; the clock still says 50
  EXPECT_EQ(player.Poll(), 30) << "the packs that came late are not skipped";
  EXPECT_TRUE(Ran(r, 39));
  append(20);
  // Sixty packs are appended, but the clock still stops at 50, so only packs 40 to 49 run.
  EXPECT_EQ(player.Poll(), 10);
  EXPECT_TRUE(Ran(r, 49));
  EXPECT_FALSE(Ran(r, 50));
  // The last position reports the clock value, not the end of the appended data.
  EXPECT_EQ(player.GetLastPosition(), 147u * 50);
}

TEST_F(PlayerTest, FreeRunningClockMakesPack300DueAfterOneSecond) {
  CdgStream s = Numbered(400);
  bytes = s.Bytes();
  player.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  player.SetTimeSource([this] { return now; });
  // The free-running clock counts from the time source's value at Start, here 5000 ms.
  now = 5000;
  player.Start(false);
  EXPECT_EQ(player.GetLastPosition(), 0u);
  now = 5999;
  // After 999 ms, 44055 frames have passed. That covers 299 packs, since the 300th needs 147 * 300
  // = 44100.
  EXPECT_EQ(player.Poll(), 299);
  EXPECT_FALSE(Ran(r, 299));
  now = 6000;
  EXPECT_EQ(player.Poll(), 1);
  EXPECT_EQ(player.GetLastPosition(), 44100u);
  EXPECT_TRUE(Ran(r, 299));
  EXPECT_FALSE(Ran(r, 300));
  // 4 ms is 176.4 frames, truncated to 176, which takes the clock to 44276. That passes 147 * 301
  // = 44247.
  now = 6000 + 4;  // 4 ms = 176 frames: the next pack is due
  EXPECT_EQ(player.Poll(), 1);
  EXPECT_TRUE(Ran(r, 300));

  now = 5500;  // the clock never runs backwards
  // A time source that goes backwards makes Poll return -1 and leaves the clock at its highest
  // value.
  EXPECT_EQ(player.Poll(), -1);
  EXPECT_EQ(player.ReadClock(), 176400u / 4 + 176u);
}

TEST_F(PlayerTest, StartOnARunningInterpreterKeepsItsClock) {
  CdgStream s = Numbered(400);
  bytes = s.Bytes();
  player.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  player.SetTimeSource([this] { return now; });
  player.Start(false);
  now = 500;
  // The second Start, 500 ms later, does not restart the count. At 1000 ms the clock still
  // measures from the first Start.
  player.Start(false);
  now = 1000;
  EXPECT_EQ(player.ReadClock(), 44100u);
  EXPECT_EQ(player.Poll(), 300);
}

TEST_F(PlayerTest, PositionThatWentBackContinuesFromThere) {
  CdgStream s = Numbered(20);
  bytes = s.Bytes();
  player.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  player.AttachClock(&frames);
  player.Start(false);
  frames = 147 * 10;
  EXPECT_EQ(player.Poll(), 10);
  // An attached clock that moves back runs nothing and moves the position back with it.
  frames = 147 * 5;
  EXPECT_EQ(player.Poll(), 0);
  frames = 147 * 8;
  EXPECT_EQ(player.Poll(), 3);  // packs 5-7 once more: their pixels flip back
  for (int n = 0; n < 10; ++n) EXPECT_EQ(Ran(r, n), n < 5 || n > 7) << n;
}

TEST_F(PlayerTest, ThreadFollowsAnAttachedClock) {
  CdgStream s = Numbered(50);
  bytes = s.Bytes();
  player.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  player.AttachClock(&frames);
  player.Start(true);
  EXPECT_TRUE(player.IsThreadActive());
  // The extra 20 frames do not reach pack 3, which needs 147 * 4.
  frames = 147 * 3 + 20;
  EXPECT_TRUE(WaitUntil([&] { return Ran(r, 2); }));
  EXPECT_TRUE(Ran(r, 0) && Ran(r, 1));
  frames = 147 * 5;
  EXPECT_TRUE(WaitUntil([&] { return Ran(r, 4); }));
  EXPECT_FALSE(Ran(r, 5));
  player.Stop();
  EXPECT_FALSE(player.IsRunning());
  EXPECT_FALSE(player.IsThreadActive());
}

TEST_F(PlayerTest, PacksOfAnotherModeDrawNothingAndKeepTheThreadAlive) {
  CdgStream s;
  for (int i = 0; i < 100; ++i) s.Raw(CdgStream::MakePack(6, {3, 3, 2, 2, 63, 63, 63})).Empty();
  std::vector<uint8_t> data = s.Bytes();
  // The mode byte of every pack, filler included, is rewritten to mode 1, item 2.
  for (size_t i = 0; i < data.size(); i += 24) data[i] = 0x08 | 0x02;  // mode 1, item 2
  player.SetBuffer(data.data(), static_cast<uint32_t>(data.size()));
  player.AttachClock(&frames);
  player.Start(true);
  frames = 147 * 150;
  // Either fault ends this wait at once: the thread gone, or something drawn.
  const std::vector<uint8_t> blank(300 * 216, 0);
  // With a 50 ms limit the wait is expected to time out. It returns early only if the thread ends
  // or the screen changes.
  EXPECT_FALSE(WaitUntil([&] { return !player.IsThreadActive() || r.GetScreenMemory() != blank; }, 50));
  EXPECT_TRUE(player.IsThreadActive());
  EXPECT_EQ(r.GetScreenMemory(), blank);
  player.Stop();
  EXPECT_FALSE(player.IsThreadActive());
}

TEST_F(PlayerTest, MissingBufferEndsTheThreadAtOnce) {
  // Start with no buffer still leaves the player running, though its thread ends at once. Stop is
  // what clears the running state.
  player.Start(true);
  EXPECT_TRUE(WaitUntil([&] { return !player.IsThreadActive(); }));
  EXPECT_TRUE(player.IsRunning());
  player.Stop();
  EXPECT_FALSE(player.IsRunning());

  // Stopped, it starts again once it has a buffer.
  CdgStream s = Numbered(5);
  bytes = s.Bytes();
  player.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  player.AttachClock(&frames);
  player.Start(true);
  frames = 147 * 4;
  EXPECT_TRUE(WaitUntil([&] { return Ran(r, 3); }));
}

TEST_F(PlayerTest, ThreadTakesThePriorityOfTheProfileValue) {
  // The thread priority is read from this profile value, so the value is written before Start.
  ASSERT_TRUE(platform::reg::WriteProfileInt("Default", "AutoPlayCDGDisplayPriority",
                                             platform::THREAD_PRIORITY_LOWEST));
  const int wanted = platform::NiceFor(platform::GetPriorityClass(), platform::THREAD_PRIORITY_LOWEST);
  CdgStream s = Numbered(5);
  bytes = s.Bytes();
  player.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  player.AttachClock(&frames);
  // Snapshotting the thread ids first lets the new interpreter thread be found as the one id
  // missing from this set.
  const std::set<int> before = Threads();
  player.Start(true);
  int interpreter = -1;
  ASSERT_TRUE(WaitUntil([&] {
    for (int tid : Threads()) {
      if (!before.count(tid)) interpreter = tid;
    }
    return interpreter > 0;
  }));
  // The nice value is polled because the thread may set its priority only after it has started.
  EXPECT_TRUE(WaitUntil([&] { return NiceOf(interpreter) == wanted; }));
  player.Stop();
}

TEST_F(PlayerTest, StopReturnsOnlyAfterTheThreadLetGoOfTheBuffer) {
  // Each round stops the thread in the middle of one long burst and frees the buffer at once;
  // the address sanitizer reports any later read.
  for (int round = 0; round < 6; ++round) {
    MRwRenderer renderer(OffscreenDevices());
    MRwPlayer p(&renderer);
    auto data = std::make_unique<std::vector<uint8_t>>(
        cdgfix::RandomStream(static_cast<uint32_t>(round), 60000).Bytes());
    std::atomic<uint32_t> clock{0};
    p.SetBuffer(data->data(), static_cast<uint32_t>(data->size()));
    p.AttachClock(&clock);
    p.Start(true);
    // With the clock at its maximum the thread interprets without pausing. The growing sleep lands
    // Stop at a different point of the burst each round.
    clock = 0xFFFFFFFFu;
    std::this_thread::sleep_for(std::chrono::microseconds(200 + round * 700));
    p.Stop();
    EXPECT_FALSE(p.IsThreadActive());
    // The buffer is overwritten and freed right after Stop, so any read the thread makes
    // afterwards touches freed memory.
    std::fill(data->begin(), data->end(), 0xEE);
    data.reset();
  }
}

TEST_F(PlayerTest, DestroyingARunningInterpreterStopsIt) {
  std::vector<uint8_t> data = cdgfix::RandomStream(9, 60000).Bytes();
  std::atomic<uint32_t> clock{0};
  {
    MRwPlayer p(&r);
    p.SetBuffer(data.data(), static_cast<uint32_t>(data.size()));
    p.AttachClock(&clock);
    p.Start(true);
    // The player's destructor runs at the closing brace while the thread is mid-burst.
    clock = 0xFFFFFFFFu;
  }
  const auto memory = r.GetScreenMemory();
  // A 20 ms window with no change on screen shows that nothing was still drawing after
  // destruction.
  EXPECT_FALSE(WaitUntil([&] { return r.GetScreenMemory() != memory; }, 20))
      << "nothing draws after the interpreter is gone";
}

}  // namespace
