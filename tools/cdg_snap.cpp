// cdg-snap FILE.cdg SECONDS OUT.png [--shown]
//
// Interprets a CD+G stream up to a clock of SECONDS, without a window, and writes the picture as an
// RGB PNG: the 300 x 216 screen memory through the colour table, or with --shown what a 300 x 216
// viewer shows (the visible area moved by the scroll offsets, and the border). Prints the number
// of packs interpreted.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "playback/RwOffscreen.h"
#include "playback/RwPlayer.h"
#include "playback/RwRenderer.h"
#include "tools/PngFile.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: cdg-snap FILE.cdg SECONDS OUT.png [--shown]\n");
  return 2;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
    *error = "not a file";
    return false;
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = std::strerror(errno);
    return false;
  }
  const std::streamoff size = in.tellg();
  // The interpreter counts buffer bytes in 32 bits.
  if (size < 0 || size > 0xFFFFFFF0LL) {
    *error = "file too large";
    return false;
  }
  out->resize(static_cast<size_t>(size));
  in.seekg(0);
  if (size > 0 && !in.read(reinterpret_cast<char*>(out->data()), size)) {
    *error = "read error";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return Usage();
  const bool shown = argc == 5;
  if (shown && std::strcmp(argv[4], "--shown") != 0) return Usage();
  const std::string input = argv[1], output = argv[3];

  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(argv[2], &end);
  // The clock counts sample frames in 32 bits: a little over 27 hours.
  if (end == argv[2] || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds < 0 ||
      seconds * 44100.0 > 4294967295.0) {
    std::fprintf(stderr, "cdg-snap: SECONDS must be a number from 0 to 97391: %s\n", argv[2]);
    return 2;
  }

  std::vector<uint8_t> stream;
  std::string error;
  if (!ReadFile(input, &stream, &error)) {
    std::fprintf(stderr, "cdg-snap: cannot read %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }

  MRwRenderer renderer(OffscreenDevices());
  RwOffscreenWindow window({0, 0, MRwRenderer::kWidth, MRwRenderer::kHeight});
  renderer.AttachWindow(&window);

  std::atomic<uint32_t> frames{0};
  MRwPlayer player(&renderer);
  player.SetBuffer(stream.data(), static_cast<uint32_t>(stream.size()));
  player.AttachClock(&frames);
  player.Start(false);
  frames = static_cast<uint32_t>(std::floor(seconds * 44100.0 + 1e-6));
  const int walked = std::max(player.Poll(), 0);
  player.Stop();

  std::vector<uint8_t> rgb;
  rgb.reserve(MRwRenderer::kWidth * MRwRenderer::kHeight * 3);
  auto put = [&rgb](uint32_t pixel) {  // 0xAARRGGBB
    rgb.push_back(static_cast<uint8_t>(pixel >> 16));
    rgb.push_back(static_cast<uint8_t>(pixel >> 8));
    rgb.push_back(static_cast<uint8_t>(pixel));
  };
  if (shown) {
    RwImageCanvas canvas(MRwRenderer::kWidth, MRwRenderer::kHeight);
    renderer.PaintWindow(&window, canvas);
    for (uint32_t pixel : canvas.Pixels()) put(pixel);
  } else {
    const auto table = renderer.GetColourTable();
    for (uint8_t index : renderer.GetScreenMemory()) put(MRwRenderer::PixelOf(table[index & 0x0F]));
  }
  renderer.DetachWindow(&window);

  if (!WriteRgbPng(output, MRwRenderer::kWidth, MRwRenderer::kHeight, rgb)) {
    std::fprintf(stderr, "cdg-snap: cannot write %s\n", output.c_str());
    return 1;
  }
  std::printf("%d\n", walked);
  return 0;
}
