// The MP3 header reader on any bytes: it answers, never asks for bytes outside the file, and what
// it reads as sure has a length of at least zero and tags of a bounded size.
#include <cstring>

#include "playback/Mp3Header.h"
#include "tests/fixtures/Id3Tags.h"
#include "tests/fuzz/Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t asked = 0;
  mp3header::Info info;
  const bool read = mp3header::Parse(
      [&](uint64_t at, void* buf, size_t n) {
        if (at > size) __builtin_trap();
        asked += n;
        const size_t k = std::min<size_t>(n, size - static_cast<size_t>(at));
        if (k > 0) std::memcpy(buf, data + at, k);
        return k;
      },
      size, info);
  // However the sizes in it lie, the reader reads a bounded amount beyond what the file holds.
  if (asked > 4 * uint64_t{size} + (1u << 20)) __builtin_trap();
  if (read && (info.durationUs < 0 || info.title.size() > 4 * 65536 || info.artist.size() > 4 * 65536))
    __builtin_trap();
  return 0;
}

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  using namespace id3fix;
  using Bytes = id3fix::Bytes;
  // Frames of MPEG-1 layer III, 128 kbit/s at 44.1 kHz, the first one with a Xing header.
  Bytes audio;
  for (int frame = 0; frame < 8; ++frame) {
    Bytes f = "\xFF\xFB\x90\x64";
    f += Bytes(413, static_cast<char>(frame));
    if (frame == 0) f.replace(36, 12, "Xing" + Be32(1) + Be32(100));
    audio += f;
  }
  const Bytes tags[] = {
      Tag(Frame("TIT2", Latin1("Title")) + Frame("TPE1", Utf16(u"Artist"))) + audio,
      Tag(Frame("TIT2", "\x03" "Title", 4) + Frame("TXXX", "\x00" "Name\0Value"), 4, 0, 64) + audio,
      audio.substr(0, 417) + audio.substr(418) + V1("Title", "Artist"),
      Tag(Frame("APIC", Bytes(3000, 'p')) + Frame("TALB", Latin1("Album"))) + audio + V1("T", "A"),
  };
  std::vector<std::vector<uint8_t>> out;
  for (const Bytes& b : tags) out.emplace_back(b.begin(), b.end());
  return out;
}

}  // namespace fuzz
