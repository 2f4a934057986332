#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A rectangle with exclusive right and bottom, in whatever coordinates the caller says.
struct RwRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  RwRect Intersect(const RwRect& o) const;
  RwRect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  RwRect Inflate(int d) const { return {left - d, top - d, right + d, bottom + d}; }
  bool Contains(const RwRect& o) const {
    return o.left >= left && o.top >= top && o.right <= right && o.bottom <= bottom;
  }
  bool operator==(const RwRect&) const = default;
};

class MRwRenderer;

// What the renderer needs of a window it draws into. The renderer calls these with its lock held,
// from the interpreter thread as well as the UI thread, so they must be quick and thread-safe and
// must not call back into the renderer.
class MRwWindowTarget {
 public:
  virtual ~MRwWindowTarget() = default;
  // The link back to the renderer, set on attach and cleared on detach.
  virtual void SetRendererLink(MRwRenderer* renderer) = 0;
  virtual MRwRenderer* GetRendererLink() const = 0;
  // The client area in virtual-screen coordinates.
  virtual RwRect GetClientScreenRect() const = 0;
  // Asks for a repaint of part of the client area (client coordinates). The window answers with
  // MRwRenderer::PaintWindow when it next paints.
  virtual void InvalidateClient(const RwRect& clientRect) = 0;
};

// Where a window's picture is drawn when it paints: a QPainter in the viewer, an image in the
// command-line tools. Coordinates are the window's client coordinates.
class MRwCanvas {
 public:
  virtual ~MRwCanvas() = default;
  virtual void SetClip(const RwRect& clip) = 0;
  virtual void Fill(const RwRect& dst, uint32_t pixel) = 0;
  // Stretches src of a 300 x 216 RGB32 image (0xAARRGGBB, row stride 300) onto dst.
  virtual void StretchBlit(const uint32_t* image, const RwRect& src, const RwRect& dst) = 0;
};

// A monitor as the display layer reports it.
struct RwDeviceInfo {
  std::string description;
  RwRect monitor;  // virtual-screen coordinates
  int depth = 32;
};

// One per monitor: its place on the virtual screen and its own copy of the picture in the display
// format (the conversion surface), which every presentation to that monitor reads. The renderer
// brings it up to date when a window paints (or the copy is read), not at every change.
struct RwDevice {
  std::string description;
  RwRect monitor;
  int depth = 32;
  std::array<uint32_t, 16> colourMap{};  // the display's pixel value of each colour-table entry
  std::vector<uint32_t> conversion;      // 300 x 216, 0xAARRGGBB
};

// The CD+G screen: the 300 x 216 picture of 16 colours the pack interpreter changes, and its
// presentation in every attached window on every monitor. The interpreter thread changes the
// picture while the UI thread paints, so every operation takes the renderer's lock.
//
// Converting screen memory to the display's pixels is deferred: presenting, redrawing, a colour
// load, a preset or a scroll only records which tiles of the conversion surfaces are due, and
// the next paint converts them, once, with the colour table of that moment. A stream that loads
// colours many times between two frames therefore converts the screen once per frame.
class MRwRenderer {
 public:
  static constexpr int kWidth = 300;
  static constexpr int kHeight = 216;
  static constexpr int kPitch = 304;
  static constexpr int kTileWidth = 6;
  static constexpr int kTileHeight = 12;
  static constexpr int kMaxRow = 17;
  static constexpr int kMaxColumn = 49;
  static constexpr int kMaxHorizontalOffset = 5;
  static constexpr int kMaxVerticalOffset = 11;
  static constexpr RwRect kVisible{6, 12, 294, 204};
  static constexpr RwRect kWhole{0, 0, kWidth, kHeight};

  using DeviceEnumerator = std::function<std::vector<RwDeviceInfo>()>;

  // Called at the start of every renderer's destruction, before it is gone: users that keep a
  // pointer to a renderer they do not own (the CD+G engine) stop drawing on it and forget it.
  // Adding the same listener again changes nothing.
  using DestroyListener = void (*)(MRwRenderer* renderer);
  static void AddDestroyListener(DestroyListener listener);

  // Without an enumerator (the program's viewer gives the Qt screens') the renderer has no
  // device and draws nothing.
  explicit MRwRenderer(DeviceEnumerator enumerate = {});
  ~MRwRenderer();
  MRwRenderer(const MRwRenderer&) = delete;
  MRwRenderer& operator=(const MRwRenderer&) = delete;

  // Windows.
  bool AttachWindow(MRwWindowTarget* window);
  bool DetachWindow(MRwWindowTarget* window);
  int GetWindowCount() const;
  MRwWindowTarget* GetWindowAt(int index) const;

  // Devices (enumerated first when there are none). The pointer stays valid for the renderer's
  // life; the record is read-only to callers.
  int GetDeviceCount();
  const RwDevice* GetDeviceAt(int index);

  // Builds the shared screen once: 0 on success, -1 when already built or without a device.
  int InitScreen(int deviceIndex);

  // Instruction operations (the interpreter thread).
  void MemoryPreset(int colour);
  void BorderPreset(int colour);
  void DrawTile(int row, int column, int colour0, int colour1, const uint8_t rows[12]);
  void XorTile(int row, int column, int colour0, int colour1, const uint8_t rows[12]);
  void ScrollPreset(int colour, int hCommand, int hOffset, int vCommand, int vOffset);
  void ScrollCopy(int hCommand, int hOffset, int vCommand, int vOffset);
  void SetTransparentColour(int colour);
  // colours are Windows colour values (red in the low byte, then green, then blue).
  void LoadColours(int first, int count, const uint32_t* colours);

  // Presentation.
  void Refresh();
  void Present(const RwRect& rect);
  void RedrawAll();
  void DrawBorder();
  void FillScreen(int colour);

  // Paints a window's client area (the window's paint handler calls this). Draws the visible area
  // from each device's picture, moved by the scroll offsets and stretched to the client area, and
  // the border strips, each device for the part of the window on its monitor. False when nothing
  // was painted (no screen, the window is not attached or lies on no monitor).
  bool PaintWindow(MRwWindowTarget* window, MRwCanvas& canvas);

  // The screen model, for tools and tests. Copies are taken under the lock.
  bool HasScreen() const;
  std::vector<uint8_t> GetScreenMemory() const;  // 300 x 216 colour indexes, current buffer
  uint8_t GetPixel(int x, int y) const;
  std::array<uint32_t, 16> GetColourTable() const;
  int GetMemoryColour() const;
  int GetBorderColour() const;
  int GetTransparentColour() const;
  int GetHorizontalOffset() const;
  int GetVerticalOffset() const;
  // A device's conversion surface as the next paint shows it (pending conversions are made).
  std::vector<uint32_t> GetConversion(int deviceIndex) const;

  // The client-area geometry every window shares: a 300 x 216 screen point maps to
  // (x * W / 300, y * H / 216) of a W x H client area.
  static int MapX(int x, int width) { return x * width / kWidth; }
  static int MapY(int y, int height) { return y * height / kHeight; }
  static RwRect MapRect(const RwRect& r, int width, int height);
  // The four border strips of a W x H client area: top, left, bottom, right.
  static std::array<RwRect, 4> BorderStrips(int width, int height);
  static uint32_t PixelOf(uint32_t colourRef);  // Windows colour value -> 0xFFRRGGBB

 private:
  // Each takes the lock held.
  void EnsureDevicesLocked();
  void RefreshLocked();
  void PresentLocked(const RwRect& rect);
  void RedrawAllLocked();
  void DrawBorderLocked();
  void FillScreenLocked(int colour);
  // Asks every window to repaint the visible area.
  void InvalidateVisibleLocked();
  // Converts rect of screen memory on every device now.
  void ConvertLocked(const RwRect& rect) const;
  // Marks rect due for conversion at the next paint; a rectangle that is not whole tiles is
  // converted at once.
  void MarkDueLocked(const RwRect& rect);
  // Converts one tile now when it is due, before screen memory under it changes unseen.
  void SettleTileLocked(int row, int column);
  // Makes every due conversion (the paint and the read-out call this).
  void ConvertDueLocked() const;
  void TileLocked(int row, int column, int colour0, int colour1, const uint8_t rows[12], bool xorMode);
  void ScrollLocked(bool preset, int colour, int hCommand, int hOffset, int vCommand, int vOffset);
  // Calls f(window, device, client area in client coordinates of that device's part) for each
  // attached window and each device it lies on.
  template <typename F>
  void ForEachPlacementLocked(F&& f);

  mutable std::mutex lock_;
  DeviceEnumerator enumerate_;
  std::vector<std::unique_ptr<RwDevice>> devices_;
  std::array<uint32_t, 16> colourTable_{};
  int memoryColour_ = 0;
  int borderColour_ = 0;
  int transparentColour_ = 0;
  int hOffset_ = 0;
  int vOffset_ = 0;
  std::vector<MRwWindowTarget*> windows_;
  // The two screen buffers, 304 bytes a row; current_ and back_ point into them and swap on
  // scrolls. Empty until InitScreen.
  std::vector<uint8_t> buffers_[2];
  uint8_t* current_ = nullptr;
  uint8_t* back_ = nullptr;
  // Tiles of the conversion surfaces due for conversion: bit c of row r for tile (r, c).
  mutable std::array<uint64_t, kMaxRow + 1> due_{};
};
