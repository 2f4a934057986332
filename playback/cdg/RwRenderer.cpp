/*
 * Keeps the CD+G screen as two buffers of 4-bit colour indexes with a 304-byte pitch, plus a
 * 32-bit copy of it per monitor, and tells attached windows which client rectangles to repaint.
 * Instructions change current_, with scrolls writing into back_ and swapping the two pointers.
 * They then mark the changed tiles in due_ and invalidate the matching window parts. PaintWindow
 * and GetConversion run ConvertDueLocked to turn due tiles into device pixels before they draw or
 * copy. Public methods take lock_ and hand over to a ...Locked twin, so those twins call one
 * another without locking again.
 */
#include "playback/cdg/RwRenderer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Function-local statics: built on first use and shared by every renderer in the process.
std::mutex& DestroyListenersLock() {
  static std::mutex lock;
  return lock;
}

std::vector<MRwRenderer::DestroyListener>& DestroyListeners() {
  static std::vector<MRwRenderer::DestroyListener> listeners;
  return listeners;
}

}  // namespace

void MRwRenderer::AddDestroyListener(DestroyListener listener) {
  if (!listener) return;
  std::lock_guard<std::mutex> guard(DestroyListenersLock());
  auto& all = DestroyListeners();
  // A null listener is ignored and a duplicate is not added twice.
  if (std::find(all.begin(), all.end(), listener) == all.end()) all.push_back(listener);
}

RwRect RwRect::Intersect(const RwRect& o) const {
  RwRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
           std::min(bottom, o.bottom)};
  // An empty result is returned as all zeros. For example, {0,0,10,10} with {20,20,30,30} would
  // give {20,20,10,10}, which becomes {}.
  if (r.IsEmpty()) return {};
  return r;
}

MRwRenderer::MRwRenderer(DeviceEnumerator enumerate) : enumerate_(std::move(enumerate)) {
  {
    // The scope releases lock_ before InitScreen, which takes the same non-recursive mutex itself.
    std::lock_guard<std::mutex> guard(lock_);
    EnsureDevicesLocked();
  }
  InitScreen(0);
}

MRwRenderer::~MRwRenderer() {
  std::vector<DestroyListener> listeners;
  {
    std::lock_guard<std::mutex> guard(DestroyListenersLock());
    // Listeners are copied and then called without the listener lock, so a listener may call
    // AddDestroyListener without deadlocking.
    listeners = DestroyListeners();
  }
  for (DestroyListener listener : listeners) listener(this);
  std::lock_guard<std::mutex> guard(lock_);
  // Clearing each link keeps a window's own destructor, like RwOffscreenWindow's, from calling
  // DetachWindow on this renderer.
  for (MRwWindowTarget* window : windows_) window->SetRendererLink(nullptr);
  windows_.clear();
}

// ---------------------------------------------------------------------------------------------
// Windows and devices

bool MRwRenderer::AttachWindow(MRwWindowTarget* window) {
  if (!window) return false;
  std::lock_guard<std::mutex> guard(lock_);
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) {
    windows_.push_back(window);
  }
  // The link is set again even when the window was already attached.
  window->SetRendererLink(this);
  return true;
}

bool MRwRenderer::DetachWindow(MRwWindowTarget* window) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = std::find(windows_.begin(), windows_.end(), window);
  if (it == windows_.end()) return false;
  windows_.erase(it);
  window->SetRendererLink(nullptr);
  return true;
}

int MRwRenderer::GetWindowCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(windows_.size());
}

MRwWindowTarget* MRwRenderer::GetWindowAt(int index) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (index < 0 || index >= static_cast<int>(windows_.size())) return nullptr;
  return windows_[index];
}

void MRwRenderer::EnsureDevicesLocked() {
  // Devices are enumerated only while the list is empty, so an enumerator that returned nothing is
  // asked again on the next call.
  if (!devices_.empty() || !enumerate_) return;
  for (const RwDeviceInfo& info : enumerate_()) {
    auto device = std::make_unique<RwDevice>();
    device->description = info.description;
    device->monitor = info.monitor;
    device->depth = info.depth;
    for (int i = 0; i < 16; ++i) device->colourMap[i] = PixelOf(colourTable_[i]);
    // Each surface starts as PixelOf(0), which is opaque black 0xFF000000.
    device->conversion.assign(kWidth * kHeight, PixelOf(0));
    devices_.push_back(std::move(device));
  }
}

int MRwRenderer::GetDeviceCount() {
  std::lock_guard<std::mutex> guard(lock_);
  EnsureDevicesLocked();
  return static_cast<int>(devices_.size());
}

const RwDevice* MRwRenderer::GetDeviceAt(int index) {
  std::lock_guard<std::mutex> guard(lock_);
  EnsureDevicesLocked();
  if (index < 0 || index >= static_cast<int>(devices_.size())) return nullptr;
  return devices_[index].get();
}

int MRwRenderer::InitScreen(int /*deviceIndex*/) {
  // Every device reads the same two buffers, so which device "owns" them makes no difference.
  std::lock_guard<std::mutex> guard(lock_);
  // A non-null current_ marks the screen as built; the constructor's call usually builds it, so
  // later calls return -1.
  if (current_) return -1;
  EnsureDevicesLocked();
  if (devices_.empty()) return -1;
  // Each buffer is 304 * 216 = 65664 bytes of colour 0.
  for (auto& buffer : buffers_) buffer.assign(kPitch * kHeight, 0);
  current_ = buffers_[0].data();
  back_ = buffers_[1].data();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Geometry

RwRect MRwRenderer::MapRect(const RwRect& r, int width, int height) {
  // Truncating division: in a 600-wide client, x 6 maps to 12 and x 294 maps to 588.
  return {MapX(r.left, width), MapY(r.top, height), MapX(r.right, width), MapY(r.bottom, height)};
}

std::array<RwRect, 4> MRwRenderer::BorderStrips(int width, int height) {
  const int top = MapY(kVisible.top, height);
  const int bottom = MapY(kVisible.bottom, height);
  // In a 300 x 216 client the strips are {0,0,300,12}, {0,12,6,204}, {0,204,300,216} and
  // {294,12,300,204}.
  return {RwRect{0, 0, width, top}, RwRect{0, top, MapX(kVisible.left, width), bottom},
          RwRect{0, bottom, width, height}, RwRect{MapX(kVisible.right, width), top, width, bottom}};
}

uint32_t MRwRenderer::PixelOf(uint32_t colourRef) {
  const uint32_t r = colourRef & 0xFF, g = (colourRef >> 8) & 0xFF, b = (colourRef >> 16) & 0xFF;
  // Swaps the red and blue bytes and adds opaque alpha: 0x0000FF becomes 0xFFFF0000.
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

template <typename F>
void MRwRenderer::ForEachPlacementLocked(F&& f) {
  for (MRwWindowTarget* window : windows_) {
    const RwRect client = window->GetClientScreenRect();
    if (client.IsEmpty()) continue;
    for (auto& device : devices_) {
      const RwRect part = client.Intersect(device->monitor);
      if (part.IsEmpty()) continue;
      // width and height are the whole client's, so mapping uses the full window even when only
      // part of it lies on this monitor.
      f(window, *device, part.Offset(-client.left, -client.top), client.Width(), client.Height());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Presentation

void MRwRenderer::ConvertLocked(const RwRect& rect) const {
  const RwRect r = rect.Intersect(kWhole);
  if (r.IsEmpty()) return;
  for (const auto& device : devices_) {
    const std::array<uint32_t, 16>& map = device->colourMap;
    for (int y = r.top; y < r.bottom; ++y) {
      const uint8_t* src = current_ + y * kPitch;
      uint32_t* dst = device->conversion.data() + y * kWidth;
      // Only the low 4 bits of a memory byte index the map; the source rows step by kPitch and the
      // destination rows by kWidth.
      for (int x = r.left; x < r.right; ++x) dst[x] = map[src[x] & 0x0F];
    }
  }
}

void MRwRenderer::MarkDueLocked(const RwRect& rect) {
  const RwRect r = rect.Intersect(kWhole);
  if (r.IsEmpty()) return;
  // Only tile-aligned rectangles are kept as bits. kWhole is 50 columns by 18 rows, so each row's
  // bits 0-49 fit in 64 bits.
  if (r.left % kTileWidth || r.right % kTileWidth || r.top % kTileHeight ||
      r.bottom % kTileHeight) {
    // Deferring part of a tile would later convert the rest of it too.
    ConvertLocked(r);
    return;
  }
  const int firstColumn = r.left / kTileWidth, columns = r.Width() / kTileWidth;
  // For left 12 and width 18, firstColumn is 2 and columns is 3, so bits is 0b111 << 2 = 0x1C.
  const uint64_t bits = ((uint64_t{1} << columns) - 1) << firstColumn;
  for (int row = r.top / kTileHeight; row < r.bottom / kTileHeight; ++row) due_[row] |= bits;
}

void MRwRenderer::SettleTileLocked(int row, int column) {
  const uint64_t bit = uint64_t{1} << column;
  if (!(due_[row] & bit)) return;
  const int x0 = column * kTileWidth, y0 = row * kTileHeight;
  ConvertLocked({x0, y0, x0 + kTileWidth, y0 + kTileHeight});
  due_[row] &= ~bit;
}

// const only on the surface: due_ is mutable, so the read-outs can settle conversions.
void MRwRenderer::ConvertDueLocked() const {
  if (!current_) return;
  for (int row = 0; row <= kMaxRow; ++row) {
    uint64_t bits = due_[row];
    due_[row] = 0;
    // Each run of due tiles in the row is converted as one rectangle.
    while (bits) {
      // For bits 0b01110, first is 1 and run is 3, so x 6 to 24 of the row is converted and those
      // three bits are cleared.
      const int first = std::countr_zero(bits);
      const int run = std::countr_one(bits >> first);
      ConvertLocked({first * kTileWidth, row * kTileHeight, (first + run) * kTileWidth,
                     (row + 1) * kTileHeight});
      bits &= ~(((uint64_t{1} << run) - 1) << first);
    }
  }
}

void MRwRenderer::Refresh() {
  std::lock_guard<std::mutex> guard(lock_);
  RefreshLocked();
}

void MRwRenderer::RefreshLocked() {
  // Invalidates each window part as it stands, without marking any memory due.
  ForEachPlacementLocked([](MRwWindowTarget* window, RwDevice&, const RwRect& part, int, int) {
    window->InvalidateClient(part);
  });
}

void MRwRenderer::Present(const RwRect& rect) {
  std::lock_guard<std::mutex> guard(lock_);
  PresentLocked(rect);
}

void MRwRenderer::PresentLocked(const RwRect& rect) {
  if (!current_ || rect.IsEmpty()) return;
  MarkDueLocked(rect);
  // The rectangle of memory is shown where the scroll offsets put it, so that is the part of the
  // window to repaint.
  const RwRect shown = rect.Inflate(1).Offset(-hOffset_, -vOffset_).Intersect(kVisible);
  if (shown.IsEmpty()) return;
  ForEachPlacementLocked(
      [&](MRwWindowTarget* window, RwDevice&, const RwRect& part, int width, int height) {
        // MapRect truncates, so the extra client pixel covers stretched pixels that straddle the
        // mapped edges.
        const RwRect dirty = MapRect(shown, width, height).Inflate(1).Intersect(part);
        if (!dirty.IsEmpty()) window->InvalidateClient(dirty);
      });
}

void MRwRenderer::RedrawAll() {
  std::lock_guard<std::mutex> guard(lock_);
  RedrawAllLocked();
}

void MRwRenderer::RedrawAllLocked() {
  if (!current_) return;
  // The whole memory becomes due, and each window part is invalidated, border included.
  MarkDueLocked(kWhole);
  ForEachPlacementLocked([](MRwWindowTarget* window, RwDevice&, const RwRect& part, int, int) {
    window->InvalidateClient(part);
  });
}

void MRwRenderer::DrawBorder() {
  std::lock_guard<std::mutex> guard(lock_);
  DrawBorderLocked();
}

void MRwRenderer::DrawBorderLocked() {
  ForEachPlacementLocked(
      [](MRwWindowTarget* window, RwDevice&, const RwRect& part, int width, int height) {
        // Only the strips are invalidated; the border is painted straight from colourMap, so no
        // conversion is needed.
        for (const RwRect& strip : BorderStrips(width, height)) {
          const RwRect dirty = strip.Intersect(part);
          if (!dirty.IsEmpty()) window->InvalidateClient(dirty);
        }
      });
}

void MRwRenderer::FillScreen(int colour) {
  std::lock_guard<std::mutex> guard(lock_);
  FillScreenLocked(colour);
}

void MRwRenderer::FillScreenLocked(int colour) {
  if (colour < 0 || colour > 15) return;
  // The fill replaces whatever was due.
  due_.fill(0);
  for (auto& device : devices_) {
    std::fill(device->conversion.begin(), device->conversion.end(), device->colourMap[colour]);
  }
  // An out-of-range colour returns earlier and changes nothing.
  InvalidateVisibleLocked();
}

void MRwRenderer::InvalidateVisibleLocked() {
  ForEachPlacementLocked(
      [](MRwWindowTarget* window, RwDevice&, const RwRect& part, int width, int height) {
        const RwRect dirty = MapRect(kVisible, width, height).Intersect(part);
        if (!dirty.IsEmpty()) window->InvalidateClient(dirty);
      });
}

bool MRwRenderer::PaintWindow(MRwWindowTarget* window, MRwCanvas& canvas) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!current_ || std::find(windows_.begin(), windows_.end(), window) == windows_.end()) {
    return false;
  }
  const RwRect client = window->GetClientScreenRect();
  if (client.IsEmpty()) return false;
  // Conversions are made before drawing, so this paint shows every change marked so far.
  ConvertDueLocked();
  const int width = client.Width(), height = client.Height();
  // The source moves with the scroll offsets. With the largest offsets, 5 and 11, it reaches x 299
  // and y 215, still inside memory.
  const RwRect src = kVisible.Offset(hOffset_, vOffset_);
  const RwRect dst = MapRect(kVisible, width, height);
  const auto strips = BorderStrips(width, height);
  bool painted = false;
  for (auto& device : devices_) {
    const RwRect part = client.Intersect(device->monitor);
    if (part.IsEmpty()) continue;
    // Each device draws only the part of the window on its own monitor, from its own surface and
    // colour map.
    canvas.SetClip(part.Offset(-client.left, -client.top));
    canvas.StretchBlit(device->conversion.data(), src, dst);
    const uint32_t border = device->colourMap[borderColour_];
    for (const RwRect& strip : strips) {
      if (!strip.IsEmpty()) canvas.Fill(strip, border);
    }
    painted = true;
  }
  return painted;
}

// ---------------------------------------------------------------------------------------------
// Instructions

void MRwRenderer::MemoryPreset(int colour) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!current_) return;
  // An out-of-range colour keeps the previous memory colour but still refills memory with it,
  // padding bytes included.
  if (colour >= 0 && colour < 16) memoryColour_ = colour;
  std::memset(current_, memoryColour_, kPitch * kHeight);
  // Converting the filled memory gives the fill of the screen, so it waits for the next paint
  // like any other conversion.
  MarkDueLocked(kWhole);
  InvalidateVisibleLocked();
}

void MRwRenderer::BorderPreset(int colour) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!current_) return;
  // An out-of-range colour keeps the old border, which is still invalidated again.
  if (colour >= 0 && colour < 16) borderColour_ = colour;
  DrawBorderLocked();
}

void MRwRenderer::DrawTile(int row, int column, int colour0, int colour1, const uint8_t rows[12]) {
  std::lock_guard<std::mutex> guard(lock_);
  TileLocked(row, column, colour0, colour1, rows, false);
}

void MRwRenderer::XorTile(int row, int column, int colour0, int colour1, const uint8_t rows[12]) {
  std::lock_guard<std::mutex> guard(lock_);
  TileLocked(row, column, colour0, colour1, rows, true);
}

void MRwRenderer::TileLocked(int row, int column, int colour0, int colour1, const uint8_t rows[12],
                             bool xorMode) {
  if (!current_) return;
  // Rejected arguments, such as row 18 from the interpreter, only refresh the windows.
  if (colour0 < 0 || colour0 > 15 || colour1 < 0 || colour1 > 15 || row < 0 || row > kMaxRow ||
      column < 0 || column > kMaxColumn) {
    RefreshLocked();
    return;
  }
  // Row 0 and column 0 are border only; they reach the window with the next full redraw, so a
  // conversion already due there is made with the memory before this tile.
  const bool shown = row > 0 && column > 0;
  if (!shown) SettleTileLocked(row, column);
  const int x0 = column * kTileWidth, y0 = row * kTileHeight;
  const auto c0 = static_cast<uint8_t>(colour0), c1 = static_cast<uint8_t>(colour1);
  for (int r = 0; r < kTileHeight; ++r) {
    uint8_t* line = current_ + (y0 + r) * kPitch + x0;
    const uint8_t symbol = rows[r];
    for (int k = 0; k < kTileWidth; ++k) {
      // Symbol bit 5 is the tile's leftmost pixel and bit 0 its rightmost. XOR of two indexes in
      // 0-15 stays in 0-15.
      const uint8_t c = (symbol & (0x20 >> k)) ? c1 : c0;
      line[k] = xorMode ? static_cast<uint8_t>(line[k] ^ c) : c;
    }
  }
  if (shown) PresentLocked({x0, y0, x0 + kTileWidth, y0 + kTileHeight});
}

void MRwRenderer::ScrollPreset(int colour, int hCommand, int hOffset, int vCommand, int vOffset) {
  std::lock_guard<std::mutex> guard(lock_);
  ScrollLocked(true, colour, hCommand, hOffset, vCommand, vOffset);
}

void MRwRenderer::ScrollCopy(int hCommand, int hOffset, int vCommand, int vOffset) {
  std::lock_guard<std::mutex> guard(lock_);
  ScrollLocked(false, 0, hCommand, hOffset, vCommand, vOffset);
}

void MRwRenderer::ScrollLocked(bool preset, int colour, int hCommand, int hOffset, int vCommand,
                               int vOffset) {
  if (!current_) return;
  // Offsets beyond one tile would show pixels past the 300 x 216 picture.
  hOffset_ = std::clamp(hOffset, 0, kMaxHorizontalOffset);
  vOffset_ = std::clamp(vOffset, 0, kMaxVerticalOffset);
  // Command 3 is undefined and moves nothing.
  const bool hMove = hCommand == 1 || hCommand == 2;
  const bool vMove = vCommand == 1 || vCommand == 2;
  if (!hMove && !vMove) {
    RefreshLocked();
    return;
  }
  const auto fill = static_cast<uint8_t>(colour & 0x0F);
  if (hMove) {
    // Right: back x 6-299 <- current x 0-293, the new left column from the colour or the old
    // right column. Left: the mirror image.
    const int keep = kWidth - kTileWidth;
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* src = current_ + y * kPitch;
      uint8_t* dst = back_ + y * kPitch;
      if (hCommand == 1) {
        std::memcpy(dst + kTileWidth, src, keep);
        if (preset) std::memset(dst, fill, kTileWidth);
        else std::memcpy(dst, src + keep, kTileWidth);
      } else {
        std::memcpy(dst, src + kTileWidth, keep);
        if (preset) std::memset(dst + keep, fill, kTileWidth);
        else std::memcpy(dst + keep, src, kTileWidth);
      }
    }
    // After each step back_ again holds the stale buffer that the next step overwrites.
    std::swap(current_, back_);
  }
  if (vMove) {
    // Works on the result of the horizontal step, so an instruction carrying both moves the
    // picture both ways.
    const int keep = kHeight - kTileHeight;
    const size_t tileRows = static_cast<size_t>(kTileHeight) * kPitch;
    const size_t keepRows = static_cast<size_t>(keep) * kPitch;
    if (vCommand == 1) {
      // For example, a downward copy moves rows 0-203 to 12-215 and rows 204-215 to 0-11.
      std::memcpy(back_ + tileRows, current_, keepRows);
      if (preset) std::memset(back_, fill, tileRows);
      else std::memcpy(back_, current_ + keepRows, tileRows);
    } else {
      std::memcpy(back_, current_ + tileRows, keepRows);
      if (preset) std::memset(back_ + keepRows, fill, tileRows);
      else std::memcpy(back_ + keepRows, current_, tileRows);
    }
    std::swap(current_, back_);
  }
  // The whole memory moved, so all of it is marked due and the whole shown area is invalidated.
  PresentLocked(kWhole);
}

void MRwRenderer::SetTransparentColour(int colour) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!current_) return;
  transparentColour_ = colour;
}

void MRwRenderer::LoadColours(int first, int count, const uint32_t* colours) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!current_ || !colours || first < 0 || first > 15 || count <= 0) return;
  // The count is capped so it never runs past entry 15: first 12 with count 8 loads 4 entries. The
  // top byte of each value is dropped.
  count = std::min(count, 16 - first);
  for (int i = 0; i < count; ++i) colourTable_[first + i] = colours[i] & 0xFFFFFF;
  for (auto& device : devices_) {
    for (int i = 0; i < 16; ++i) device->colourMap[i] = PixelOf(colourTable_[i]);
  }
  // Every device map is rebuilt, so the full redraw converts the whole screen once, at the next
  // paint, with the final table.
  RedrawAllLocked();
}

// ---------------------------------------------------------------------------------------------
// Screen model read-out

bool MRwRenderer::HasScreen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return current_ != nullptr;
}

std::vector<uint8_t> MRwRenderer::GetScreenMemory() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<uint8_t> out;
  if (!current_) return out;
  out.resize(kWidth * kHeight);
  // The 4 padding bytes of each row are dropped, leaving 300 * 216 = 64800 bytes.
  for (int y = 0; y < kHeight; ++y) std::memcpy(&out[y * kWidth], current_ + y * kPitch, kWidth);
  return out;
}

uint8_t MRwRenderer::GetPixel(int x, int y) const {
  std::lock_guard<std::mutex> guard(lock_);
  // Outside the screen, or before it is built, the answer is 0, the same as colour 0.
  if (!current_ || x < 0 || x >= kWidth || y < 0 || y >= kHeight) return 0;
  return current_[y * kPitch + x];
}

std::array<uint32_t, 16> MRwRenderer::GetColourTable() const {
  std::lock_guard<std::mutex> guard(lock_);
  return colourTable_;
}

int MRwRenderer::GetMemoryColour() const {
  std::lock_guard<std::mutex> guard(lock_);
  return memoryColour_;
}

int MRwRenderer::GetBorderColour() const {
  std::lock_guard<std::mutex> guard(lock_);
  return borderColour_;
}

int MRwRenderer::GetTransparentColour() const {
  std::lock_guard<std::mutex> guard(lock_);
  return transparentColour_;
}

int MRwRenderer::GetHorizontalOffset() const {
  std::lock_guard<std::mutex> guard(lock_);
  return hOffset_;
}

int MRwRenderer::GetVerticalOffset() const {
  std::lock_guard<std::mutex> guard(lock_);
  return vOffset_;
}

std::vector<uint32_t> MRwRenderer::GetConversion(int deviceIndex) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (deviceIndex < 0 || deviceIndex >= static_cast<int>(devices_.size())) return {};
  // Settling clears due_ for every device, so the copy returned matches what the next paint would
  // show.
  ConvertDueLocked();
  return devices_[deviceIndex]->conversion;
}
