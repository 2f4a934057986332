/*
 * Holds the one lyrics display in three file-scope objects: viewer, renderer and pack interpreter.
 * Create places the viewer from the stored play-window rectangle, or a default near the screen's
 * lower right. It then builds the renderer for the viewer's devices, attaches the viewer and makes
 * a fresh interpreter. Stop blanks the screen and drops the interpreter. Delete drops the
 * interpreter, the renderer and then the viewer. FinishViewer stores the viewer's final rectangle
 * only when it differs from the stored one by more than the frame margin.
 */
#include "playback/player/PlayerDisplay.h"

#include <memory>

#include "playback/cdg/RwOffscreen.h"
#include "playback/cdg/RwPlayer.h"
#include "playback/cdg/RwRenderer.h"
#include "shell/SettingsStore.h"

namespace {

std::unique_ptr<PlayerViewer> g_viewer;
std::unique_ptr<MRwRenderer> g_renderer;
std::unique_ptr<MRwPlayer> g_interpreter;

// Draws into memory where the program has no windows.
class OffscreenViewer : public PlayerViewer {
 public:
  bool Create(const RwRect& rect) override {
    rect_ = rect;
    // The offscreen window is the rectangle shrunk by kFrame on each side: {10,10,410,290} gives
    // {14,14,406,286}.
    window_.Move({rect.left + kFrame, rect.top + kFrame, rect.right - kFrame, rect.bottom - kFrame});
    return true;
  }
  void Attach(MRwRenderer* renderer) override { renderer->AttachWindow(&window_); }
  void SetFullScreen(bool on, int) override { fullScreen_ = on; }
  bool IsFullScreen() const override { return fullScreen_; }
  RwRect GetWindowRect() const override { return rect_; }
  void Hide() override {}
  MRwRenderer::DeviceEnumerator Devices() const override { return OffscreenDevices(); }

 private:
  static constexpr int kFrame = 4;
  RwOffscreenWindow window_{{0, 0, MRwRenderer::kWidth, MRwRenderer::kHeight}};
  RwRect rect_;
  bool fullScreen_ = false;
};

RwRect StoredRect(CSettingsStore* s) {
  return {s->GetPlayWndLeftPos(), s->GetPlayWndTopPos(), s->GetPlayWndRightPos(), s->GetPlayWndBottomPos()};
}

void StoreRect(CSettingsStore* s, const RwRect& r) {
  s->SetPlayWndLeftPos(r.left);
  s->SetPlayWndTopPos(r.top);
  s->SetPlayWndRightPos(r.right);
  s->SetPlayWndBottomPos(r.bottom);
}

}  // namespace

void PlayerDisplay::Create(PlayerViewerFactory viewers) {
  CSettingsStore* s = GetSettings();
  if (!g_viewer) {
    RwRect r = StoredRect(s);
    // A stored rectangle narrower than 41 or no taller than 40 counts as unset. The default is 360
    // by 280 pixels, 40 from the right and bottom screen edges.
    if (r.Width() < 41 || r.Height() <= 40) {
      const int w = CSettingsStore::ScreenWidth(), h = CSettingsStore::ScreenHeight();
      r = {w - 400, h - 320, w - 40, h - 40};
      StoreRect(s, r);
    }
    if (viewers) g_viewer = viewers();
    // Offscreen when there is no factory or it returns none.
    if (!g_viewer) g_viewer = std::make_unique<OffscreenViewer>();
    // The window's frame lies 2 pixels inside the stored rectangle, so a viewer left where it
    // was made keeps the settings.
    g_viewer->Create({r.left + 2, r.top + 2, r.right - 2, r.bottom - 2});
  }
  // The previous interpreter is deleted before the screen is rebuilt; the viewer and renderer are
  // kept from song to song.
  g_interpreter.reset();
  if (!g_renderer) g_renderer = std::make_unique<MRwRenderer>(g_viewer->Devices());
  g_renderer->InitScreen(0);
  g_viewer->Attach(g_renderer.get());
  g_interpreter = std::make_unique<MRwPlayer>(g_renderer.get());
}

void PlayerDisplay::Stop() {
  if (g_interpreter) g_interpreter->Stop();
  if (g_renderer) {
    // Sixteen zero entries load an all-black palette before the presets and the refresh.
    const uint32_t black[16] = {};
    g_renderer->LoadColours(0, 16, black);
    g_renderer->BorderPreset(0);
    g_renderer->MemoryPreset(0);
    g_renderer->Refresh();
  }
  g_interpreter.reset();
}

void PlayerDisplay::Delete() {
  // The interpreter is stopped before the renderer it draws through is deleted.
  if (g_interpreter) g_interpreter->Stop();
  g_interpreter.reset();
  g_renderer.reset();  // detaches the viewer's targets
  g_viewer.reset();
}

void PlayerDisplay::FinishViewer(int& fullScreen) {
  if (!g_viewer) return;
  CSettingsStore* s = GetSettings();
  fullScreen = g_viewer->IsFullScreen() ? 1 : 0;
  s->SetRWViewerSize(fullScreen);
  g_viewer->Hide();
  // Full screen is left after its state is read, so the rectangle read next is the windowed one.
  g_viewer->SetFullScreen(false, 1);
  const RwRect w = g_viewer->GetWindowRect();
  const RwRect st = StoredRect(s);
  // inside holds when the first edge lies 1 to 4 pixels beyond the second. Create's 2-pixel margin
  // passes, for example stored left 100 and window left 102. A moved or resized window fails and
  // is stored.
  auto inside = [](int in, int out) { return in > out && in - out < 5; };
  const bool kept = inside(w.left, st.left) && inside(w.top, st.top) && inside(st.right, w.right) &&
                    inside(st.bottom, w.bottom);
  if (!kept) StoreRect(s, w);
}

MRwRenderer* PlayerDisplay::Renderer() { return g_renderer.get(); }
PlayerViewer* PlayerDisplay::Viewer() { return g_viewer.get(); }
MRwPlayer* PlayerDisplay::Interpreter() { return g_interpreter.get(); }
