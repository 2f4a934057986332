// take-mix TAKE.wav MUSIC.wav OUT.wav [--adjust N]: mixes a recorded take with its music as the
// save dialog does, N being the microphone offset in steps of 20 ms (-10..10).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "library/TakeFile.h"
#include "library/TakeMix.h"
#include "shell/ScriptedUiServices.h"

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 6 && std::string(argv[4]) == "--adjust")) {
    std::fprintf(stderr, "usage: take-mix TAKE.wav MUSIC.wav OUT.wav [--adjust N]\n");
    return 2;
  }
  int adjust = 0;
  if (argc == 6) {
    char* end = nullptr;
    const long n = std::strtol(argv[5], &end, 10);
    if (!end || *end || n < -10 || n > 10) {
      std::fprintf(stderr, "take-mix: --adjust takes a whole number from -10 to 10\n");
      return 2;
    }
    adjust = static_cast<int>(n);
  }
  // Header messages go to standard error rather than a window.
  ScriptedUiServices quiet;
  SetUiServices(&quiet);
  for (int i = 1; i <= 2; ++i) {
    std::string reason;
    if (!takefile::CheckCdFormat(argv[i], &reason)) {
      std::fprintf(stderr, "take-mix: %s\n", reason.c_str());
      return 1;
    }
  }
  const takemix::Result r = takemix::MixTakeWithMusic(argv[1], argv[2], argv[3], adjust);
  for (const auto& box : quiet.Boxes()) std::fprintf(stderr, "take-mix: %s\n", box.text.c_str());
  SetUiServices(nullptr);
  if (!r.ok) {
    std::fprintf(stderr, "take-mix: %s\n", r.error.c_str());
    return 1;
  }
  return 0;
}
