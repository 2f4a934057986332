// play-probe [--key K] [--vocal] [--channel 1|2|3] [--volume V] [--snap SECONDS:OUT.png]... TYPE:PATH...
//
// Plays the songs as a Play List through the song player, with a viewer window and the real sound
// output. Each --snap writes what the viewer shows (300 x 216, the picture of `cdg-snap --shown`)
// that many seconds after the first song started. The program's settings apply. Prints
// "<index> <TYPE> <status>" for each song (REMOVED: played and taken off the list, as
// "RetainSongAfterPlay" 0 has it); exit status 0 when every song played, 1 otherwise, 2 on a
// usage error. SIGTERM, SIGINT or SIGHUP stops the list as Stop does: the lines are printed, what
// the songs left in the temp folder is removed, and the status is 1.
#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/sync/Event.h"
#include "playback/audio/AudioSongReader.h"
#include "playback/cdg/CdgPlayer.h"
#include "playback/player/PlayList.h"
#include "playback/player/Player.h"
#include "playback/player/PlayerViewer.h"
#include "playback/ui/PlayerViewerWindow.h"
#include "playback/cdg/RwOffscreen.h"
#include "playback/cdg/RwRenderer.h"
#include "playback/songs/Song.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "app/CoreServices.h"
#include "drives/SystemDrives.h"
#include "shell/Util.h"
#include "tools/PngFile.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: play-probe [--key K] [--vocal] [--channel 1|2|3] [--volume V] "
               "[--snap SECONDS:OUT.png]... TYPE:PATH...\n");
  return 2;
}

bool ParseInt(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

// The termination signal that came, 0 while none has.
volatile std::sig_atomic_t g_signal = 0;

void OnSignal(int sig) { g_signal = sig; }

// Message boxes go to standard error and are answered at once; pumping runs Qt's events, and
// stops the list once a termination signal has come.
class ProbeUi : public ScriptedUiServices {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned type, WindowRef parent) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
    return ScriptedUiServices::MessageBox(text, caption, type, parent);
  }
  bool PumpMessages(bool) override {
    QCoreApplication::processEvents();
    if (g_signal != 0 && player_ && !stopped_) {
      stopped_ = true;
      player_->Stop();
    }
    return true;
  }
  void SetPlayer(CPlayer* player) { player_ = player; }

 private:
  CPlayer* player_ = nullptr;
  bool stopped_ = false;
};

// The renderer the viewer of the song under way draws for; cleared before it goes away.
std::mutex g_snapLock;
MRwRenderer* g_snapRenderer = nullptr;
RwOffscreenWindow* g_snapTarget = nullptr;

void ForgetRenderer(MRwRenderer* renderer) {
  std::lock_guard<std::mutex> g(g_snapLock);
  if (g_snapRenderer == renderer) g_snapRenderer = nullptr;
}

// The viewer window, and beside it a target of the renderer's own size that the snaps paint.
class SnappedViewer : public PlayerViewer {
 public:
  SnappedViewer() : window_(MakePlayerViewerWindow()) {}
  ~SnappedViewer() override {
    std::lock_guard<std::mutex> g(g_snapLock);
    if (g_snapTarget == &target_) {
      g_snapTarget = nullptr;
      g_snapRenderer = nullptr;
    }
  }
  bool Create(const RwRect& rect) override { return window_->Create(rect); }
  void Attach(MRwRenderer* renderer) override {
    window_->Attach(renderer);
    const RwDevice* device = renderer->GetDeviceAt(0);
    const RwRect m = device ? device->monitor : RwRect{0, 0, MRwRenderer::kWidth, MRwRenderer::kHeight};
    target_.Move({m.left, m.top, m.left + MRwRenderer::kWidth, m.top + MRwRenderer::kHeight});
    renderer->AttachWindow(&target_);
    std::lock_guard<std::mutex> g(g_snapLock);
    g_snapRenderer = renderer;
    g_snapTarget = &target_;
  }
  void SetFullScreen(bool on, int monitor) override { window_->SetFullScreen(on, monitor); }
  bool IsFullScreen() const override { return window_->IsFullScreen(); }
  RwRect GetWindowRect() const override { return window_->GetWindowRect(); }
  void Hide() override { window_->Hide(); }
  MRwRenderer::DeviceEnumerator Devices() const override { return window_->Devices(); }

 private:
  std::unique_ptr<PlayerViewer> window_;
  RwOffscreenWindow target_{{0, 0, MRwRenderer::kWidth, MRwRenderer::kHeight}};
};

std::unique_ptr<PlayerViewer> MakeSnappedViewer() { return std::make_unique<SnappedViewer>(); }

bool WriteSnap(const std::string& path) {
  RwImageCanvas canvas(MRwRenderer::kWidth, MRwRenderer::kHeight);
  {
    std::lock_guard<std::mutex> g(g_snapLock);
    if (!g_snapRenderer || !g_snapTarget || !g_snapRenderer->PaintWindow(g_snapTarget, canvas)) return false;
  }
  std::vector<uint8_t> rgb;
  rgb.reserve(canvas.Pixels().size() * 3);
  for (uint32_t p : canvas.Pixels()) {
    rgb.push_back(static_cast<uint8_t>(p >> 16));
    rgb.push_back(static_cast<uint8_t>(p >> 8));
    rgb.push_back(static_cast<uint8_t>(p));
  }
  return WriteRgbPng(path, MRwRenderer::kWidth, MRwRenderer::kHeight, rgb);
}

struct Snap {
  double seconds = 0;
  std::string path;
};

std::string StatusWord(const CSong* song) {
  const int flags = song->GetFlags();
  if (flags & SONG_ERROR) return "ERROR";
  if (flags & SONG_PLAY) return "PLAY";
  if (flags & SONG_CUE) return "CUE";
  if (flags & SONG_READY) return "READY";
  return "NONE";
}

}  // namespace

int main(int argc, char** argv) {
  int key = 0, channel = 1, volume = 100;
  bool vocal = false;
  std::vector<Snap> snaps;
  std::vector<std::pair<std::string, std::string>> songs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--key") {
      if (!hasValue || !ParseInt(argv[++i], -12, 12, &key)) return Usage();
    } else if (a == "--vocal") {
      vocal = true;
    } else if (a == "--channel") {
      if (!hasValue || !ParseInt(argv[++i], 1, 3, &channel)) return Usage();
    } else if (a == "--volume") {
      if (!hasValue || !ParseInt(argv[++i], 0, 100, &volume)) return Usage();
    } else if (a == "--snap") {
      if (!hasValue) return Usage();
      const std::string v = argv[++i];
      const size_t colon = v.find(':');
      if (colon == std::string::npos || colon + 1 >= v.size()) return Usage();
      char* end = nullptr;
      const std::string number = v.substr(0, colon);
      const double s = std::strtod(number.c_str(), &end);
      if (number.empty() || *end != '\0' || !std::isfinite(s) || s < 0 || s > 86400) return Usage();
      snaps.push_back({s, v.substr(colon + 1)});
    } else if (a.rfind("--", 0) == 0) {
      return Usage();
    } else {
      const size_t colon = a.find(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 >= a.size()) return Usage();
      songs.emplace_back(a.substr(0, colon), a.substr(colon + 1));
    }
  }
  if (songs.empty()) return Usage();
  std::sort(snaps.begin(), snaps.end(), [](const Snap& x, const Snap& y) { return x.seconds < y.seconds; });

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);

  QApplication app(argc, argv);
  // The program's own settings: "RetainSongAfterPlay", "Offset", the viewer's place and size.
  ProbeUi ui;
  CAudioSongReader songReader;
  CoreParts parts;
  parts.ui = &ui;
  parts.drives = &SystemDriveProvider();
  parts.mediaReader = &songReader;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    parts.screenWidth = screen->geometry().width();
    parts.screenHeight = screen->geometry().height();
  }
  CoreServices services(CoreServices::Kind::Tool, std::move(parts));
  const startup::StartFolders folders = services.Start();
  if (folders.temp.empty() || folders.tempCreateFailed) {
    std::fprintf(stderr, "play-probe: no private temp folder\n");
    return 1;
  }
  MRwRenderer::AddDestroyListener(ForgetRenderer);

  auto list = std::make_unique<CPlayList>();
  std::vector<const CSong*> made;
  for (const auto& [type, path] : songs) {
    auto song = std::make_unique<CSong>();
    song->SetType(songtype::FromText(type));
    song->SetPath(path);
    const size_t slash = path.rfind('/');
    song->SetTitle(slash == std::string::npos ? path : path.substr(slash + 1));
    song->SetTrack("-1");
    std::string duration;
    CUtil::FormatMinSec(GetUtil()->GetSongDuration(path), duration);
    song->SetDuration(duration);
    song->SetReadyFlag();
    made.push_back(song.get());
    list->AddSong(std::move(song));
  }

  platform::Event started(platform::Event::Reset::Manual);
  platform::Event quit(platform::Event::Reset::Manual);
  std::atomic<int> snapFailures{0};
  std::thread snapper([&] {
    if (snaps.empty()) return;
    while (!started.Wait(50)) {
      if (quit.IsSet()) return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (const Snap& s : snaps) {
      const auto due = t0 + std::chrono::microseconds(static_cast<int64_t>(s.seconds * 1e6));
      while (std::chrono::steady_clock::now() < due) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        if (quit.Wait(static_cast<uint32_t>(std::clamp<int64_t>(left.count(), 1, 50)))) break;
      }
      if (!WriteSnap(s.path)) {
        std::fprintf(stderr, "play-probe: no picture for the snap at %g s\n", s.seconds);
        ++snapFailures;
      }
    }
  });

  int status = 0;
  {
    // No main view here: the probe owns the effect settings the engines read.
    EffectSettings effects;
    effects.SetKey(key);
    effects.SetVocalRemoval(vocal);
    effects.SetChannelMode(channel);
    effects.SetVolume(volume);
    CPlayer player(MakeSnappedViewer);
    player.SetEffectSettings(&effects);
    player.SetPlayList(list.get());
    player.SetContinuous(true);
    player.SetStartedEvent(&started);
    ui.SetPlayer(&player);
    if (!player.Play(0)) status = 1;
    ui.SetPlayer(nullptr);
  }
  if (g_signal != 0) {
    std::fprintf(stderr, "play-probe: stopped by signal %d\n", static_cast<int>(g_signal));
    status = 1;
  }
  quit.Set();
  snapper.join();

  for (size_t i = 0; i < made.size(); ++i) {
    int row = -1;
    for (int r = 0; r < list->GetCount(); ++r)
      if (list->GetSong(r) == made[i]) row = r;
    // A song that played is taken off the list unless "RetainSongAfterPlay" keeps it.
    const std::string word = row < 0 ? "REMOVED" : StatusWord(made[i]);
    if (word != "READY" && word != "REMOVED") status = 1;
    std::printf("%zu %s %s\n", i, songs[i].first.c_str(), word.c_str());
  }
  if (snapFailures > 0) status = 1;
  std::fflush(stdout);
  list.reset();
  services.End();
  std::fflush(stdout);
  std::fflush(stderr);
  // Qt's D-Bus thread can still be running while the process exits, and a leak check at exit
  // may then wait for it for ever: check now, with every thread in a known state, and leave
  // without the exit handlers.
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  std::_Exit(status);
}
