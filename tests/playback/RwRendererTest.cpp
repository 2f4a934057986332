/*
 * Checks a renderer that keeps one palette index per pixel of screen memory, a 16-entry colour
 * table and converted pixel buffers per device, and repaints the windows attached to it. The tests
 * drive it through tile draws and XORs, memory and border presets, scrolls and colour loads. They
 * then compare screen memory, the buffer from GetConversion and the rectangles an offscreen window
 * records as invalidated. Painting goes through PaintWindow onto an RwImageCanvas or onto a canvas
 * that records clips, which shows the stretch to the client area, the border strips and the split
 * of a window between monitors. The attach and detach tests check window links and their lifetime.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "playback/cdg/RwOffscreen.h"
#include "playback/cdg/RwRenderer.h"

namespace {

// Screen memory size in pixels; the loops below treat x 6 to 293 and y 12 to 203 inside it as the
// visible area, and the rest as border.
constexpr int W = MRwRenderer::kWidth;
constexpr int H = MRwRenderer::kHeight;
using Memory = std::vector<uint8_t>;

// Bitmap rows for a tile: in each row the six low bits are the six pixels, with bit 0x20 the
// leftmost, as the first test reads them.
const uint8_t kChecker[12] = {0x2A, 0x15, 0x2A, 0x15, 0x2A, 0x15, 0x2A, 0x15, 0x2A, 0x15, 0x2A, 0x15};
// Every row has all six pixel bits set, so a draw gives every tile pixel the second colour and an
// XOR changes every pixel by it.
const uint8_t kFull[12] = {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};

// Returns an enumerator with one device per rectangle, in the given order, each named "monitor"
// with 32 as its third field; an empty list gives a renderer with no device.
MRwRenderer::DeviceEnumerator Monitors(std::vector<RwRect> rects) {
  // Captures the rectangles by value, so the enumerator stays usable after this function returns
  // and can be called more than once.
  return [rects] {
    std::vector<RwDeviceInfo> out;
    for (size_t i = 0; i < rects.size(); ++i) out.push_back({"monitor", rects[i], 32});
    return out;
  };
}

// Distinct colours for the 16 entries, so a wrong index shows as a wrong colour.
void LoadTestColours(MRwRenderer& r) {
  uint32_t colours[16];
  // Entry i packs i*17 in the low byte, 255-i*17 in the next and i*5 in the third; for example,
  // entry 2 is 34 | 221<<8 | 10<<16. The low bytes differ for all 16 entries.
  for (int i = 0; i < 16; ++i) colours[i] = (i * 17) | ((255 - i * 17) << 8) | ((i * 5) << 16);
  r.LoadColours(0, 16, colours);
}

// Every pixel a different index, so moves of the picture are visible everywhere.
void FillPattern(MRwRenderer& r) {
  // Both bounds are inclusive, so the border tiles are drawn as well and no pixel keeps the
  // initial index.
  for (int row = 0; row <= MRwRenderer::kMaxRow; ++row) {
    for (int col = 0; col <= MRwRenderer::kMaxColumn; ++col) {
      uint8_t rows[12];
      for (int i = 0; i < 12; ++i) rows[i] = static_cast<uint8_t>((row * 7 + col * 3 + i * 5) & 0x3F);
      // Both colours are masked to 0 to 15, so no call hits the out-of-range path; tile (0,0) uses
      // 0 and 5.
      r.DrawTile(row, col, (row + col) & 15, (row * 3 + col + 5) & 15, rows);
    }
  }
}

// Prefills the canvas so that any pixel the renderer fails to write keeps that value; a false
// PaintWindow fails the test, but the canvas is still returned.
RwImageCanvas Paint(MRwRenderer& r, MRwWindowTarget& w) {
  const RwRect c = w.GetClientScreenRect();
  RwImageCanvas canvas(c.Width(), c.Height(), 0x12345678);
  EXPECT_TRUE(r.PaintWindow(&w, canvas));
  return canvas;
}

// The value a correct paint shows for memory pixel (x,y): its index looked up in the current
// table, then converted by PixelOf.
uint32_t Shown(MRwRenderer& r, int x, int y) {
  return MRwRenderer::PixelOf(r.GetColourTable()[r.GetPixel(x, y)]);
}

// Each test gets a renderer on the offscreen device and a W by H window at the origin, which is
// not attached until the test attaches it.
class RendererTest : public ::testing::Test {
 protected:
  MRwRenderer r{OffscreenDevices()};
  RwOffscreenWindow window{{0, 0, W, H}};
};

// A tile is 6 pixels wide and 12 high, so tile (2,3) covers x 18 to 23 and y 24 to 35.
TEST_F(RendererTest, TilesSetAndXorPixelsLeftmostBitFirst) {
  ASSERT_TRUE(r.HasScreen());
  // Clear bits take colour 4 and set bits take colour 9.
  r.DrawTile(2, 3, 4, 9, kChecker);
  const int x0 = 18, y0 = 24;
  for (int y = 0; y < 12; ++y) {
    for (int k = 0; k < 6; ++k) {
      const bool set = kChecker[y] & (0x20 >> k);
      EXPECT_EQ(r.GetPixel(x0 + k, y0 + y), set ? 9 : 4) << k << "," << y;
    }
  }
  r.XorTile(2, 3, 1, 6, kFull);  // every pixel ^= 6
  for (int y = 0; y < 12; ++y) {
    for (int k = 0; k < 6; ++k) {
      const bool set = kChecker[y] & (0x20 >> k);
      EXPECT_EQ(r.GetPixel(x0 + k, y0 + y), (set ? 9 : 4) ^ 6);
    }
  }
  // The neighbours just left and right keep index 0, so the tile writes only its own six columns.
  EXPECT_EQ(r.GetPixel(x0 - 1, y0), 0);
  EXPECT_EQ(r.GetPixel(x0 + 6, y0), 0);
}

// Each case has exactly one bad argument: a row of 18 or more, a negative row, a column of 50 or
// more, or a colour of 16. Memory must stay zero, and the last invalidation must be the whole
// window, meaning a refresh.
TEST_F(RendererTest, OutOfRangeTilesRedrawInsteadOfDrawing) {
  r.AttachWindow(&window);
  struct Case { int row, col, c0, c1; } cases[] = {
      {18, 0, 1, 1}, {31, 5, 1, 1}, {3, 50, 1, 1}, {3, 63, 1, 1}, {3, 3, 16, 1}, {3, 3, 1, 16},
      {-1, 3, 1, 1}};
  for (const Case& c : cases) {
    // Cleared for each case, so back() belongs to this case's calls.
    window.ClearInvalidated();
    r.DrawTile(c.row, c.col, c.c0, c.c1, kFull);
    r.XorTile(c.row, c.col, c.c0, c.c1, kFull);
    EXPECT_EQ(r.GetScreenMemory(), Memory(W * H, 0)) << c.row << "," << c.col;
    ASSERT_FALSE(window.Invalidated().empty());
    EXPECT_EQ(window.Invalidated().back(), (RwRect{0, 0, W, H})) << "refresh";
  }
}

// The fill still happens with 20, using the colour kept from the last valid preset, so it also
// covers the tile drawn in between.
TEST_F(RendererTest, MemoryPresetOutOfRangeKeepsPreviousColourAndStillFills) {
  r.MemoryPreset(7);
  r.DrawTile(5, 5, 1, 2, kChecker);
  r.MemoryPreset(20);
  EXPECT_EQ(r.GetMemoryColour(), 7);
  EXPECT_EQ(r.GetScreenMemory(), Memory(W * H, 7));
  // An out-of-range border colour leaves the border at its initial 0.
  r.BorderPreset(33);
  EXPECT_EQ(r.GetBorderColour(), 0);
  r.BorderPreset(12);
  EXPECT_EQ(r.GetBorderColour(), 12);
  EXPECT_EQ(r.GetScreenMemory(), Memory(W * H, 7)) << "the border is not screen memory";
}

// The picture a scroll should leave, worked out pixel by pixel from where each pixel comes from.
Memory Reference(const Memory& before, int hCommand, int vCommand, bool preset, int colour) {
  // Output pixel (x,y) takes its source from (x-dx, y-dy). Off-picture sources wrap around for a
  // copy and take the colour for a preset; with dx=6 and x=2, sx=-4 gives the colour or column
  // W-4.
  auto step = [&](const Memory& in, int dx, int dy) {
    Memory out(W * H);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const int sx = x - dx, sy = y - dy;
        const bool outside = sx < 0 || sx >= W || sy < 0 || sy >= H;
        out[y * W + x] = outside && preset ? colour : in[((sy + H) % H) * W + (sx + W) % W];
      }
    }
    return out;
  };
  // Command 1 moves by one tile right or down, command 2 moves by one tile left or up, and
  // commands 0 and 3 do not move.
  const int dx[] = {0, 6, -6, 0}, dy[] = {0, 12, -12, 0};
  Memory m = before;
  if (dx[hCommand]) m = step(m, dx[hCommand], 0);
  if (dy[vCommand]) m = step(m, 0, dy[vCommand]);
  return m;
}

// Covers all 16 command pairs for both kinds of scroll. Each run uses a fresh renderer so it
// starts from the same pattern; 13 is the preset colour.
TEST_F(RendererTest, ScrollsMoveThePictureBothWaysAndCommandThreeMovesNothing) {
  for (bool preset : {true, false}) {
    for (int h = 0; h < 4; ++h) {
      for (int v = 0; v < 4; ++v) {
        MRwRenderer s(OffscreenDevices());
        FillPattern(s);
        const Memory before = s.GetScreenMemory();
        if (preset) s.ScrollPreset(13, h, 0, v, 0);
        else s.ScrollCopy(h, 0, v, 0);
        EXPECT_EQ(s.GetScreenMemory(), Reference(before, h, v, preset, 13))
            << (preset ? "preset" : "copy") << " h=" << h << " v=" << v;
      }
    }
  }
}

// Arguments are a colour, then command and offset for horizontal, then command and offset for
// vertical; offsets change only what is shown, so memory stays as it was.
TEST_F(RendererTest, ScrollOffsetsMoveTheShownAreaWithinThePicture) {
  LoadTestColours(r);
  FillPattern(r);
  r.AttachWindow(&window);
  const Memory before = r.GetScreenMemory();
  r.ScrollPreset(0, 0, 3, 0, 5);
  EXPECT_EQ(r.GetScreenMemory(), before);
  EXPECT_EQ(r.GetHorizontalOffset(), 3);
  EXPECT_EQ(r.GetVerticalOffset(), 5);
  RwImageCanvas shown = Paint(r, window);
  // Window (6,12) shows memory (6+3, 12+5) = (9,17).
  EXPECT_EQ(shown.At(6, 12), Shown(r, 9, 17));
  EXPECT_EQ(shown.At(293, 203), Shown(r, 296, 208));

  // Offsets of 7 and 15 would show pixels past the picture; the largest shown are 5 and 11.
  r.ScrollCopy(0, 7, 0, 15);
  // Clamped, so window (6,12) now shows memory (6+5, 12+11) = (11,23).
  EXPECT_EQ(r.GetHorizontalOffset(), 5);
  EXPECT_EQ(r.GetVerticalOffset(), 11);
  shown = Paint(r, window);
  EXPECT_EQ(shown.At(6, 12), Shown(r, 11, 23));
  EXPECT_EQ(shown.At(293, 203), Shown(r, 298, 214));
}

// A window of 2W by 2H makes each memory pixel a 2 by 2 block, so both corners of a block must
// match.
TEST(RendererPaint, ShownPictureIsStretchedToTheClientAreaWithBorderStrips) {
  MRwRenderer r(Monitors({{0, 0, 1920, 1080}}));
  LoadTestColours(r);
  FillPattern(r);
  r.BorderPreset(14);
  RwOffscreenWindow big({100, 50, 100 + 2 * W, 50 + 2 * H});
  r.AttachWindow(&big);
  RwImageCanvas shown = Paint(r, big);
  for (int y = 12; y < 204; y += 7) {
    for (int x = 6; x < 294; x += 5) {
      ASSERT_EQ(shown.At(2 * x, 2 * y), Shown(r, x, y)) << x << "," << y;
      ASSERT_EQ(shown.At(2 * x + 1, 2 * y + 1), Shown(r, x, y)) << x << "," << y;
    }
  }
  const uint32_t border = MRwRenderer::PixelOf(r.GetColourTable()[14]);
  // The points lie in the corners, in the left strip (x < 12 = 2*6), the right strip (x >= 588 =
  // 2*294), the top strip (y < 24) and the bottom strip (y >= 408 = 2*204).
  for (auto [x, y] : {std::pair{0, 0}, {11, 300}, {599, 431}, {588, 200}, {300, 23}, {300, 408}}) {
    EXPECT_EQ(shown.At(x, y), border) << x << "," << y;
  }
  // (12,24) is the block of the first visible pixel (6,12), so it is not border.
  EXPECT_NE(shown.At(12, 24), border);
}

// Tile (3,4) covers x 24 to 29 and y 36 to 47, the rectangle {24,36,30,48}. A partial repaint is
// less than 240 pixels, and the conversion at the tile is updated at once.
TEST_F(RendererTest, TileRepaintsOnlyItsOwnPartAndRowZeroWaitsForAFullRedraw) {
  LoadTestColours(r);
  r.AttachWindow(&window);
  window.ClearInvalidated();
  r.DrawTile(3, 4, 1, 2, kChecker);
  ASSERT_EQ(window.Invalidated().size(), 1u);
  const RwRect dirty = window.Invalidated()[0];
  EXPECT_TRUE(dirty.Contains({24, 36, 30, 48}));
  EXPECT_LT(dirty.Width() * dirty.Height(), 12 * 20) << "a tile is not a full redraw";
  EXPECT_EQ(r.GetConversion(0)[36 * W + 24], Shown(r, 24, 36));

  window.ClearInvalidated();
  const uint32_t before = r.GetConversion(0)[0];
  // Row 0 lies in the border: memory changes, but there is no invalidation and no conversion.
  r.DrawTile(0, 4, 5, 5, kFull);
  EXPECT_EQ(r.GetPixel(24, 0), 5);
  EXPECT_TRUE(window.Invalidated().empty());
  EXPECT_EQ(r.GetConversion(0)[24], before) << "not converted before the next full redraw";
  uint32_t colours[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A colour load converts everything and invalidates the whole window, so the border tile now
  // shows.
  r.LoadColours(8, 8, colours);
  EXPECT_EQ(r.GetConversion(0)[24], Shown(r, 24, 0));
  ASSERT_FALSE(window.Invalidated().empty());
  EXPECT_EQ(window.Invalidated().back(), (RwRect{0, 0, W, H}));
}

// Conversions wait for the next paint: whatever changed between two frames, the frame after them
// shows screen memory through the colour table of that moment, everywhere, not only where
// something was presented since.
TEST(RendererFrames, APaintAfterChangesShowsTheLatestColoursEverywhere) {
  uint32_t second[8];
  for (int i = 0; i < 8; ++i) second[i] = 0x102030u * (i + 1);
  const uint8_t glyph[12] = {0x21, 0x12, 0x0C, 0x0C, 0x12, 0x21, 0x21, 0x12, 0x0C, 0x0C, 0x12, 0x21};
  struct Case {
    const char* name;
    std::function<void(MRwRenderer&)> between;
  } cases[] = {
      {"colour load", [&](MRwRenderer& r) { r.LoadColours(0, 8, second); }},
      {"colour load, then a tile presented",
       [&](MRwRenderer& r) {
         r.LoadColours(8, 8, second);
         r.DrawTile(5, 7, 3, 12, glyph);
       }},
      {"two colour loads, one present between them",
       [&](MRwRenderer& r) {
         r.LoadColours(0, 8, second);
         // Presents only x 30 to 35, y 24 to 35 between the two loads; the rest of the visible
         // area must still be converted by the next paint.
         r.Present({30, 24, 36, 36});
         r.LoadColours(8, 8, second);
       }},
      {"memory preset, then tiles", [&](MRwRenderer& r) {
         r.MemoryPreset(9);
         r.DrawTile(0, 3, 1, 2, glyph);  // border only: shown with the next full redraw
         r.DrawTile(6, 6, 4, 5, glyph);
       }},
      {"scroll, then a colour load", [&](MRwRenderer& r) {
         // Moves right by one tile and up by one tile row.
         r.ScrollCopy(1, 0, 2, 0);
         r.LoadColours(0, 8, second);
       }},
      {"fill of the screen, then a present of the whole", [&](MRwRenderer& r) {
         r.FillScreen(3);
         r.Present(MRwRenderer::kWhole);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MRwRenderer r{OffscreenDevices()};
    RwOffscreenWindow window{{0, 0, W, H}};
    LoadTestColours(r);
    FillPattern(r);
    r.AttachWindow(&window);
    // This paint converts everything, so any wrong pixel in the second paint comes from the
    // changes made in between.
    Paint(r, window);  // the frame before
    c.between(r);
    const RwImageCanvas shown = Paint(r, window);
    const Memory memory = r.GetScreenMemory();
    const auto table = r.GetColourTable();
    int wrong = 0;
    for (int y = 12; y < 204; ++y) {
      for (int x = 6; x < 294; ++x) {
        wrong += shown.At(x, y) != MRwRenderer::PixelOf(table[memory[y * W + x]]);
      }
    }
    EXPECT_EQ(wrong, 0) << "pixels of the visible area shown in colours that are not the latest";
    const std::vector<uint32_t> conversion = r.GetConversion(0);
    // The conversion buffer itself must also hold the latest value, not only the painted canvas.
    EXPECT_EQ(conversion[100 * W + 150], MRwRenderer::PixelOf(table[memory[100 * W + 150]]));
  }
}

TEST_F(RendererTest, BorderTileAfterAPresetWaitsForTheNextFullRedrawToo) {
  LoadTestColours(r);
  r.AttachWindow(&window);
  r.MemoryPreset(9);
  // Memory takes the tile at once, but the conversion keeps the preset colour until RedrawAll.
  r.DrawTile(0, 3, 1, 2, kFull);  // x 18-23, y 0-11: border only
  EXPECT_EQ(r.GetPixel(18, 0), 2);
  const uint32_t preset = MRwRenderer::PixelOf(r.GetColourTable()[9]);
  EXPECT_EQ(r.GetConversion(0)[18], preset) << "the preset is shown there, not the tile";
  r.RedrawAll();
  EXPECT_EQ(r.GetConversion(0)[18], MRwRenderer::PixelOf(r.GetColourTable()[2]));
}

TEST_F(RendererTest, TileDrawnWhileScrolledRepaintsWhereItIsShown) {
  LoadTestColours(r);
  r.AttachWindow(&window);
  // Shown offsets of 4 and 9 move the window origin to memory (4,9).
  r.ScrollCopy(0, 4, 0, 9);
  window.ClearInvalidated();
  r.DrawTile(8, 20, 0, 3, kFull);  // memory x 120-125, y 96-107
  ASSERT_EQ(window.Invalidated().size(), 1u);
  // Memory (120,96) appears at window (120-4, 96-9) = (116,87).
  EXPECT_TRUE(window.Invalidated()[0].Contains({116, 87, 122, 99}));
  RwImageCanvas shown = Paint(r, window);
  EXPECT_EQ(shown.At(116, 87), Shown(r, 120, 96));
  // Makes sure the tile colour differs from the background, so the match above shows the tile and
  // not an unchanged pixel.
  EXPECT_NE(Shown(r, 120, 96), Shown(r, 0, 0));
}

// Memory presets and scrolls invalidate the visible area, colour loads and refreshes the whole
// window, and a border preset the four strips in the order top, left, bottom, right.
TEST_F(RendererTest, PresentationsReachTheirPartsOfTheWindow) {
  r.AttachWindow(&window);
  const RwRect visible{6, 12, 294, 204};
  const RwRect whole{0, 0, W, H};
  const std::vector<RwRect> strips{{0, 0, W, 12}, {0, 12, 6, 204}, {0, 204, W, H}, {294, 12, W, 204}};
  auto isVisibleArea = [&](const std::vector<RwRect>& got) {
    // The visible area, give or take the pixel of rounding a stretched window needs.
    return got.size() == 1 && got[0].Contains(visible) && visible.Inflate(1).Contains(got[0]);
  };
  struct Case {
    const char* name;
    std::function<void()> op;
    std::function<bool(const std::vector<RwRect>&)> expected;
  } cases[] = {
      {"memory preset", [&] { r.MemoryPreset(2); }, isVisibleArea},
      {"scroll", [&] { r.ScrollCopy(1, 0, 0, 0); }, isVisibleArea},
      {"colour load", [&] { uint32_t c[8] = {}; r.LoadColours(0, 8, c); },
       [&](const std::vector<RwRect>& got) { return got == std::vector<RwRect>{whole}; }},
      {"refresh", [&] { r.Refresh(); },
       [&](const std::vector<RwRect>& got) { return got == std::vector<RwRect>{whole}; }},
      {"border", [&] { r.BorderPreset(3); },
       [&](const std::vector<RwRect>& got) { return got == strips; }},
  };
  for (const Case& c : cases) {
    window.ClearInvalidated();
    c.op();
    EXPECT_TRUE(c.expected(window.Invalidated())) << c.name;
  }
}

// Records where each device painted.
class ClipRecorder : public MRwCanvas {
 public:
  void SetClip(const RwRect& clip) override { clips.push_back(clip); }
  void Fill(const RwRect&, uint32_t) override {}
  void StretchBlit(const uint32_t*, const RwRect&, const RwRect&) override {}
  std::vector<RwRect> clips;
};

// Two monitors side by side meet at x 1920. Device index 2 is one past the end, so it returns
// null.
TEST(RendererDevices, EachMonitorPaintsItsOwnPartOfAWindow) {
  MRwRenderer r(Monitors({{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}));
  ASSERT_EQ(r.GetDeviceCount(), 2);
  EXPECT_EQ(r.GetDeviceAt(1)->monitor, (RwRect{1920, 0, 3840, 1080}));
  EXPECT_EQ(r.GetDeviceAt(2), nullptr);

  RwOffscreenWindow second({2000, 100, 2600, 532});
  r.AttachWindow(&second);
  ClipRecorder onSecond;
  EXPECT_TRUE(r.PaintWindow(&second, onSecond));
  // Clips are in client coordinates: the whole window lies on the second monitor, so there is one
  // clip.
  EXPECT_EQ(onSecond.clips, (std::vector<RwRect>{{0, 0, 600, 432}}));

  second.Move({1800, 100, 2400, 532});
  ClipRecorder spanning;
  EXPECT_TRUE(r.PaintWindow(&second, spanning));
  // The window now spans x 1800 to 2400, so client x 0 to 120 falls on the first monitor and 120
  // to 600 on the second; a refresh invalidates the same two parts.
  EXPECT_EQ(spanning.clips, (std::vector<RwRect>{{0, 0, 120, 432}, {120, 0, 600, 432}}));
  second.ClearInvalidated();
  r.Refresh();
  EXPECT_EQ(second.Invalidated(), (std::vector<RwRect>{{0, 0, 120, 432}, {120, 0, 600, 432}}));

  second.Move({-900, 100, -300, 532});
  ClipRecorder offScreen;
  // No monitor holds the window, so nothing is painted and the call fails.
  EXPECT_FALSE(r.PaintWindow(&second, offScreen));
  EXPECT_TRUE(offScreen.clips.empty());
}

// Attaching the same window twice lists it once, so there are two windows and index 1 is b.
// Destroying the renderer clears the link of every window still attached.
TEST(RendererDevices, WindowsAreListedOnceAndUnlinkedOnDetachAndDestruction) {
  RwOffscreenWindow a({0, 0, 10, 10}), b({0, 0, 10, 10});
  {
    MRwRenderer r(OffscreenDevices());
    EXPECT_TRUE(r.AttachWindow(&a));
    EXPECT_TRUE(r.AttachWindow(&a));
    EXPECT_TRUE(r.AttachWindow(&b));
    EXPECT_EQ(r.GetWindowCount(), 2);
    EXPECT_EQ(r.GetWindowAt(1), &b);
    EXPECT_EQ(r.GetWindowAt(2), nullptr);
    EXPECT_EQ(a.GetRendererLink(), &r);
    EXPECT_TRUE(r.DetachWindow(&a));
    EXPECT_FALSE(r.DetachWindow(&a));
    EXPECT_EQ(a.GetRendererLink(), nullptr);
    RwImageCanvas canvas(10, 10);
    EXPECT_FALSE(r.PaintWindow(&a, canvas)) << "not attached";
  }
  EXPECT_EQ(b.GetRendererLink(), nullptr);
}

// With no device the renderer has no screen memory, so presets and draws are ignored and
// InitScreen fails.
TEST(RendererDevices, WithoutADeviceNothingIsDrawn) {
  MRwRenderer r(Monitors({}));
  EXPECT_FALSE(r.HasScreen());
  EXPECT_EQ(r.InitScreen(0), -1);
  r.MemoryPreset(3);
  r.DrawTile(2, 2, 1, 1, kFull);
  EXPECT_TRUE(r.GetScreenMemory().empty());

  MRwRenderer once(OffscreenDevices());
  once.MemoryPreset(3);
  // The offscreen renderer is set up at construction; a second InitScreen fails and keeps memory.
  EXPECT_EQ(once.InitScreen(0), -1);
  EXPECT_EQ(once.GetPixel(0, 0), 3) << "a second InitScreen changes nothing";
}

// Loads store the given values unchanged into entries 8 to 15 and leave entry 0 alone. PixelOf
// moves the low byte up to bits 16 to 23 and adds 0xFF at the top.
TEST(RendererDevices, ColourLoadsStoreWindowsColourValuesFromTheirFirstEntry) {
  MRwRenderer r(OffscreenDevices());
  const uint32_t colours[8] = {0x0000FF, 0x00FF00, 0xFF0000, 0x112233, 0, 0, 0, 0x445566};
  r.LoadColours(8, 8, colours);
  const auto table = r.GetColourTable();
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(table[8], 0x0000FFu);
  EXPECT_EQ(table[15], 0x445566u);
  EXPECT_EQ(MRwRenderer::PixelOf(0x0000FF), 0xFFFF0000u) << "red in the low byte";
  EXPECT_EQ(MRwRenderer::PixelOf(0xFF0000), 0xFF0000FFu);
  r.LoadColours(12, 8, colours);  // runs past entry 15: the rest is dropped
  // Only entries 12 to 15 are written, from colours[0] to colours[3], so entry 15 gets 0x112233.
  EXPECT_EQ(r.GetColourTable()[15], 0x112233u);
}

}  // namespace
