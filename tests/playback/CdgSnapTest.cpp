// cdg-snap against FFmpeg's CD+G decoder, which keeps a 300 x 216 frame after every CD+G pack,
// stamped with the pack's index in units of 1/300 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixtures/CdgStream.h"
#include "tests/support/TestEnv.h"

namespace {

using cdgfix::CdgStream;
using cdgfix::Rgb4;
// Frame size in pixels; every RGB picture compared here, FFmpeg's or decoded from our PNGs, is
// expected to be this size.
constexpr int W = 300, H = 216;

// Path of the cdg-snap program under test, looked up again on each call.
std::string Snap() { return testenv::BuiltProgram("tools/cdg-snap"); }

// One rgb24 frame is 300 * 216 * 3 = 194400 bytes; decoded output is cut and indexed in steps of
// this.
constexpr size_t kFrameBytes = size_t(W) * H * 3;

// The pictures of a PNG or of numbered PNGs (a pattern with %d, from 0) as rows of RGB, decoded
// by FFmpeg (so our PNG is checked as well), one after the other.
std::string Decode(std::vector<std::string> input) {
  // -nostdin stops FFmpeg from reading the test's standard input, and only errors are logged, so
  // the captured output holds nothing but pixels.
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error"};
  argv.insert(argv.end(), input.begin(), input.end());
  // Raw rgb24 on standard output, captured whole into rgb; several pictures simply follow each
  // other.
  argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  std::string rgb;
  EXPECT_EQ(testenv::Run(argv, &rgb), 0);
  return rgb;
}
// -start_number 0 makes the pattern begin at shown0.png or memory0.png, matching the index t the
// snaps were written with.
std::string DecodePngs(const std::string& pattern) { return Decode({"-start_number", "0", "-i", pattern}); }
std::string DecodePng(const std::string& png) { return Decode({"-i", png}); }

// FFmpeg's pictures after the given packs (each a CD+G pack), in the order of the pack numbers.
std::vector<std::string> FfmpegFrames(const std::string& cdg, const std::vector<int>& packs) {
  // Builds a sum of equalities, e.g. packs {3, 10} give select=eq(pts\,3)+eq(pts\,10), which is
  // non-zero exactly for those timestamps; the comma is escaped because a filter graph would
  // otherwise split on it.
  std::string select = "select=";
  for (size_t i = 0; i < packs.size(); ++i) {
    if (i) select += '+';
    select += "eq(pts\\,";
    select += std::to_string(packs[i]);
    select += ')';
  }
  std::string rgb;
  // Passthrough keeps each selected frame once with its own timestamp, so no frame is duplicated
  // or dropped to fit a frame rate.
  EXPECT_EQ(testenv::Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", cdg, "-vf", select,
                          "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                         &rgb),
            0);
  std::vector<std::string> frames;
  // Only whole frames are taken; a trailing partial frame is ignored.
  for (size_t at = 0; at + kFrameBytes <= rgb.size(); at += kFrameBytes) {
    frames.push_back(rgb.substr(at, kFrameBytes));
  }
  EXPECT_EQ(frames.size(), packs.size());
  // After the count mismatch is reported, the vector is forced to packs.size() so callers indexing
  // by pack position stay in range.
  frames.resize(packs.size());
  return frames;
}

// The last CD+G pack among the first count packs: FFmpeg's frame after it is the picture then.
int LastGraphicsPack(const CdgStream& s, int count) {
  // Packs are 24 bytes; the low six bits of the first byte are compared with 9. Scanning backwards
  // from count - 1, e.g. count 5 checks packs 4, 3, 2, 1, 0; -1 means none matched.
  for (int n = count - 1; n >= 0; --n) {
    if ((s.Bytes()[size_t(n) * 24] & 0x3F) == 9) return n;
  }
  return -1;
}

// Differences inside the visible area (x 6-293, y 12-203), as a short report.
std::string CompareVisible(const std::string& ours, const std::string& theirs) {
  // A size mismatch is itself the report, so the pixel loop below never reads past either string.
  if (ours.size() != size_t(W * H * 3) || theirs.size() != size_t(W * H * 3)) {
    return "sizes " + std::to_string(ours.size()) + " and " + std::to_string(theirs.size());
  }
  int bad = 0;
  std::string first;
  // Rows 12 to 203 and columns 6 to 293 only; the border outside them is not compared. Every
  // differing pixel is counted, and the first one found is named.
  for (int y = 12; y < 204; ++y) {
    for (int x = 6; x < 294; ++x) {
      const size_t i = (size_t(y) * W + x) * 3;
      if (ours.compare(i, 3, theirs, i, 3) != 0) {
        if (bad++ == 0) first = " first at " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  // An empty string means agreement, so EXPECT_EQ against "" prints this report on failure.
  return bad ? std::to_string(bad) + " pixels differ" + first : "";
}

// Twelve rows of tile pixels, one per row of a 6 x 12 tile.
const cdgfix::TileRows kGlyph = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x33, 0, 0x2D, 0x12, 0x3F};

// Every instruction FFmpeg and we agree on, in one song-like stream of 10 s.
CdgStream FeatureStream() {
  // Eight colours per table, each channel kept within 0 to 15 by the modulo or 15 - i forms.
  std::array<Rgb4, 8> low, high, later;
  for (int i = 0; i < 8; ++i) {
    low[i] = {i * 2, 15 - i, (i * 5) % 16};
    high[i] = {15 - i * 2, i, (i * 7) % 16};
    later[i] = {(i * 3) % 16, (i * 11) % 16, 15 - i};
  }
  CdgStream s;
  s.LoadColours(false, low).LoadColours(true, high).Empty(4);
  for (int repeat = 0; repeat < 4; ++repeat) s.MemoryPreset(2);
  s.BorderPreset(5).Transparent(3);
  // 18 rows of 50 tiles, 900 in all, with one empty pack after every third tile.
  for (int row = 0; row < 18; ++row) {
    for (int col = 0; col < 50; ++col) {
      s.Tile(row, col, (row + col) % 16, (row * 2 + col) % 16, kGlyph);
      if ((row * 50 + col) % 3 == 0) s.Empty();
    }
  }
  // 300 more tiles at rows 1 to 16 and columns 1 to 48, alternating the last argument between 0
  // and 1.
  for (int i = 0; i < 300; ++i) s.Tile(1 + i % 16, 1 + (i * 7) % 48, i % 16, (i * 5) % 16, kGlyph, true, i % 2);
  s.LoadColours(false, later).Empty(10);
  s.MemoryPreset(9).BorderPreset(1);
  for (int i = 0; i < 400; ++i) {
    s.Tile(2 + i % 14, 3 + (i * 13) % 44, (i * 3) % 16, (i * 7) % 16, kGlyph, i % 4 == 0);
    s.Empty(i % 3);
  }
  s.LoadColours(true, low);
  // 3000 packs at 300 per second give the 10 s the stream is meant to last.
  return s.PadTo(3000);
}

struct Stream {
  const char* name;
  CdgStream stream;
};

TEST(CdgSnap, ShownPictureAgreesWithFfmpegInsideTheVisibleArea) {
  ASSERT_TRUE(testenv::HaveProgram("ffmpeg")) << "ffmpeg is one of the test dependencies";
  const Stream streams[] = {
      {"features", FeatureStream()},
      {"random 11", cdgfix::RandomStream(11, 4500)},
      {"random 12", cdgfix::RandomStream(12, 4500, {.empty = 10, .tile = 40, .xorTile = 40,
                                                    .colours = 6, .memoryPreset = 0})},
  };
  // 14.9 s is past the 10 s feature stream but within the 4500-pack (15 s) random ones; 60 s is
  // past all three.
  const double times[] = {0.5, 2.25, 4.0, 6.71, 14.9, 60.0};
  for (const Stream& s : streams) {
    SCOPED_TRACE(s.name);
    const std::string cdg = testenv::CaseDir() + "song.cdg";
    ASSERT_TRUE(s.stream.WriteFile(cdg));
    const int total = static_cast<int>(s.stream.PackCount());
    std::vector<int> lastPacks;
    for (size_t t = 0; t < std::size(times); ++t) {
      // 44100 samples per second at 147 samples per pack is 300 packs per second. For 6.71 s, 6.71
      // * 44100 = 295911 and 295911 / 147 = 2013; the 1e-6 keeps a product just below a whole
      // number from losing a sample.
      const int due = static_cast<int>(std::floor(times[t] * 44100 + 1e-6)) / 147;
      // For 60 s on the 3000-pack stream, due is 18000 and is capped at 2999.
      const int packs = std::min(due, total - 1);  // the last whole pack is never interpreted
      // Both modes must print the same pack count; only the PNG differs.
      for (const char* mode : {"shown", "memory"}) {
        std::vector<std::string> argv = {Snap(), cdg, std::to_string(times[t]),
                                         testenv::CaseDir() + mode + std::to_string(t) + ".png"};
        if (mode == std::string("shown")) argv.push_back("--shown");
        std::string printed;
        ASSERT_EQ(testenv::Run(argv, &printed), 0);
        EXPECT_EQ(printed, std::to_string(packs) + "\n") << times[t];
      }
      // FFmpeg keeps a frame only after CD+G packs, so the picture at this time is the frame of
      // the last such pack among those interpreted.
      lastPacks.push_back(LastGraphicsPack(s.stream, packs));
      ASSERT_GE(lastPacks.back(), 0);
    }
    // FFmpeg emits the selected frames in timestamp order, one per pack, so the list is sorted and
    // deduplicated to line up with its output.
    std::vector<int> unique = lastPacks;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    const std::vector<std::string> theirs = FfmpegFrames(cdg, unique);
    const std::string shown = DecodePngs(testenv::CaseDir() + "shown%d.png");
    const std::string memory = DecodePngs(testenv::CaseDir() + "memory%d.png");
    ASSERT_EQ(shown.size(), std::size(times) * kFrameBytes);
    ASSERT_EQ(memory.size(), std::size(times) * kFrameBytes);
    for (size_t t = 0; t < std::size(times); ++t) {
      // Position of this time's pack within unique, which is also the index of its frame in
      // theirs.
      const size_t k = std::lower_bound(unique.begin(), unique.end(), lastPacks[t]) - unique.begin();
      EXPECT_EQ(CompareVisible(shown.substr(t * kFrameBytes, kFrameBytes), theirs[k]), "")
          << "shown at " << times[t] << " s";
      // Without scrolling, screen memory through the colour table is the same picture there.
      EXPECT_EQ(CompareVisible(memory.substr(t * kFrameBytes, kFrameBytes), theirs[k]), "")
          << "memory at " << times[t] << " s";
    }
  }
}

TEST(CdgSnap, ShownPictureHasTheBorderAndTheScrolledArea) {
  std::array<Rgb4, 8> colours;
  for (int i = 0; i < 8; ++i) colours[i] = {i * 2, i, 15 - i};
  CdgStream s;
  // Border preset 6, so every border pixel should show colours[6]; memory outside the tile stays
  // colour 1.
  s.LoadColours(false, colours).MemoryPreset(1).BorderPreset(6);
  s.Tile(1, 1, 3, 3, kGlyph);                // x 6-11, y 12-23
  s.ScrollCopy(0, 2, 0, 4).Empty(5);         // shown area moved 2 right and 4 down
  const std::string cdg = testenv::CaseDir() + "scrolled.cdg";
  ASSERT_TRUE(s.WriteFile(cdg));
  const std::string png = testenv::CaseDir() + "shown.png";
  ASSERT_EQ(testenv::Run({Snap(), cdg, "1", png, "--shown"}), 0);
  const std::string rgb = DecodePng(png);
  ASSERT_EQ(rgb.size(), size_t(W * H * 3));
  auto at = [&](int x, int y) {
    const size_t i = (size_t(y) * W + x) * 3;
    return (uint8_t(rgb[i]) << 16) | (uint8_t(rgb[i + 1]) << 8) | uint8_t(rgb[i + 2]);
  };
  auto colour = [&](int index) {
    // Multiplying a 4-bit channel by 17 spreads 0 to 15 over 0 to 255, since 15 * 17 = 255.
    return uint32_t(colours[index].r * 17) << 16 | uint32_t(colours[index].g * 17) << 8 |
           uint32_t(colours[index].b * 17);
  };
  // Points in each part of the border: top-left corner, left strip (x < 6), right strip (x >=
  // 294), bottom strip (y >= 204) and the last pixel.
  for (auto [x, y] : {std::pair{0, 0}, {5, 100}, {294, 100}, {150, 204}, {299, 215}}) {
    EXPECT_EQ(at(x, y), colour(6)) << x << "," << y;
  }
  // Memory pixel (x, y) is shown at (x - 2, y - 4).
  for (int y = 0; y < 12; ++y) {
    for (int k = 0; k < 6; ++k) {
      // Tile pixels whose shifted place falls left of x 6 or above y 12 lie under the border; e.g.
      // k = 0 would land at x 4 and is skipped.
      if (6 + k - 2 < 6 || 12 + y - 4 < 12) continue;
      EXPECT_EQ(at(6 + k - 2, 12 + y - 4), colour(3)) << k << "," << y;
    }
  }
  // Memory pixel (12, 24), just past the tile's corner, keeps the preset colour and appears at
  // (10, 20).
  EXPECT_EQ(at(12 - 2, 24 - 4), colour(1));
}

// Usage errors must exit with 2 and unreadable input or unwritable output with 1, as the cases
// list.
TEST(CdgSnap, RefusesBadArgumentsAndUnreadableFiles) {
  const std::string cdg = testenv::CaseDir() + "a.cdg";
  ASSERT_TRUE(CdgStream().Empty(10).WriteFile(cdg));
  const std::string png = testenv::CaseDir() + "out.png";
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{cdg, "1"}, 2},
      {{cdg, "abc", png}, 2},
      {{cdg, "-1", png}, 2},
      {{cdg, "1e9", png}, 2},
      {{cdg, "nan", png}, 2},
      {{cdg, "1", png, "--other"}, 2},
      {{testenv::CaseDir() + "missing.cdg", "1", png}, 1},
      {{testenv::CaseDir(), "1", png}, 1},
      {{cdg, "1", testenv::CaseDir() + "no/such/folder/out.png"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {Snap()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // c.args[1] is the time argument, naming the case in a failure message.
    EXPECT_EQ(testenv::Run(argv), c.status) << c.args[1];
  }
  std::string printed;
  EXPECT_EQ(testenv::Run({Snap(), cdg, "0", png}, &printed), 0);
  EXPECT_EQ(printed, "0\n");
}

TEST(CdgSnap, HelpFailuresAndTimesPastTheEndInWords) {
  const std::string dir = testenv::CaseDir();
  const std::string cdg = dir + "a.cdg";
  // 600 packs at 300 per second make a 2 s stream.
  ASSERT_TRUE(CdgStream().Empty(600).WriteFile(cdg));  // 2 s
  std::string out, err;
  ASSERT_EQ(testenv::Run({Snap(), "--help"}, &out, 120000, &err), 0);
  EXPECT_NE(out.find("usage: cdg-snap"), std::string::npos) << out;
  EXPECT_NE(out.find("PNG"), std::string::npos) << out;

  const std::string png = dir + "out.png";
  {
    // OUT is pre-filled with "keep", so every failing case below is also checked to leave it
    // unchanged.
    std::ofstream keep(png);
    keep << "keep";
  }
  {
    // Creates a zero-byte file, a readable input with no pack in it.
    std::ofstream empty(dir + "empty.cdg");
  }
  struct Case {
    std::vector<std::string> argv;
    std::string says;
  } cases[] = {
      {{Snap(), dir + "missing.cdg", "1", png}, "missing.cdg: there is no such file"},
      {{Snap(), dir, "1", png}, "it is a folder, not a file"},
      {{Snap(), dir + "empty.cdg", "0", png}, "empty.cdg: it holds no CD+G pack"},
      {{Snap(), cdg, "1", dir + "no/such/folder/out.png"},
       "cannot write " + dir + "no/such/folder/out.png: No such file or directory"},
      {{"/bin/sh", "-c", "ulimit -f 0 && exec \"$0\" \"$@\"", Snap(), cdg, "1", png},
       "cannot write " + png + ": File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(testenv::Run(c.argv, &out, 120000, &err), 1);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    std::ifstream kept(png);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep") << "OUT stays as it was";
  }

  // Within the stream nothing is said; past its end the picture is its last, and that is said.
  EXPECT_EQ(testenv::Run({Snap(), cdg, "1.5", png}, &out, 120000, &err), 0);
  EXPECT_EQ(err, "");
  std::string atEnd;
  // 2.5 s is already past the 2 s end; its printed count is the reference for the far later time
  // below.
  EXPECT_EQ(testenv::Run({Snap(), cdg, "2.5", png}, &atEnd), 0);
  EXPECT_EQ(testenv::Run({Snap(), cdg, "7", png}, &out, 120000, &err), 0);
  EXPECT_NE(err.find("ends at 2.00 s; 7 s is past its end"), std::string::npos) << err;
  // Past the end, any time gives the same pack count, since no pack lies beyond the last.
  EXPECT_EQ(out, atEnd) << "no pack beyond the end";
}

}  // namespace
