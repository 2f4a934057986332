#pragma once

#include <memory>

#include "playback/player/PlayerViewer.h"

class MRwViewerWindow;

// The song player's viewer over one viewer window, a child of the main window. A measurement
// that watches the pictures gives a window of its own kind and attaches its own targets beside.
class PlayerViewerWindowHost : public PlayerViewer {
 public:
  PlayerViewerWindowHost();
  explicit PlayerViewerWindowHost(std::unique_ptr<MRwViewerWindow> window);
  ~PlayerViewerWindowHost() override;

  bool Create(const RwRect& r) override;
  void Attach(MRwRenderer* renderer) override;
  void SetFullScreen(bool on, int monitor) override;
  bool IsFullScreen() const override;
  RwRect GetWindowRect() const override;
  void Hide() override;
  // The screens of the machine, for the renderer that draws into this window.
  MRwRenderer::DeviceEnumerator Devices() const override;

 private:
  std::unique_ptr<MRwViewerWindow> window_;
};

// One viewer window for the song player.
std::unique_ptr<PlayerViewer> MakePlayerViewerWindow();
