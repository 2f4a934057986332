// Speed of the CD+G engine's effects chain on one core, one 30576-byte chunk at a time, as the
// engine runs it: "x_realtime" is how many times faster than playback that is.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "playback/effects/CdgEffects.h"
#include "playback/effects/PitchShifter.h"
#include "playback/effects/VocalDsp.h"

namespace {

constexpr int kChunkBytes = 30576;
constexpr int kChunks = 64;  // about 11 s of music, so the shifter's analysis runs as in a song

std::vector<uint8_t> Music() {
  std::vector<uint8_t> out(static_cast<size_t>(kChunkBytes) * kChunks);
  for (size_t i = 0; i < out.size() / 4; ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    const double centre = 6000 * std::sin(2 * std::numbers::pi * 440 * t);
    const int16_t l = static_cast<int16_t>(centre + 4000 * std::sin(2 * std::numbers::pi * 110 * t));
    const int16_t r = static_cast<int16_t>(centre - 4000 * std::sin(2 * std::numbers::pi * 165 * t));
    std::memcpy(&out[i * 4], &l, 2);
    std::memcpy(&out[i * 4 + 2], &r, 2);
  }
  return out;
}

void Chain(benchmark::State& state, int key, bool vocal, int mode, int volume, CdgEffectsOrder order) {
  const auto music = Music();
  std::vector<uint8_t> chunk(kChunkBytes);
  PitchShifter shifter;
  VocalDspParams params;
  int lastKey = 0;
  CdgEffectState effects{&shifter, &params, &lastKey};
  const CdgEffectSlots slots{VocalDspBuffer, PitchShiftInit, PitchShiftProcess};
  const CdgEffectSettings settings{key, mode, vocal, volume};
  size_t at = 0;
  for (auto _ : state) {
    std::memcpy(chunk.data(), music.data() + at, kChunkBytes);
    at = (at + kChunkBytes) % music.size();
    benchmark::DoNotOptimize(ApplyCdgEffects(chunk.data(), kChunkBytes, order, settings, slots, effects));
  }
  const double frames = static_cast<double>(kChunkBytes / 4) * static_cast<double>(state.iterations());
  state.counters["x_realtime"] = benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
}

void BM_WholeChainRawSource(benchmark::State& s) { Chain(s, 5, true, 2, 80, CdgEffectsOrder::kRawSource); }
void BM_WholeChainWavSource(benchmark::State& s) { Chain(s, 5, true, 2, 80, CdgEffectsOrder::kWavSource); }
void BM_ChannelAndVolumeOnly(benchmark::State& s) { Chain(s, 0, false, 3, 50, CdgEffectsOrder::kRawSource); }
BENCHMARK(BM_WholeChainRawSource);
BENCHMARK(BM_WholeChainWavSource);
BENCHMARK(BM_ChannelAndVolumeOnly);

}  // namespace

BENCHMARK_MAIN();
