/*
 * Builds the song folders and lyric streams that the road tests play, and reads back what the
 * program produced: the sound it wrote to a device file and the pictures it showed. MakeSongFolder
 * writes one lyrics stream to LyricsFile and reuses it for every song that has lyrics, so
 * BestMatch can decode that same file with ffmpeg at 100 frames a second and find the time whose
 * frame differs from a captured picture in the fewest tiles. The sample helpers take interleaved
 * 16-bit stereo, and ToneLevel assumes 44100 Hz.
 */
#include "tests/e2e/RoadFixtures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/CdgStream.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/support/TestEnv.h"

namespace road {
namespace {

// The stream's screen is 300 by 216 pixels, which makes 50 columns and 18 rows of 6 by 12 tiles.
constexpr int kScreenW = 300, kScreenH = 216, kTileW = 6, kTileH = 12;

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) { return songfix::WriteBytes(path, bytes); }

// The average colour of the middle of a tile of a picture that shows the whole screen scaled to
// its size.
void TileColour(const uint8_t* rgb, int w, int h, int row, int column, int out[3]) {
  // Tile edges are scaled from screen pixels to the picture's size, trimmed by one pixel at the
  // sides and two at top and bottom; max keeps at least one pixel. For a 600-wide picture, column
  // 1 gives x0 = 7*600/300 = 14 and x1 = 11*600/300 = 22.
  const int x0 = (column * kTileW + 1) * w / kScreenW, x1 = std::max(x0 + 1, ((column + 1) * kTileW - 1) * w / kScreenW);
  const int y0 = (row * kTileH + 2) * h / kScreenH, y1 = std::max(y0 + 1, ((row + 1) * kTileH - 2) * h / kScreenH);
  long sum[3] = {0, 0, 0};
  long n = 0;
  // The loops also stop at w and h, so a tile past the picture's edge has fewer pixels; with none,
  // n is 0 and the colour is black.
  for (int y = y0; y < y1 && y < h; ++y)
    for (int x = x0; x < x1 && x < w; ++x) {
      const uint8_t* p = rgb + (static_cast<size_t>(y) * w + x) * 3;
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
      ++n;
    }
  for (int c = 0; c < 3; ++c) out[c] = n ? static_cast<int>(sum[c] / n) : 0;
}

int DifferingTiles(const e2e::Image& picture, const uint8_t* frame) {
  int differing = 0;
  // The border covers the outer tiles: only the inner ones are shown.
  for (int r = 1; r < kScreenH / kTileH - 1; ++r)
    for (int c = 1; c < kScreenW / kTileW - 1; ++c) {
      int a[3], b[3];
      TileColour(picture.rgb.data(), picture.w, picture.h, r, c, a);
      TileColour(frame, kScreenW, kScreenH, r, c, b);
      for (int k = 0; k < 3; ++k)
        if (std::abs(a[k] - b[k]) > 48) {
          ++differing;
          break;
        }
    }
  return differing;
}

// A stream whose picture gains one tile every 50 ms, all inside the part of the screen that the
// border leaves visible, so a picture tells the time it belongs to.
std::vector<uint8_t> TickingLyrics(double seconds) {
  cdgfix::CdgStream s;
  std::array<cdgfix::Rgb4, 8> low{};
  low[0] = {0, 0, 2};
  low[1] = {15, 15, 0};
  low[2] = {0, 12, 15};
  s.LoadColours(false, low).MemoryPreset(0).BorderPreset(2);
  // The stream is padded to 300 packs a second, so 15 packs is 50 ms.
  constexpr size_t kPacksPerStep = 15;  // 50 ms
  cdgfix::TileRows rows;
  rows.fill(0x3F);
  const size_t steps = static_cast<size_t>(seconds * 20);
  for (size_t k = 1; k <= steps; ++k) {
    // Tile k is placed at pack k*15, that is at k*50 ms.
    s.PadTo(k * kPacksPerStep);
    // The column is 1 + k%48 and the row 1 + (k/48)%16, walking the inner tiles row by row; k = 49
    // lands on row 2, column 2, and the rows wrap after 768 steps.
    s.Tile(1 + static_cast<int>((k / 48) % 16), 1 + static_cast<int>(k % 48), 0, 1, rows);
  }
  // Pads the stream to its full length after the last tile.
  s.PadTo(static_cast<size_t>(seconds * 300));
  return s.Bytes();
}

}  // namespace

std::string LyricsFile() { return testenv::CaseDir() + "lyrics.cdg"; }

std::vector<int16_t> SongSound(double seconds, double hz) {
  auto s = fixtures::StereoSine(hz, seconds, 1500, 1500);
  // The offset lifts every sample of the sine away from zero.
  for (auto& v : s) v = static_cast<int16_t>(v + 2500);
  return s;
}

std::vector<int16_t> MicrophoneSound(double seconds) { return fixtures::StereoSine(kVoiceHz, seconds, 3000, 3000); }

std::vector<Song> MakeSongFolder(const std::string& folder, double seconds) {
  const std::string work = testenv::CaseDir();
  // The lyrics run half a second past the sound.
  const auto cdg = TickingLyrics(seconds + 0.5);
  if (!Write(LyricsFile(), cdg)) return {};
  std::vector<Song> songs = {
      {"MP3G", "Pair Artist - Pair Song.mp3", "Pair Song", "Pair Artist", true, 440},
      {"ZIP", "Zip Artist - Zip Song.zip", "Zip Song", "Zip Artist", true, 330},
      {"WAVG", "Wav Artist - Wav Song.wav", "Wav Song", "Wav Artist", true, 392},
      {"WMAG", "Wma Artist - Wma Song.wma", "Wma Song", "Wma Artist", true, 494},
      {"BIN", "Bin Artist - Bin Song.bin", "Bin Song", "Bin Artist", true, 349},
      {"MP3", "tagged.mp3", "Tagged Title", "Tagged Artist", false, 587},
  };
  for (const Song& song : songs) {
    const std::string path = folder + song.file;
    // The lyrics file beside a song has the song's name without its extension.
    const std::string base = folder + song.file.substr(0, song.file.rfind('.'));
    const auto pcm = SongSound(seconds, song.hz);
    const std::string wav = work + song.type + ".wav";
    if (!fixtures::WriteWav(wav, pcm, 44100, 2)) return {};
    bool ok = true;
    if (song.type == "MP3G") {
      ok = fixtures::MakeMp3(wav, path) && Write(base + ".cdg", cdg);
    } else if (song.type == "ZIP") {
      const std::string mp3 = work + "zipped.mp3";
      ok = fixtures::MakeMp3(wav, mp3) &&
           songfix::WriteZip(path, {{"Zip Artist - Zip Song.mp3", fixtures::ReadFile(mp3)},
                                    {"Zip Artist - Zip Song.cdg", cdg}});
    } else if (song.type == "WAVG") {
      ok = Write(path, fixtures::pcm::PcmWav(fixtures::ToBytes(pcm))) && Write(base + ".cdg", cdg);
    } else if (song.type == "WMAG") {
      ok = fixtures::MakeWma(wav, path, "wmav2") && Write(base + ".cdg", cdg);
    } else if (song.type == "BIN") {
      ok = Write(path, songfix::RawSectors(fixtures::ToBytes(pcm), cdg));
    } else {
      fixtures::Tags tags;
      tags.title = song.title;
      tags.artist = song.artist;
      ok = fixtures::MakeMp3(wav, path, tags);
    }
    // Any failed write gives an empty list, which the caller takes as a failed setup.
    if (!ok) return {};
  }
  return songs;
}

std::vector<int16_t> DeviceSamples(const std::string& deviceFile, int64_t frames) {
  // A negative count reads the whole file; otherwise at most frames*4 bytes (two 16-bit channels),
  // fewer when the file is shorter.
  if (frames < 0) return fixtures::ToSamples(fixtures::ReadFile(deviceFile));
  std::vector<uint8_t> bytes(static_cast<size_t>(frames) * 4);
  FILE* f = std::fopen(deviceFile.c_str(), "rb");
  if (!f) return {};
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  return fixtures::ToSamples(bytes);
}

int64_t FirstSound(const std::vector<int16_t>& samples, int64_t from) {
  // from is clamped at 0, and f*2+1 < size keeps a trailing odd sample from being read as a frame.
  for (size_t f = static_cast<size_t>(std::max<int64_t>(from, 0)); f * 2 + 1 < samples.size(); ++f)
    if (samples[2 * f] != 0 || samples[2 * f + 1] != 0) return static_cast<int64_t>(f);
  return -1;
}

int64_t SoundFrames(const std::vector<int16_t>& samples, int64_t from) {
  int64_t n = 0;
  for (size_t f = static_cast<size_t>(std::max<int64_t>(from, 0)); f * 2 + 1 < samples.size(); ++f)
    n += samples[2 * f] != 0 || samples[2 * f + 1] != 0;
  return n;
}

// A single-bin Fourier sum over the left channel; the 2/N scale makes a pure sine of amplitude A
// give about A, and max keeps an empty input at 0.
double ToneLevel(const std::vector<int16_t>& stereo, double hz) {
  double re = 0, im = 0;
  const size_t frames = stereo.size() / 2;
  for (size_t f = 0; f < frames; ++f) {
    const double phase = 2 * M_PI * hz * static_cast<double>(f) / 44100.0;
    re += stereo[2 * f] * std::cos(phase);
    im += stereo[2 * f] * std::sin(phase);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(std::max<size_t>(frames, 1));
}

Match BestMatch(const e2e::Image& picture, const std::string& cdgFile, double from, double to) {
  Match best;
  // INT32_MAX stands for no match and is what comes back for an empty picture or a failed decode.
  best.differingTiles = INT32_MAX;
  if (picture.w <= 0) return best;
  from = std::max(0.0, from);
  char start[32], length[32];
  std::snprintf(start, sizeof start, "%.3f", from);
  std::snprintf(length, sizeof length, "%.3f", to - from);
  std::string frames;
  // The window from..to is decoded at 100 frames a second as raw RGB24, so frame i lies at from +
  // i/100 seconds.
  if (testenv::Run({"ffmpeg", "-v", "error", "-nostdin", "-i", cdgFile, "-ss", start, "-t", length, "-vf",
                    "fps=100", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                   &frames) != 0)
    return best;
  constexpr size_t kFrame = static_cast<size_t>(kScreenW) * kScreenH * 3;
  // Only whole frames are scored, and with strict < the earliest of equal scores wins.
  for (size_t i = 0; (i + 1) * kFrame <= frames.size(); ++i) {
    const int d = DifferingTiles(picture, reinterpret_cast<const uint8_t*>(frames.data()) + i * kFrame);
    if (d < best.differingTiles) {
      best.differingTiles = d;
      best.seconds = from + static_cast<double>(i) / 100.0;
    }
  }
  return best;
}

}  // namespace road
