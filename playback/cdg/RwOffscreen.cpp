/*
 * Draws CD+G pictures into an in-memory pixel image: a canvas fills rectangles and stretches a
 * source image onto itself by nearest-pixel sampling, both held to a clip kept inside the image,
 * and a device list offers one memory device of the renderer's size.
 */
#include "playback/cdg/RwOffscreen.h"

#include <algorithm>

RwImageCanvas::RwImageCanvas(int width, int height, uint32_t background)
    : width_(width), height_(height), clip_{0, 0, width, height},
      pixels_(static_cast<size_t>(width) * height, background) {}

void RwImageCanvas::SetClip(const RwRect& clip) {
  // Keeping the clip inside the image lets Fill and StretchBlit index pixels_ without further
  // bounds checks.
  clip_ = clip.Intersect({0, 0, width_, height_});
}

void RwImageCanvas::Fill(const RwRect& dst, uint32_t pixel) {
  const RwRect r = dst.Intersect(clip_);
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t* line = &pixels_[static_cast<size_t>(y) * width_];
    for (int x = r.left; x < r.right; ++x) line[x] = pixel;
  }
}

void RwImageCanvas::StretchBlit(const uint32_t* image, const RwRect& src, const RwRect& dst) {
  if (dst.IsEmpty() || src.IsEmpty()) return;
  const RwRect r = dst.Intersect(clip_);
  const int64_t sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
  // Each target pixel takes the source pixel under its centre.
  columns_.resize(static_cast<size_t>(std::max(r.Width(), 0)));
  for (int x = r.left; x < r.right; ++x) {
    // Example: 300 source columns onto 600, offset 5: (11*300)/1200 = 2, as does offset 4.
    columns_[x - r.left] = static_cast<int>(src.left + ((2 * (x - dst.left) + 1) * sw) / (2 * dw));
  }
  for (int y = r.top; y < r.bottom; ++y) {
    const int64_t sy = src.top + ((2 * (y - dst.top) + 1) * sh) / (2 * dh);
    // Source rows lie kWidth pixels apart, whatever src's width.
    const uint32_t* srcLine = image + sy * MRwRenderer::kWidth;
    uint32_t* line = &pixels_[static_cast<size_t>(y) * width_ + r.left];
    for (size_t i = 0; i < columns_.size(); ++i) line[i] = srcLine[columns_[i]];
  }
}

MRwRenderer::DeviceEnumerator OffscreenDevices() {
  return [] {
    return std::vector<RwDeviceInfo>{
        {"memory", {0, 0, MRwRenderer::kWidth, MRwRenderer::kHeight}, 32}};
  };
}
