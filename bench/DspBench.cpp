// Speed of the PCM building blocks, each on one core. "frames/s" counts 44100 Hz stereo frames;
// "x_realtime" is how many times faster than playback that is.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "playback/PcmFormat.h"
#include "playback/PitchShifter.h"
#include "platform/cd/RawSectorSplitter.h"
#include "playback/VocalDsp.h"

namespace {

constexpr int kChunkBytes = 30576;  // what the CD+G engine hands over at a time

// Something like music: a few tones, a voice-like centred part and some noise.
std::vector<uint8_t> Music(int bytes) {
  std::vector<uint8_t> out(bytes);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(-500.0, 500.0);
  for (int i = 0; i < bytes / 4; ++i) {
    const double t = i / 44100.0;
    const double centre = 6000 * std::sin(2 * std::numbers::pi * 440 * t) + 3000 * std::sin(2 * std::numbers::pi * 880 * t);
    const int16_t l = static_cast<int16_t>(centre + 4000 * std::sin(2 * std::numbers::pi * 110 * t) + noise(rng));
    const int16_t r = static_cast<int16_t>(centre - 4000 * std::sin(2 * std::numbers::pi * 165 * t) + noise(rng));
    std::memcpy(&out[i * 4], &l, 2);
    std::memcpy(&out[i * 4 + 2], &r, 2);
  }
  return out;
}

void Rate(benchmark::State& state, int64_t framesPerIteration) {
  const double frames = static_cast<double>(framesPerIteration) * state.iterations();
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter(frames / pcm::kSampleRate, benchmark::Counter::kIsRate);
}

void BM_VocalRemover(benchmark::State& state) {
  const std::vector<uint8_t> source = Music(kChunkBytes * 8);
  std::vector<uint8_t> chunk(kChunkBytes);
  VocalDspParams params;
  size_t at = 0;
  for (auto _ : state) {
    // Fresh input every time: processed output fed back could decay into silence, which is free.
    std::memcpy(chunk.data(), source.data() + at, kChunkBytes);
    at = (at + kChunkBytes) % source.size();
    VocalDspBuffer(chunk.data(), kChunkBytes, &params);
    benchmark::DoNotOptimize(chunk.data());
  }
  Rate(state, kChunkBytes / pcm::kFrameBytes);
}
BENCHMARK(BM_VocalRemover);

void BM_PitchShift(benchmark::State& state) {
  const int key = static_cast<int>(state.range(0));
  const std::vector<uint8_t> source = Music(kChunkBytes * 8);
  std::vector<uint8_t> chunk(kChunkBytes);
  PitchShifter shifter;
  if (!PitchShiftInit(&shifter, pcm::kSampleRate, key, 0)) {
    state.SkipWithError("set-up failed");
    return;
  }
  int startOffset = 0, startFlag = 0;
  size_t at = 0;
  for (auto _ : state) {
    std::memcpy(chunk.data(), source.data() + at, kChunkBytes);
    at = (at + kChunkBytes) % source.size();
    PitchShiftProcess(&shifter, kChunkBytes, 2, 2, &startOffset, 0, chunk.data(), nullptr,
                      &startFlag, 1);
    benchmark::DoNotOptimize(chunk.data());
  }
  Rate(state, kChunkBytes / pcm::kFrameBytes);
}
BENCHMARK(BM_PitchShift)->Arg(5)->Arg(-5);

int CountBatch(uint8_t* audio, int audioBytes, const uint8_t*, int, int, void* user) {
  benchmark::DoNotOptimize(audio);
  *static_cast<int64_t*>(user) += audioBytes;
  return 1;
}

void BM_RawSectorSplitter(benchmark::State& state) {
  // A drive read of 26 sectors at a time, fed in pieces that cut sectors, as reads from a file
  // of any block size would.
  const int pieceBytes = static_cast<int>(state.range(0));
  const std::vector<uint8_t> stream(pcm::kRawSectorBytes * 26 * 8, 0x5A);
  CRawSectorSplitter splitter;
  int64_t audioBytes = 0;
  splitter.SetCallback(CountBatch, 13, 13, &audioBytes);
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += pieceBytes) {
      const int n = static_cast<int>(std::min<size_t>(pieceBytes, stream.size() - at));
      splitter.Feed(stream.data() + at, n);
    }
  }
  splitter.Finish();
  Rate(state, static_cast<int64_t>(stream.size() / pcm::kRawSectorBytes) * 588);
}
BENCHMARK(BM_RawSectorSplitter)->Arg(63648)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
