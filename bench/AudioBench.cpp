// Speed of the audio player on one core: decoding MP3 and WMA in decode mode, and its per-buffer
// chain (key +5 through SoundTouch, vocal remover, channel select, volume) on decoded PCM.
// "x_realtime" is seconds of song per second of CPU time of the whole process (the reader decodes
// on its own thread); run it pinned to one core with taskset.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/Fs.h"
#include "platform/shell/Shell.h"
#include "playback/audio/AudioPlay.h"

namespace {

constexpr double kSongSeconds = 60.0;

std::string Folder() {
  static const std::string folder = platform::fs::PrivateTempFolder() + "audio_bench/";
  return folder;
}

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// Something like music: tones on both sides, a centred "voice" and some noise.
std::string MusicWav() {
  const uint32_t frames = static_cast<uint32_t>(kSongSeconds * 44100);
  std::string s = "RIFF";
  Put32(s, 36 + frames * 4);
  s += "WAVEfmt ";
  Put32(s, 16);
  s += std::string("\x01\x00\x02\x00", 4);
  Put32(s, 44100);
  Put32(s, 176400);
  s += std::string("\x04\x00\x10\x00", 4);
  s += "data";
  Put32(s, frames * 4);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> noise(-600.0, 600.0);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = i / 44100.0;
    const double voice = 5000 * std::sin(2 * std::numbers::pi * (440 + 40 * std::sin(t)) * t);
    const auto l = static_cast<int16_t>(voice + 4000 * std::sin(2 * std::numbers::pi * 110 * t) + noise(rng));
    const auto r = static_cast<int16_t>(voice + 4000 * std::sin(2 * std::numbers::pi * 165 * t) + noise(rng));
    for (int16_t v : {l, r}) {
      s.push_back(static_cast<char>(v & 0xFF));
      s.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
  }
  return s;
}

// The source WAV and its MP3 (lame, 192 kbit/s) and WMA (ffmpeg, wmav2 128 kbit/s), made once.
const std::string& Song(const std::string& kind) {
  static const std::string wav = [] {
    const std::string path = Folder() + "music.wav";
    if (!platform::fs::WriteFileAtomically(path, MusicWav())) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return path;
  }();
  static const std::string mp3 = [] {
    const std::string path = Folder() + "music.mp3";
    if (platform::shell::RunAndWait("lame", {"--quiet", "-b", "192", wav, path}, "", 120000) != 0)
      std::fprintf(stderr, "lame failed\n");
    return path;
  }();
  static const std::string wma = [] {
    const std::string path = Folder() + "music.wma";
    if (platform::shell::RunAndWait("ffmpeg", {"-v", "error", "-nostdin", "-y", "-i", wav, "-c:a", "wmav2", "-b:a",
                                               "128k", path},
                                    "", 120000) != 0)
      std::fprintf(stderr, "ffmpeg failed\n");
    return path;
  }();
  return kind == "mp3" ? mp3 : kind == "wma" ? wma : wav;
}

// One decode-mode run of the whole song through the player.
void DecodeOnce(benchmark::State& state, CAudioPlay& player, const std::string& song) {
  const std::string out = Folder() + "out.dat";
  if (player.Play(song, &out) != 0) {
    state.SkipWithError(player.GetLastErrorText().c_str());
    return;
  }
  while (!player.IsEndOfStream()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  player.StopReader(true);
}

void Run(benchmark::State& state, const std::string& kind, bool effects) {
  if (!platform::fs::CreateFolders(Folder())) {
    state.SkipWithError("the songs' folder cannot be made");
    return;
  }
  const std::string& song = Song(kind);
  CAudioPlay player;
  player.Init();
  player.SetWaveOutMutex(CAudioPlay::WaveOutMutex("BenchWaveOutMutex"));
  player.SetVolume(effects ? 70 : 100);
  if (effects) {
    player.SetKey(5);
    player.SetVocalRemoval(true);
    player.SetChannelMode(2);
  }
  for (auto _ : state) DecodeOnce(state, player, song);
  state.counters["x_realtime"] =
      benchmark::Counter(kSongSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeMp3(benchmark::State& state) { Run(state, "mp3", false); }
void BM_DecodeWma(benchmark::State& state) { Run(state, "wma", false); }
// Decoded PCM (a WAV file: the reader only reads it) through the player, without and with the chain.
void BM_PcmPassThrough(benchmark::State& state) { Run(state, "wav", false); }
void BM_PcmEffectsChain(benchmark::State& state) { Run(state, "wav", true); }

BENCHMARK(BM_DecodeMp3)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWma)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PcmPassThrough)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PcmEffectsChain)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
