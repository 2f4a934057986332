#pragma once

#include <memory>

#include "playback/cdg/RwRenderer.h"

// The lyrics window of the song player, as the player sees it. The program hands its player a
// factory of real windows; without one the player draws into an offscreen target.
class PlayerViewer {
 public:
  virtual ~PlayerViewer() = default;
  // Creates the window (a child of the main window, no title) with its outer rectangle.
  virtual bool Create(const RwRect& rect) = 0;
  // Attaches every target of this viewer to the renderer.
  virtual void Attach(MRwRenderer* renderer) = 0;
  virtual void SetFullScreen(bool on, int monitor) = 0;
  virtual bool IsFullScreen() const = 0;
  // The outer rectangle of the window now.
  virtual RwRect GetWindowRect() const = 0;
  virtual void Hide() = 0;
  // The screens a renderer for this viewer draws for; empty: the program's default list.
  virtual MRwRenderer::DeviceEnumerator Devices() const { return {}; }
};

// What a song player makes its lyrics window with; none: it draws into an offscreen target.
using PlayerViewerFactory = std::unique_ptr<PlayerViewer> (*)();
