// cdg-snap FILE.cdg SECONDS OUT.png [--shown] | --help
//
// Interprets a CD+G stream up to a clock of SECONDS, without a window, and writes the picture as an
// RGB PNG: the 300 x 216 screen memory through the colour table, or with --shown what a 300 x 216
// viewer shows (the visible area moved by the scroll offsets, and the border). Prints the number
// of packs interpreted.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "playback/cdg/RwOffscreen.h"
#include "playback/cdg/RwPlayer.h"
#include "playback/cdg/RwRenderer.h"
#include "tools/PngFile.h"

namespace {

const char kUsage[] = "usage: cdg-snap FILE.cdg SECONDS OUT.png [--shown]\n";

int Usage() {
  std::fprintf(stderr, "%s", kUsage);
  return 2;
}

int Help() {
  std::printf("%s\n"
              "Plays a CD+G graphics stream (24-byte packs, 300 a second) without a window up to\n"
              "SECONDS from its start and writes the picture as a 300 x 216 RGB PNG: the screen\n"
              "memory through the colour table, or with --shown what a viewer shows (the visible\n"
              "area moved by the scroll offsets, and the border). Prints the number of packs\n"
              "interpreted. A time past the end of the stream gives the last picture, with a note.\n",
              kUsage);
  return 0;
}

// The stream in one buffer; false with the reason, in words, when it cannot be had.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    *error = "there is no such file";
    return false;
  }
  if (!ec && status.type() != std::filesystem::file_type::regular) {
    *error = std::filesystem::is_directory(status) ? "it is a folder, not a file" : "it is not a file";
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
    *error = "it is too large for a CD+G stream";
    return false;
  }
  if (size < 24) {
    *error = "it holds no CD+G pack";
    return false;
  }
  out->resize(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(out->data()), size)) {
    *error = "it could not be read to its end";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Help();
  // Beyond a file-size limit a write fails with a reason instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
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

  // 300 packs a second.
  const double streamSeconds = static_cast<double>(stream.size() / 24) / 300.0;
  if (seconds > streamSeconds)
    std::fprintf(stderr, "cdg-snap: %s ends at %.2f s; %s s is past its end, so this is its last picture\n",
                 input.c_str(), streamSeconds, argv[2]);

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

  int writeError = 0;
  if (!WriteRgbPng(output, MRwRenderer::kWidth, MRwRenderer::kHeight, rgb, &writeError)) {
    std::fprintf(stderr, "cdg-snap: cannot write %s: %s\n", output.c_str(),
                 writeError ? std::strerror(writeError) : "the picture could not be made");
    return 1;
  }
  std::printf("%d\n", walked);
  return 0;
}
