// cdg_stream typical|colour-heavy SECONDS OUT.cdg
//
// Writes the generated stream cdg_bench interprets (of any length), for measuring whole programs
// on a file: cdg-snap, or ffmpeg decoding the same file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/fixtures/CdgStream.h"

int main(int argc, char** argv) {
  const bool typical = argc == 4 && std::strcmp(argv[1], "typical") == 0;
  const bool heavy = argc == 4 && std::strcmp(argv[1], "colour-heavy") == 0;
  char* end = nullptr;
  const long seconds = argc == 4 ? std::strtol(argv[2], &end, 10) : 0;
  if ((!typical && !heavy) || end == argv[2] || *end != '\0' || seconds <= 0 || seconds > 36000) {
    std::fprintf(stderr, "usage: cdg_stream typical|colour-heavy SECONDS OUT.cdg\n");
    return 2;
  }
  const cdgfix::CdgStream stream =
      cdgfix::RandomStream(typical ? 2024 : 2025, static_cast<size_t>(seconds) * 300,
                           typical ? cdgfix::kTypicalSongMix : cdgfix::kColourHeavySongMix);
  if (!stream.WriteFile(argv[3])) {
    std::fprintf(stderr, "cdg_stream: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
