// zav-probe: runs the disc-access library from the command line.
//   zav-probe devices
//   zav-probe write CUESHEET [--device N] [--test] [--answer yes|no]...
//   zav-probe dupe SOURCE TARGET [--test] [--answer yes|no]...
//   zav-probe toc DEVICE
// Exit status 0 only when the result is 0.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "Pfc.h"
#include "ResultText.h"
#include "platform/sync/Event.h"
#include "zav.h"

namespace {

// Filled in command-line order by `--answer` and consumed from the front by `Answer`, one per
// Yes/No or OK/Cancel prompt.
std::deque<bool> g_answers;

// Answers the library's prompts from the command line, in order; once they run out a question
// is answered No (or Cancel), so nothing waits for a reader that is not there.
int Answer(void*, const char* text, const char* caption, unsigned type) {
  // Only the low four bits choose the button set. Any set other than 1 or 4 gets answer 1, printed
  // as OK, and uses up no queued answer.
  unsigned buttons = type & 0xF;
  int answer = 1;
  if (buttons == 1 || buttons == 4) {
    bool yes = false;
    if (!g_answers.empty()) yes = g_answers.front(), g_answers.pop_front();
    // For example, button set 4 with "yes" queued returns 6 (Yes), and button set 1 with an empty
    // queue returns 2 (Cancel).
    answer = buttons == 4 ? (yes ? 6 : 7) : (yes ? 1 : 2);
  }
  std::printf("prompt: %s: %s -> %s\n", caption, text,
              answer == 1 ? "OK" : answer == 2 ? "Cancel" : answer == 6 ? "Yes" : "No");
  // Flushing after each line keeps prompts and progress in order when stdout is a pipe.
  std::fflush(stdout);
  return answer;
}

void Progress(const char* text, int percent, int) {
  std::printf("progress: %d%% %s\n", percent, text);
  std::fflush(stdout);
}

// The library's result text is mapped back to its code by matching it against each code's text,
// first match wins. Text that matches no code yields 1, so it counts as a failure.
int ResultCode(const char* text) {
  for (int code = 0; code < zav::kResultCount; ++code)
    if (!std::strcmp(zav::ErrorText(code), text)) return code;
  return 1;
}

int Finish(const char* text) {
  int code = ResultCode(text);
  std::printf("result: %d %s\n", code, text);
  return code == 0 ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: zav-probe devices\n"
               "       zav-probe write CUESHEET [--device N] [--test] [--answer yes|no]...\n"
               "       zav-probe dupe SOURCE TARGET [--test] [--answer yes|no]...\n"
               "       zav-probe toc DEVICE\n");
  return 2;
}

// Values run from 0 to 1000. The range check also catches overflow, because `strtol` then returns
// `LONG_MAX` or `LONG_MIN`.
bool ParseInt(const char* s, int* out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < 0 || v > 1000) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  std::vector<std::string> positional;
  // When `--device` is not given, `write` uses device 1.
  int device = 1;
  bool test = false;
  // Options may appear anywhere after the command. A trailing `--device` or `--answer` with no
  // value falls through to the "--" check and becomes a usage error.
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--test") {
      test = true;
    } else if (a == "--device" && i + 1 < argc) {
      if (!ParseInt(argv[++i], &device)) return Usage();
    } else if (a == "--answer" && i + 1 < argc) {
      std::string v = argv[++i];
      if (v != "yes" && v != "no") return Usage();
      g_answers.push_back(v == "yes");
    } else if (a.rfind("--", 0) == 0) {
      return Usage();
    } else {
      positional.push_back(a);
    }
  }
  ZavSetPromptHandler(Answer);
  if (!ZavInit(nullptr)) {
    // This prints the same "result:" form as `Finish` but exits with 1.
    std::printf("result: 4 unable to initialize PFC\n");
    return 1;
  }
  platform::Event abort;
  if (command == "devices" && positional.empty()) {
    int count = ZavGetDeviceCount();
    for (int i = 0; i < count; ++i) {
      DriveConfigRecord record{};
      char name[2048] = {};
      // Columns are index, name, and whether the drive reads and writes R-W. An index whose
      // configuration cannot be read is listed as an image device.
      if (ZavGetCfg(name, sizeof name, i, &record, 0))
        std::printf("%d\t%s\t%s\t%s\n", i, record.name, record.readsRw ? "yes" : "no",
                    record.writesRw ? "yes" : "no");
      else
        std::printf("%d\t(image device)\tyes\tyes\n", i);
    }
    return 0;
  }
  if (command == "write" && positional.size() == 1) {
    return Finish(ZavWriteDisc(device, 0, reinterpret_cast<void*>(&Progress), positional[0].c_str(),
                               test ? 1 : 0, &abort));
  }
  if (command == "dupe" && positional.size() == 2) {
    int source = 0, target = 0;
    if (!ParseInt(positional[0].c_str(), &source) || !ParseInt(positional[1].c_str(), &target)) return Usage();
    // The duplication goes through an image file at the library's default path.
    std::string image = PfcDefaultImagePath();
    return Finish(ZavDupeDisc(static_cast<unsigned long>(source), 0, static_cast<unsigned long>(target), 0,
                              reinterpret_cast<void*>(&Progress), image.c_str(), test ? 1 : 0, &abort));
  }
  if (command == "toc" && positional.size() == 1) {
    int dev = 0;
    if (!ParseInt(positional[0].c_str(), &dev)) return Usage();
    if (!ZavGetTOC(dev, &abort, 0, nullptr, nullptr)) {
      std::printf("result: no TOC could be read from device %d\n", dev);
      return 1;
    }
    unsigned long tracks = ZavGetNumTracks(&abort);
    for (unsigned long t = 0; t < tracks; ++t) {
      unsigned long w1 = 0, w2 = 0;
      // Rows already printed stay on stdout when a later track's information cannot be read.
      if (!ZavGetTrackInfo(static_cast<int>(t), &w1, &w2, nullptr, nullptr, nullptr)) return 1;
      // The track number is printed from 1. `w2` is split into its low 24 bits and its top byte;
      // for example, 0x01000096 prints 150 and 1.
      std::printf("%lu\t%lu\t%lu\t%lu\n", t + 1, w1, w2 & 0xFFFFFF, (w2 >> 24) & 0xFF);
    }
    return 0;
  }
  // An unknown command, or the wrong number of positional arguments, ends here.
  return Usage();
}
