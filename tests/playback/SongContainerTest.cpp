/*
 * Tests reading of KMA song containers and the loaders that split them. Header parsing yields a
 * kind, two counts and texts turned into UTF-8, and ChunkPlan lays out how CD+G and audio chunks
 * alternate. CSongLoader writes audio to an output file and keeps CD+G data in a buffer it owns,
 * in chunk, companion, empty-buffer and header-strip modes. The marker splitter and CopyBody work
 * straight on files. Input files are built by the songfix fixtures in a directory for each test
 * case, and Boxes captures message boxes through ScriptedUiServices so that failure messages can
 * be compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs/Fs.h"
#include "playback/songs/ContainerSplit.h"
#include "platform/kma/KmaFile.h"
#include "playback/songs/SongLoader.h"
#include "shell/ScriptedUiServices.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

std::string Dir() { return testenv::CaseDir(); }

// Deterministic bytes from the index and the seed; the i/251 term shifts the pattern, so it does
// not repeat every 256 bytes and a misplaced block shows up as a mismatch.
std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return v;
}

class Boxes : public ::testing::Test {
 protected:
  // Installed for each test and removed after it, so each test sees only its own message boxes.
  void SetUp() override { SetUiServices(&ui_); }
  void TearDown() override { SetUiServices(nullptr); }
  std::vector<std::string> Shown() const {
    std::vector<std::string> t;
    for (const auto& b : ui_.Boxes()) t.push_back(b.text);
    return t;
  }
  ScriptedUiServices ui_;
};

// Kinds 3 and 7 with marker 0x40 map to kHdCdg and kHdAud. An unknown kind or a marker other than
// 0x40 gives kChunkContainer.
TEST(KmaHeader, FieldsKindsAndCounts) {
  struct Case {
    int marker, kind;
    std::string audio, cdg;
    int wantKind;
    uint32_t wantAudio, wantCdg;
  };
  // Counts are parsed as decimal past leading spaces and zeros, and they stop at the first
  // non-digit: "12a45" gives 12 and "x" gives 0. kindByte is always the raw kind.
  const Case cases[] = {
      {0x40, 3, "", "", kma::kHdCdg, 0, 0},
      {0x40, 7, "", "", kma::kHdAud, 0, 0},
      {0x40, 9, "00012345", "12345   ", kma::kChunkContainer, 12345, 12345},  // no such kind
      {0x41, 5, "  100000", "50000", kma::kChunkContainer, 100000, 50000},    // no kind marker
      {0x00, 0, "12a45", "x", kma::kChunkContainer, 12, 0},
  };
  for (const Case& c : cases) {
    songfix::HeaderFields f;
    f.kindMarker = c.marker;
    f.kind = c.kind;
    f.audioCount = c.audio;
    f.cdgCount = c.cdg;
    const auto h = kma::ParseHeader(songfix::Header(f).data());
    EXPECT_EQ(h.kind, c.wantKind) << c.marker << "/" << c.kind;
    EXPECT_EQ(h.audioCount, c.wantAudio) << c.audio;
    EXPECT_EQ(h.cdgCount, c.wantCdg) << c.cdg;
    EXPECT_EQ(h.kindByte, c.kind);
    EXPECT_EQ(h.marked, c.marker == 0x40);
  }
  EXPECT_STREQ(kma::TypeCodeOf(kma::kHdZip), "HDZIP");
  EXPECT_STREQ(kma::TypeCodeOf(kma::kChunkContainer), "CDCDG");
}

TEST(KmaHeader, TextsAreBoundedAndBecomeUtf8) {
  songfix::HeaderFields f;
  // Without a NUL the artist ends at its field's end instead of running into the title.
  f.artist = std::string(64, 'A');  // fills its field: no NUL before the title
  f.title = "Caf\xe9 \x80 \x93na\x93";
  f.duration = "03:25";
  const auto h = kma::ParseHeader(songfix::Header(f).data());
  EXPECT_EQ(h.artist, std::string(64, 'A'));
  // Each high byte of the title becomes a UTF-8 sequence of two or three bytes.
  EXPECT_EQ(h.title, "Caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x9cna\xe2\x80\x9c");
  EXPECT_EQ(h.duration, "03:25");
  EXPECT_TRUE(h.colonAt158);
  // Kept as they stand only when they are UTF-8 already.
  EXPECT_EQ(kma::ParseHeader(songfix::Header(f).data(), kma::Texts::KeepUtf8).title, h.title);
  f.title = "Caf\xc3\xa9";
  f.duration = "0325";
  const auto kept = kma::ParseHeader(songfix::Header(f).data(), kma::Texts::KeepUtf8);
  EXPECT_EQ(kept.title, "Caf\xc3\xa9");
  // Without KeepUtf8 an already-UTF-8 title is converted again, so each of its bytes becomes a
  // sequence.
  EXPECT_EQ(kma::ParseHeader(songfix::Header(f).data()).title, "Caf\xc3\x83\xc2\xa9");
  // colonAt158 holds for "03:25" but not for "0325".
  EXPECT_FALSE(kept.colonAt158);
  f.duration = "03:25";
  // A file shorter than a header has none.
  ASSERT_TRUE(songfix::WriteBytes(Dir() + "short.kma", std::vector<uint8_t>(100, 'x')));
  // 100 bytes are shorter than a header, so no header is returned.
  EXPECT_FALSE(kma::ReadHeader(Dir() + "short.kma").has_value());
  // Read from a stream, the header leaves it at the body.
  auto file = songfix::Header(f);
  file.insert(file.end(), {'b', 'o', 'd', 'y'});
  ASSERT_TRUE(songfix::WriteBytes(Dir() + "song.kma", file));
  FILE* in = std::fopen((Dir() + "song.kma").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  const auto read = kma::ReadHeader(in);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->duration, "03:25");
  EXPECT_EQ(std::fgetc(in), 'b');
  std::fclose(in);
}

// Chunks of 31824 alternate, CD+G first, until the CD+G runs out after 31824+18176 = 50000. The
// rest of the audio follows as 31824, 31824 and 100000-3*31824 = 4528.
TEST(KmaChunks, PlanOfTheWorkedExample) {
  const auto plan = kma::ChunkPlan(100000, 50000);
  const std::vector<std::pair<bool, uint32_t>> want = {
      {true, 31824}, {false, 31824}, {true, 18176}, {false, 31824}, {false, 31824}, {false, 4528}};
  ASSERT_EQ(plan.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(plan[i].cdg, want[i].first) << i;
    EXPECT_EQ(plan[i].bytes, want[i].second) << i;
  }
  EXPECT_TRUE(kma::ChunkPlan(0, 0).empty());
}

class SongLoaderTest : public Boxes {};

TEST_F(SongLoaderTest, ChunkSplitGivesBothStreamsBack) {
  struct Case {
    size_t audio, cdg;
  };
  // The cases are the worked example, empty streams, CD+G longer than three chunks against one
  // audio chunk, and audio with no CD+G.
  for (const Case& c : {Case{100000, 50000}, Case{0, 0}, Case{31824, 31824 * 3 + 5}, Case{7, 0}}) {
    const auto audio = Bytes(c.audio, 1), cdg = Bytes(c.cdg, 2);
    const std::string song = Dir() + "song.kma", out = Dir() + "out.dat";
    ASSERT_TRUE(songfix::WriteBytes(song, songfix::ChunkContainer(audio, cdg)));
    CSongLoader loader;
    ASSERT_EQ(loader.Load(song, out, 0), 1);
    EXPECT_EQ(fixtures::ReadFile(out), audio) << c.audio << "/" << c.cdg;
    EXPECT_EQ(std::vector<uint8_t>(loader.GetCdgBuffer(), loader.GetCdgBuffer() + loader.GetCdgSize()), cdg);
  }
  EXPECT_TRUE(Shown().empty());
}

// The plan starts with a CD+G chunk, so all 1000 body bytes land in the CD+G buffer and the audio
// file stays empty.
TEST_F(SongLoaderTest, CountsAreBoundedByTheFile) {
  // Counts far beyond the file: nothing that large is allocated, and what the file holds is read.
  songfix::HeaderFields f;
  f.kindMarker = 0;
  f.audioCount = "99999999";
  f.cdgCount = "99999999";
  auto bytes = songfix::Header(f);
  const auto body = Bytes(1000, 3);
  bytes.insert(bytes.end(), body.begin(), body.end());
  const std::string song = Dir() + "big.kma", out = Dir() + "out.dat";
  ASSERT_TRUE(songfix::WriteBytes(song, bytes));
  CSongLoader loader;
  ASSERT_EQ(loader.Load(song, out, 0), 1);
  EXPECT_LE(loader.GetCdgSize(), 1000u);
  EXPECT_EQ(std::vector<uint8_t>(loader.GetCdgBuffer(), loader.GetCdgBuffer() + 1000), body);
  EXPECT_TRUE(fixtures::ReadFile(out).empty());
}

// Each failing Load returns 0 and shows one message, in this order: a missing KMA file, an output
// folder that does not exist, and a companion MP3 with no CD+G file.
TEST_F(SongLoaderTest, FailuresShowTheirMessages) {
  CSongLoader loader;
  EXPECT_EQ(loader.Load(Dir() + "none.kma", Dir() + "out.dat", 0), 0);
  ASSERT_TRUE(songfix::WriteBytes(Dir() + "s.kma", songfix::ChunkContainer({1, 2}, {3})));
  EXPECT_EQ(loader.Load(Dir() + "s.kma", Dir() + "no/such/folder/out.dat", 0), 0);
  CSongLoader companion;
  companion.SetCompanionMode(true);
  EXPECT_EQ(companion.Load(Dir() + "alone.mp3", "", 0), 0);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Error opening KMA file", "Write error on WMA!",
                                               "Error opening MP3+G file."}));
}

TEST_F(SongLoaderTest, CompanionIgnoresCaseAndBuffersBelongToTheirLoader) {
  const auto cdg = Bytes(96 * 30, 4);
  ASSERT_TRUE(songfix::WriteBytes(Dir() + "x.mp3", {1}));
  ASSERT_TRUE(songfix::WriteBytes(Dir() + "x.CDG", cdg));
  CSongLoader a;
  a.SetCompanionMode(true);
  ASSERT_EQ(a.Load(Dir() + "x.mp3", "", 0), 1);
  {
    // A second loader neither replaces nor frees the first one's data.
    CSongLoader b;
    // Empty-buffer mode needs no file and gives a buffer of the requested 500 bytes.
    b.SetEmptyBufferMode(true);
    ASSERT_EQ(b.Load("", "", 500), 1);
    EXPECT_EQ(b.GetCdgSize(), 500u);
    b.FreeBuffers();
  }
  ASSERT_EQ(a.GetCdgSize(), cdg.size());
  EXPECT_EQ(std::vector<uint8_t>(a.GetCdgBuffer(), a.GetCdgBuffer() + a.GetCdgSize()), cdg);
  // An empty companion file is no CD+G data.
  ASSERT_TRUE(songfix::WriteBytes(Dir() + "e.mp3", {1}));
  ASSERT_TRUE(songfix::WriteBytes(Dir() + "e.cdg", {}));
  CSongLoader c;
  c.SetCompanionMode(true);
  EXPECT_EQ(c.Load(Dir() + "e.mp3", "", 0), 0);
}

TEST_F(SongLoaderTest, HeaderStripCopiesTheBody) {
  // The body is just over 1048576 bytes, so the output must hold exactly the bytes after the
  // header.
  const auto body = Bytes(1048576 + 77, 5);
  ASSERT_TRUE(songfix::WriteBytes(Dir() + "a.kma", songfix::HdFile(kma::kHdAud, body)));
  CSongLoader loader;
  loader.SetHeaderStripMode(true);
  ASSERT_EQ(loader.Load(Dir() + "a.kma", Dir() + "out.dat", 0), 1);
  EXPECT_EQ(fixtures::ReadFile(Dir() + "out.dat"), body);
}

TEST(MarkerSplit, FindsTheMarkerWhereverItLies) {
  // Block size the marker cases are placed against.
  constexpr size_t kBlock = 32768;
  struct Case {
    const char* name;
    size_t audioBytes;      // bytes before the (first) marker
    bool second = false;    // a second marker in the same block, 100 bytes further
  };
  const Case cases[] = {
      {"across the block boundary", kBlock - 3},
      {"ending on the boundary", kBlock - 8},
      {"at the start of the body", 0},
      {"deep in a later block", 3 * kBlock + 1000},
      {"twice in one block", 500, true},
  };
  for (const Case& c : cases) {
    auto audio = Bytes(c.audioBytes, 6);
    auto cdg = Bytes(5000, 7);
    // With a second marker, the first marker and 100 bytes become part of the audio, and the split
    // happens at the later marker.
    if (c.second) {
      // The last marker of the block counts: the first one stays in the audio.
      auto head = songfix::MarkerBody(audio, Bytes(100, 8));
      audio = head;
    }
    const std::string song = Dir() + "hd.kma";
    ASSERT_TRUE(songfix::WriteBytes(song, songfix::HdFile(kma::kHdMp3g, songfix::MarkerBody(audio, cdg))));
    ASSERT_TRUE(containers::SplitAtMarker(song, Dir() + "auout.dat", Dir() + "auout.cdg")) << c.name;
    EXPECT_EQ(fixtures::ReadFile(Dir() + "auout.dat"), audio) << c.name;
    EXPECT_EQ(fixtures::ReadFile(Dir() + "auout.cdg"), cdg) << c.name;
  }
}

// With no marker, the whole body goes to the audio file and the CD+G file is created empty; a
// missing input makes the split fail.
TEST(MarkerSplit, WithoutAMarkerAllIsAudio) {
  const auto body = Bytes(2 * 32768 + 5, 9);
  ASSERT_TRUE(songfix::WriteBytes(Dir() + "hd.kma", songfix::HdFile(kma::kHdCdg, body)));
  ASSERT_TRUE(containers::SplitAtMarker(Dir() + "hd.kma", Dir() + "a.dat", Dir() + "a.cdg"));
  EXPECT_EQ(fixtures::ReadFile(Dir() + "a.dat"), body);
  EXPECT_TRUE(fixtures::ReadFile(Dir() + "a.cdg").empty());
  EXPECT_FALSE(containers::SplitAtMarker(Dir() + "missing.kma", Dir() + "a.dat", Dir() + "a.cdg"));
}

TEST(ContainerCopy, CopiesTheArchiveBehindTheHeader) {
  const auto body = Bytes(70000, 10);
  ASSERT_TRUE(songfix::WriteBytes(Dir() + "z.kma", songfix::HdFile(kma::kHdZip, body)));
  ASSERT_TRUE(containers::CopyBody(Dir() + "z.kma", Dir() + "auout.zzz"));
  EXPECT_EQ(fixtures::ReadFile(Dir() + "auout.zzz"), body);
}

}  // namespace
