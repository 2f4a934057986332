#pragma once

#include <cstdint>
#include <vector>

#include "playback/cdg/RwRenderer.h"

// The picture without a display: an image to paint a window into, a window that is only a client
// rectangle, and a monitor that is only memory. The command-line tools, the benchmark and the
// tests show the CD+G screen through these.

class RwImageCanvas : public MRwCanvas {
 public:
  RwImageCanvas(int width, int height, uint32_t background = 0xFF000000u);

  void SetClip(const RwRect& clip) override;
  void Fill(const RwRect& dst, uint32_t pixel) override;
  void StretchBlit(const uint32_t* image, const RwRect& src, const RwRect& dst) override;

  int Width() const { return width_; }
  int Height() const { return height_; }
  uint32_t At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  const std::vector<uint32_t>& Pixels() const { return pixels_; }

 private:
  int width_;
  int height_;
  RwRect clip_;
  std::vector<uint32_t> pixels_;
  std::vector<int> columns_;
};

class RwOffscreenWindow : public MRwWindowTarget {
 public:
  explicit RwOffscreenWindow(const RwRect& clientScreenRect) : client_(clientScreenRect) {}
  ~RwOffscreenWindow() override {
    if (renderer_) renderer_->DetachWindow(this);
  }
  RwOffscreenWindow(const RwOffscreenWindow&) = delete;
  RwOffscreenWindow& operator=(const RwOffscreenWindow&) = delete;

  void SetRendererLink(MRwRenderer* renderer) override { renderer_ = renderer; }
  MRwRenderer* GetRendererLink() const override { return renderer_; }
  RwRect GetClientScreenRect() const override { return client_; }
  void InvalidateClient(const RwRect& clientRect) override { invalidated_.push_back(clientRect); }

  void Move(const RwRect& clientScreenRect) { client_ = clientScreenRect; }
  const std::vector<RwRect>& Invalidated() const { return invalidated_; }
  void ClearInvalidated() { invalidated_.clear(); }

 private:
  MRwRenderer* renderer_ = nullptr;
  RwRect client_;
  std::vector<RwRect> invalidated_;
};

// One memory monitor of 300 x 216 at the origin: what a 300 x 216 viewer shows, without a screen.
MRwRenderer::DeviceEnumerator OffscreenDevices();
