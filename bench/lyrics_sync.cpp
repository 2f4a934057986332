// lyrics_sync [--seconds S] [--runs N] [--only TYPE] [--full-screen] [--keep DIR]   (needs an X display)
//
// How far the lyrics picture is from the sound the device has played, for every song type with
// pictures. Each song is made here: noise as its audio (every frame tells where it belongs) and
// a CD+G stream that loads a new colour every other pack (every picture tells its time to within
// 3.3 ms). The song player plays it into SDL's disk driver, which writes every device buffer to a
// file as it plays it, with its viewer window on the screen. While the song plays, a thread
// paints the renderer's picture every 10 ms ("drawn": what the next paint of the window shows),
// the viewer notes what it paints and when ("shown": at each of those moments, what the window
// painted last), and another thread follows the file's
// size; afterwards the file is matched against the song's audio, so that the frame the device
// was playing at any moment is known. The result per type: the picture's time minus the sound's
// time (positive: the picture is ahead).
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QPaintEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "playback/cdg/CdgDriveSource.h"
#include "drives/DeviceManager.h"
#include "drives/DriveLayer.h"
#include "drives/SystemDrives.h"
#include "platform/fs/Fs.h"
#include "playback/cdg/CdgPlayer.h"
#include "playback/player/PlayList.h"
#include "playback/player/Player.h"
#include "playback/player/PlayerViewer.h"
#include "playback/cdg/RwOffscreen.h"
#include "playback/cdg/RwRenderer.h"
#include "playback/songs/Song.h"
#include "playback/ui/PlayerViewerWindow.h"
#include "playback/ui/ViewerWindow.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "app/Startup.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/CdgStream.h"
#include "tests/fixtures/DiscFixtures.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/fixtures/pcm/PcmFixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFramesPerPack = 147;
constexpr int kFirstCodePack = 2;  // after the memory and border presets

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// ---- The song --------------------------------------------------------------------------------

// Code c (1..4095) as a colour of 4-bit components.
cdgfix::Rgb4 CodeColour(int c) { return {(c >> 8) & 15, (c >> 4) & 15, c & 15}; }

// Colour 0 becomes code k + 1 at pack kFirstCodePack + 2k: the whole screen shows the code.
std::vector<uint8_t> CodeCdg(double seconds) {
  cdgfix::CdgStream s;
  s.MemoryPreset(0).BorderPreset(0);
  const size_t packs = static_cast<size_t>(seconds * 300);
  for (int k = 0; s.PackCount() < packs && k < 4094; ++k) {
    std::array<cdgfix::Rgb4, 8> low{};
    low[0] = CodeColour(k + 1);
    s.LoadColours(false, low).Empty();
  }
  s.PadTo(packs);
  return s.Bytes();
}

// The time (frames) a picture of code c stands for: it is shown from the clock reaching the end of
// its pack until the end of the next code's pack, and stands for the middle of that span.
int64_t CodeFrame(int c) { return static_cast<int64_t>(kFirstCodePack + 2 * (c - 1) + 2) * kFramesPerPack; }

// Noise without a silent frame: silence in what the device played is never the song's.
std::vector<int16_t> Noise(uint32_t frames, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> d(-9000, 9000);
  std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
  for (int16_t& v : s) {
    v = static_cast<int16_t>(d(random));
    if (v == 0) v = 1;
  }
  return s;
}

// ---- The picture -----------------------------------------------------------------------------

std::mutex g_lock;
MRwRenderer* g_renderer = nullptr;
RwOffscreenWindow* g_target = nullptr;

void ForgetRenderer(MRwRenderer* renderer) {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_renderer == renderer) g_renderer = nullptr;
}

struct Picture {
  int64_t ns;
  int code;
};

// The code a painted picture shows, 0 for none.
int CodeOf(const RwImageCanvas& canvas) {
  const uint32_t p = canvas.At(canvas.Width() / 2, canvas.Height() / 2);
  const int r = ((p >> 16) & 255) / 17, g = ((p >> 8) & 255) / 17, b = (p & 255) / 17;
  return (r << 8) | (g << 4) | b;
}

// The viewer window, noting what each of its paints shows and when (on the UI thread).
std::vector<Picture> g_painted;

class TimedWindow : public MRwViewerWindow {
 protected:
  void paintEvent(QPaintEvent* event) override {
    MRwViewerWindow::paintEvent(event);
    const int64_t now = NowNs();
    RwImageCanvas canvas(std::max(1, width()), std::max(1, height()));
    if (MRwRenderer* r = GetRendererLink(); r && r->PaintWindow(this, canvas))
      if (const int code = CodeOf(canvas)) g_painted.push_back({now, code});
  }
};

// The player's viewer: the program's window, noting its paints, and beside it a memory target
// of the screen's own size that the sampler paints.
class SampledViewer : public PlayerViewerWindowHost {
 public:
  SampledViewer() : PlayerViewerWindowHost(std::make_unique<TimedWindow>()) {}
  ~SampledViewer() override {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_target == &target_) g_target = nullptr, g_renderer = nullptr;
  }
  void Attach(MRwRenderer* renderer) override {
    PlayerViewerWindowHost::Attach(renderer);
    const RwDevice* device = renderer->GetDeviceAt(0);
    const RwRect m = device ? device->monitor : RwRect{0, 0, MRwRenderer::kWidth, MRwRenderer::kHeight};
    target_.Move({m.left, m.top, m.left + MRwRenderer::kWidth, m.top + MRwRenderer::kHeight});
    renderer->AttachWindow(&target_);
    std::lock_guard<std::mutex> g(g_lock);
    g_renderer = renderer;
    g_target = &target_;
  }

 private:
  RwOffscreenWindow target_{{0, 0, MRwRenderer::kWidth, MRwRenderer::kHeight}};
};

// Message boxes go to standard error; pumping runs the window's events.
class BenchUi : public ScriptedUiServices {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned type, WindowRef parent) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
    return ScriptedUiServices::MessageBox(text, caption, type, parent);
  }
  bool PumpMessages(bool) override {
    QCoreApplication::processEvents();
    return true;
  }
};

std::unique_ptr<PlayerViewer> MakeSampledViewer() { return std::make_unique<SampledViewer>(); }

// The code the renderer's picture shows now, 0 for none.
int PictureCode() {
  RwImageCanvas canvas(MRwRenderer::kWidth, MRwRenderer::kHeight);
  std::lock_guard<std::mutex> g(g_lock);
  if (!g_renderer || !g_target || !g_renderer->PaintWindow(g_target, canvas)) return 0;
  return CodeOf(canvas);
}

// ---- One play --------------------------------------------------------------------------------
struct FileSize {
  int64_t ns;
  int64_t bytes;
};

// The sizes the device's file went through, from its last creation on.
void FollowFile(const std::string& path, std::atomic<bool>& quit, std::vector<FileSize>& sizes) {
  ino_t inode = 0;
  int64_t last = -1;
  while (!quit.load()) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
      const int64_t now = NowNs();
      if (st.st_ino != inode || st.st_size < last) {
        sizes.clear();  // a device opened anew (the CD+G engine tests the device first)
        inode = st.st_ino;
        last = -1;
      }
      if (st.st_size != last) {
        sizes.push_back({now, static_cast<int64_t>(st.st_size)});
        last = st.st_size;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// What the disk driver had played at a moment: it writes each device buffer as it starts to play
// it, and stdio writes the file a buffer late, so the file's size when it grows is the position
// of the device at that moment; between two growths the device plays on evenly.
int64_t HeardBytes(const std::vector<FileSize>& sizes, int64_t ns) {
  if (sizes.empty() || ns < sizes.front().ns) return 0;
  auto next = std::upper_bound(sizes.begin(), sizes.end(), ns, [](int64_t t, const FileSize& s) { return t < s.ns; });
  if (next == sizes.end()) return sizes.back().bytes;
  const FileSize& a = *(next - 1);
  const FileSize& b = *next;
  const double f = static_cast<double>(ns - a.ns) / static_cast<double>(b.ns - a.ns);
  return a.bytes + static_cast<int64_t>(f * static_cast<double>(b.bytes - a.bytes)) / 4 * 4;
}

struct Case {
  std::string type, file, track = "-1";
  const std::vector<int16_t>* reference;  // what the song's audio decodes to
};

struct Result {
  std::vector<double> drawnMs, paintedMs;
  std::string problem;
};

Result PlayOnce(const Case& c, const std::string& device, double seconds) {
  Result result;
  std::remove(device.c_str());
  setenv("SDL_DISKAUDIOFILE", device.c_str(), 1);
  CPlayList list;
  auto song = std::make_unique<CSong>();
  song->SetType(songtype::FromText(c.type));
  song->SetPath(c.file);
  song->SetTitle(c.type);
  song->SetTrack(c.track);
  song->SetDuration("00:10");
  song->SetReadyFlag();
  list.AddSong(std::move(song));

  std::atomic<bool> quit{false};
  std::vector<FileSize> sizes;
  std::vector<Picture> pictures;
  g_painted.clear();
  std::thread follower([&] { FollowFile(device, quit, sizes); });
  std::thread sampler([&] {
    while (!quit.load()) {
      const int64_t now = NowNs();
      const int code = PictureCode();
      if (code > 0) pictures.push_back({now, code});
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  {
    CPlayer player(MakeSampledViewer);
    player.SetPlayList(&list);
    player.Play(0);
  }
  quit = true;
  follower.join();
  sampler.join();

  // Which frame of the song each frame the device played was: the device plays the song's
  // frames in order, with silence where none were ready.
  const std::vector<int16_t> played = fixtures::ToSamples(fixtures::ReadFile(device));
  const std::vector<int16_t>& ref = *c.reference;
  std::vector<int64_t> songFrameAt(played.size() / 2 + 1, 0);  // song frames played before it
  std::vector<int64_t> refIndex;                               // the reference's non-silent frames
  for (size_t i = 0; i + 1 < ref.size(); i += 2)
    if (ref[i] != 0 || ref[i + 1] != 0) refIndex.push_back(static_cast<int64_t>(i / 2));
  int64_t n = 0, mismatches = 0, compared = 0;
  for (size_t f = 0; f < played.size() / 2; ++f) {
    songFrameAt[f] = n < static_cast<int64_t>(refIndex.size()) ? refIndex[n] : static_cast<int64_t>(ref.size() / 2);
    if (played[2 * f] == 0 && played[2 * f + 1] == 0) continue;
    if (n < static_cast<int64_t>(refIndex.size()) && f % 7 == 0) {
      const size_t r = static_cast<size_t>(refIndex[n]) * 2;
      ++compared;
      if (std::abs(played[2 * f] - ref[r]) > 2 || std::abs(played[2 * f + 1] - ref[r + 1]) > 2) ++mismatches;
    }
    ++n;
  }
  songFrameAt.back() = n < static_cast<int64_t>(refIndex.size()) ? refIndex[n] : static_cast<int64_t>(ref.size() / 2);
  if (compared == 0 || mismatches * 100 > compared) {
    result.problem = "the device did not play the song's audio in order (" + std::to_string(mismatches) + " of " +
                     std::to_string(compared) + " frames differ)";
    return result;
  }
  const int64_t songFrames = static_cast<int64_t>(seconds * 44100);
  auto offsets = [&](const std::vector<Picture>& seen, std::vector<double>& out) {
    for (const Picture& p : seen) {
      const int64_t heard = HeardBytes(sizes, p.ns) / 4;
      const int64_t at = songFrameAt[static_cast<size_t>(std::clamp<int64_t>(heard, 0, songFrameAt.size() - 1))];
      if (at < 11025 || at > songFrames - 11025) continue;
      out.push_back(static_cast<double>(CodeFrame(p.code) - at) / 44.1);
    }
  };
  offsets(pictures, result.drawnMs);
  // What the window shows at each of the sampler's moments: what it painted last.
  std::vector<Picture> shown;
  for (const Picture& p : pictures) {
    auto last = std::upper_bound(g_painted.begin(), g_painted.end(), p.ns,
                                 [](int64_t t, const Picture& q) { return t < q.ns; });
    if (last != g_painted.begin()) shown.push_back({p.ns, (last - 1)->code});
  }
  offsets(shown, result.paintedMs);
  if (result.drawnMs.empty() || result.paintedMs.empty()) result.problem = "no picture while the song played";
  return result;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int Usage() {
  std::fprintf(stderr, "usage: lyrics_sync [--seconds S] [--runs N] [--only TYPE] [--full-screen] [--keep DIR]\n");
  return 2;
}

std::string MakeFolder(const std::string& path, mode_t mode = 0755) {
  if (!platform::fs::CreateFolders(path)) std::fprintf(stderr, "lyrics_sync: cannot make %s\n", path.c_str());
  ::chmod(path.c_str(), mode);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 8;
  int runs = 3;
  std::string only, keep;
  bool fullScreen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--full-screen") {
      fullScreen = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    if (a == "--seconds") seconds = std::atof(argv[++i]);
    else if (a == "--runs") runs = std::atoi(argv[++i]);
    else if (a == "--only") only = argv[++i];
    else if (a == "--keep") keep = argv[++i];
    else return Usage();
  }
  if (seconds < 2 || seconds > 25 || runs < 1) return Usage();

  // Everything the program writes stays in a folder of its own.
  std::string dir = keep;
  if (dir.empty()) {
    char pattern[] = "/tmp/lyrics-sync.XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    dir = pattern;
  }
  dir = platform::fs::WithTrailingSlash(dir);
  MakeFolder(dir);
  setenv("HOME", MakeFolder(dir + "home").c_str(), 1);
  setenv("XDG_CACHE_HOME", MakeFolder(dir + "cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", MakeFolder(dir + "config").c_str(), 1);
  setenv("XDG_DATA_HOME", MakeFolder(dir + "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", MakeFolder(dir + "run", 0700).c_str(), 1);
  setenv("SDL_AUDIODRIVER", "disk", 1);

  QApplication app(argc, argv);
  BenchUi ui;
  SetUiServices(&ui);
  bool tempFailed = false;
  const std::string temp = startup::PrepareTempFolder(&tempFailed);
  if (temp.empty() || tempFailed) {
    std::fprintf(stderr, "lyrics_sync: no private temp folder\n");
    return 1;
  }
  GetSettings()->SetTempFolder(temp);
  GetSettings()->SetRWViewerSize(fullScreen ? 1 : 0);
  MRwRenderer::AddDestroyListener(ForgetRenderer);

  // The songs.
  const std::string s = dir + "songs/";
  MakeFolder(s);
  const uint32_t frames = static_cast<uint32_t>(seconds * 44100);
  const std::vector<int16_t> pcm = Noise(frames, 7);
  const std::vector<uint8_t> pcmBytes = fixtures::ToBytes(pcm);
  const std::vector<uint8_t> cdg = CodeCdg(seconds + 1);
  if (!fixtures::WriteWav(s + "src.wav", pcm, 44100, 2) || !fixtures::MakeMp3(s + "src.wav", s + "src.mp3") ||
      !fixtures::MakeWma(s + "src.wav", s + "src.wma", "wmav2")) {
    std::fprintf(stderr, "lyrics_sync: lame and ffmpeg make the songs\n");
    return 1;
  }
  const std::vector<uint8_t> mp3 = fixtures::ReadFile(s + "src.mp3"), wma = fixtures::ReadFile(s + "src.wma");
  const std::vector<int16_t> mp3Pcm = fixtures::FfmpegDecode(s + "src.mp3"), wmaPcm = fixtures::FfmpegDecode(s + "src.wma");
  songfix::WriteBytes(s + "pair.mp3", mp3);
  songfix::WriteBytes(s + "pair.cdg", cdg);
  songfix::WriteBytes(s + "wpair.wma", wma);
  songfix::WriteBytes(s + "wpair.cdg", cdg);
  songfix::WriteBytes(s + "g.wav", fixtures::pcm::PcmWav(pcmBytes));
  songfix::WriteBytes(s + "g.cdg", cdg);
  songfix::WriteBytes(s + "song.bin", songfix::RawSectors(pcmBytes, cdg));
  songfix::WriteZip(s + "mp3.zip", {{"SONG.MP3", mp3}, {"SONG.CDG", cdg}});
  songfix::WriteZip(s + "wav.zip", {{"SONG.WAV", fixtures::pcm::PcmWav(pcmBytes)}, {"SONG.CDG", cdg}});
  songfix::WriteBytes(s + "hdcdg.kma", songfix::HdFile(3, songfix::MarkerBody(mp3, cdg)));
  songfix::WriteBytes(s + "hdbin.kma", songfix::HdFile(4, songfix::MarkerBody(mp3, cdg)));
  songfix::WriteBytes(s + "hdmp3g.kme", songfix::HdFile(5, songfix::MarkerBody(mp3, cdg)));
  songfix::WriteBytes(s + "hdzip.kma", songfix::HdFile(6, fixtures::ReadFile(s + "mp3.zip")));
  songfix::WriteBytes(s + "chunks.kma", songfix::ChunkContainer(mp3, cdg));

  // A CD+G disc in an emulated drive: its track plays straight from the drive.
  discfix::FixtureDisc disc;
  discfix::FixtureTrack track;
  track.audio = pcmBytes;
  track.cdg = cdg;
  disc.tracks = {track};
  discfix::WriteFixtureDisc(dir + "disc", disc);
  setenv("MELODANE_EMULATED_DRIVES", (dir + "disc").c_str(), 1);
  SetDriveProvider(&SystemDriveProvider());
  const bool haveDisc = GetDeviceManager(nullptr)->LoadToc(0, false, false) == 1;

  std::vector<Case> cases = {
      {"MP3G", s + "pair.mp3", "-1", &mp3Pcm},      {"WMAG", s + "wpair.wma", "-1", &wmaPcm},
      {"WAVG", s + "g.wav", "-1", &pcm},            {"ZIP", s + "mp3.zip", "-1", &mp3Pcm},
      {"ZIP", s + "wav.zip", "-1", &pcm},           {"BIN", s + "song.bin", "-1", &pcm},
      {"CDCDG", s + "chunks.kma", "-1", &mp3Pcm},   {"HDCDG", s + "hdcdg.kma", "-1", &mp3Pcm},
      {"HDBIN", s + "hdbin.kma", "-1", &mp3Pcm},    {"HDMP3G", s + "hdmp3g.kme", "-1", &mp3Pcm},
      {"HDZIP", s + "hdzip.kma", "-1", &mp3Pcm},
  };
  if (haveDisc) cases.push_back({"BIN", "Track01", "01", &pcm});

  std::printf("%-7s %-11s  %-34s  %-34s\n", "", "", "drawn (ms)", "shown (ms)");
  std::printf("%-7s %-11s  %6s %13s %13s  %6s %13s %13s\n", "type", "song", "median", "99 % within", "all within",
              "median", "99 % within", "all within");
  int status = 0;
  for (const Case& c : cases) {
    if (!only.empty() && only != c.type) continue;
    std::vector<double> drawn, painted;
    std::string problem;
    for (int r = 0; r < runs; ++r) {
      Result res = PlayOnce(c, dir + "device.raw", seconds);
      if (!res.problem.empty()) {
        problem = res.problem;
        break;
      }
      drawn.insert(drawn.end(), res.drawnMs.begin(), res.drawnMs.end());
      painted.insert(painted.end(), res.paintedMs.begin(), res.paintedMs.end());
    }
    const std::string name = c.track != "-1" ? "disc track" : c.file.substr(c.file.rfind('/') + 1);
    if (!problem.empty()) {
      std::printf("%-7s %-11s  %s\n", c.type.c_str(), name.c_str(), problem.c_str());
      status = 1;
      continue;
    }
    // Median, the span of the middle 99 % and the extremes.
    auto at = [](std::vector<double> v, double q) {
      std::sort(v.begin(), v.end());
      return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
    };
    auto span = [&](const std::vector<double>& v, double lo, double hi) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f..%.1f", at(v, lo), at(v, hi));
      return std::string(text);
    };
    std::printf("%-7s %-11s  %6.1f %13s %13s  %6.1f %13s %13s\n", c.type.c_str(), name.c_str(), Median(drawn),
                span(drawn, 0.005, 0.995).c_str(), span(drawn, 0, 1).c_str(), Median(painted),
                span(painted, 0.005, 0.995).c_str(), span(painted, 0, 1).c_str());
    std::fflush(stdout);
  }
  DeleteCdgPlayer();
  DeleteDeviceManager();
  SetUiServices(nullptr);
  if (keep.empty()) std::filesystem::remove_all(dir);
  return status;
}
