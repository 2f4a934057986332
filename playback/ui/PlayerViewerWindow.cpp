/*
 * Adapts an MRwViewerWindow to the PlayerViewer interface. The host owns the window through a
 * unique_ptr and forwards creation, renderer attachment, full-screen control, geometry and hiding
 * to it. The default constructor makes its own window, and the other constructor takes one in.
 */
#include "playback/ui/PlayerViewerWindow.h"

#include <QWidget>
#include <memory>

#include "playback/ui/RwScreens.h"
#include "playback/ui/ViewerWindow.h"
#include "shell/UiServices.h"

PlayerViewerWindowHost::PlayerViewerWindowHost() : PlayerViewerWindowHost(std::make_unique<MRwViewerWindow>()) {}

// The host takes ownership, and the window is destroyed with the host.
PlayerViewerWindowHost::PlayerViewerWindowHost(std::unique_ptr<MRwViewerWindow> window) : window_(std::move(window)) {}

PlayerViewerWindowHost::~PlayerViewerWindowHost() = default;

bool PlayerViewerWindowHost::Create(const RwRect& r) {
  constexpr uint32_t kStyle = 0x90040000u;
  constexpr uint32_t kFeatures = 23;
  auto* parent = static_cast<QWidget*>(GetUiServices().MainWindow());
  // The viewer is parented to the main window, and the rectangle is passed as its left and top
  // edges with its width and height.
  return window_->CreateViewer(parent, QString(), kStyle, 0, r.left, r.top, r.Width(), r.Height(), kFeatures);
}

void PlayerViewerWindowHost::Attach(MRwRenderer* renderer) { renderer->AttachWindow(window_.get()); }
void PlayerViewerWindowHost::SetFullScreen(bool on, int monitor) { window_->SetFullScreen(on, monitor); }
bool PlayerViewerWindowHost::IsFullScreen() const { return window_->IsFullScreen(); }

RwRect PlayerViewerWindowHost::GetWindowRect() const {
  const QRect g = window_->frameGeometry();
  // The right and bottom edges are left + width and top + height: a window at x 10 with width 100
  // gives right 110.
  return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void PlayerViewerWindowHost::Hide() { window_->hide(); }

MRwRenderer::DeviceEnumerator PlayerViewerWindowHost::Devices() const { return ScreenDevices(); }

// Returns a host that owns a new window, typed as its PlayerViewer interface.
std::unique_ptr<PlayerViewer> MakePlayerViewerWindow() { return std::make_unique<PlayerViewerWindowHost>(); }
