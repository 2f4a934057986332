// Interprets and renders generated 10-minute CD+G streams and reports packs per second: a typical
// song, and one heavy in colour loads, presets and scrolls.
#include <benchmark/benchmark.h>

#include <atomic>

#include "playback/cdg/RwOffscreen.h"
#include "playback/cdg/RwPlayer.h"
#include "playback/cdg/RwRenderer.h"
#include "tests/fixtures/CdgStream.h"

namespace {

constexpr size_t kTenMinutes = 10 * 60 * 300;

const std::vector<uint8_t>& Song(int64_t kind) {
  static const std::vector<uint8_t> typical =
      cdgfix::RandomStream(2024, kTenMinutes, cdgfix::kTypicalSongMix).Bytes();
  static const std::vector<uint8_t> heavy =
      cdgfix::RandomStream(2025, kTenMinutes, cdgfix::kColourHeavySongMix).Bytes();
  return kind == 0 ? typical : heavy;
}

void NameStream(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "typical" : "colour-heavy");
}

// A window that only collects what it is asked to repaint.
class CountingWindow : public RwOffscreenWindow {
 public:
  CountingWindow() : RwOffscreenWindow({0, 0, MRwRenderer::kWidth, MRwRenderer::kHeight}) {}
  void InvalidateClient(const RwRect&) override { ++requests; }
  int64_t requests = 0;
};

int64_t InterpretWholeSong(MRwRenderer& renderer, const std::vector<uint8_t>& song, int paintEvery,
                           MRwWindowTarget* window, RwImageCanvas* canvas) {
  std::atomic<uint32_t> frames{0};
  MRwPlayer player(&renderer);
  player.SetBuffer(song.data(), static_cast<uint32_t>(song.size()));
  player.AttachClock(&frames);
  player.Start(false);
  int64_t walked = 0;
  if (paintEvery <= 0) {
    frames = 0xFFFFFFFFu;
    walked = player.Poll();
  } else {
    const uint32_t step = static_cast<uint32_t>(paintEvery * MRwPlayer::kFramesPerPack);
    for (uint32_t clock = step; clock < song.size() / 24 * 147 + step; clock += step) {
      frames = clock;
      walked += std::max(player.Poll(), 0);
      renderer.PaintWindow(window, *canvas);
    }
  }
  player.Stop();
  return walked;
}

// The interpreter thread's work: decoding, screen memory, conversion to the display's pixels and
// the repaint requests, in one burst as after a late clock reading.
void BM_InterpretAndRender(benchmark::State& state) {
  const auto& song = Song(state.range(0));
  NameStream(state);
  MRwRenderer renderer(OffscreenDevices());
  CountingWindow window;
  renderer.AttachWindow(&window);
  int64_t packs = 0;
  for (auto _ : state) packs += InterpretWholeSong(renderer, song, 0, nullptr, nullptr);
  state.counters["packs/s"] = benchmark::Counter(static_cast<double>(packs), benchmark::Counter::kIsRate);
  state.counters["x real time"] =
      benchmark::Counter(static_cast<double>(packs) / 300.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpretAndRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with a 300 x 216 viewer painted 60 times per second of the song.
void BM_InterpretRenderAndPaint(benchmark::State& state) {
  const auto& song = Song(state.range(0));
  NameStream(state);
  MRwRenderer renderer(OffscreenDevices());
  CountingWindow window;
  renderer.AttachWindow(&window);
  RwImageCanvas canvas(MRwRenderer::kWidth, MRwRenderer::kHeight);
  int64_t packs = 0;
  for (auto _ : state) packs += InterpretWholeSong(renderer, song, 5, &window, &canvas);
  state.counters["packs/s"] = benchmark::Counter(static_cast<double>(packs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpretRenderAndPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
