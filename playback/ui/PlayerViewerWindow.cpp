#include "playback/ui/PlayerViewerWindow.h"

#include <QWidget>
#include <memory>

#include "playback/player/PlayerViewer.h"
#include "playback/ui/RwScreens.h"
#include "playback/ui/ViewerWindow.h"
#include "shell/UiServices.h"

namespace {

class ViewerWindowHost : public PlayerViewer {
 public:
  bool Create(const RwRect& r) override {
    constexpr uint32_t kStyle = 0x90040000u;
    constexpr uint32_t kFeatures = 23;
    auto* parent = static_cast<QWidget*>(GetUiServices().MainWindow());
    return window_.CreateViewer(parent, QString(), kStyle, 0, r.left, r.top, r.Width(), r.Height(), kFeatures);
  }
  void Attach(MRwRenderer* renderer) override { renderer->AttachWindow(&window_); }
  void SetFullScreen(bool on, int monitor) override { window_.SetFullScreen(on, monitor); }
  bool IsFullScreen() const override { return window_.IsFullScreen(); }
  RwRect GetWindowRect() const override {
    const QRect g = window_.frameGeometry();
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  }
  void Hide() override { window_.hide(); }
  MRwRenderer::DeviceEnumerator Devices() const override { return ScreenDevices(); }

 private:
  MRwViewerWindow window_;
};

}  // namespace

std::unique_ptr<PlayerViewer> MakePlayerViewerWindow() { return std::make_unique<ViewerWindowHost>(); }

void InstallPlayerViewerWindows() {
  SetPlayerViewerFactory(MakePlayerViewerWindow);
}
