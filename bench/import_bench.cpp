// import_bench [--runs N] [--keep DIR] [--probe PATH]
//
// Imports a generated 10-minute and a 3-minute karaoke track from an emulated drive to MP3+G and
// to ZIP at 128 kbit/s through import-probe, and encodes the same audio with the `lame` command
// line at the same bit rate, with and without its ReplayGain measurement. Each run is a child
// process: its wall time, its CPU time and its peak resident memory (ru_maxrss) are printed, the
// median of N runs (3 by default). --probe runs another build's import-probe (an older tree's, to
// compare).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "platform/audio/PcmFormat.h"
#include "platform/registry/Registry.h"
#include "tests/fixtures/DiscFixtures.h"
#include "tests/fixtures/SongFixtures.h"

namespace {

constexpr int kBitRate = 128;
const double kMinutes[] = {10.0, 3.0};

struct Measure {
  double wall = 0, cpu = 0;
  long maxRssKb = 0;
  int status = -1;
};

// Music-like audio: a chord that changes every two seconds over a little noise, so the encoder
// has work of the usual kind.
std::vector<uint8_t> Music(double seconds, uint32_t seed) {
  const size_t frames = static_cast<size_t>(seconds * 44100);
  std::vector<uint8_t> pcm(frames * 4);
  uint32_t noise = seed;
  const double roots[] = {220.0, 261.6, 196.0, 246.9};
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / 44100;
    const double root = roots[(i / 88200) % 4];
    noise = noise * 1664525u + 1013904223u;
    const double n = (static_cast<double>(noise >> 16) / 65536.0 - 0.5) * 0.05;
    const double l = 0.3 * std::sin(2 * M_PI * root * t) + 0.2 * std::sin(2 * M_PI * root * 1.25 * t) + n;
    const double r = 0.3 * std::sin(2 * M_PI * root * 1.5 * t) + 0.2 * std::sin(2 * M_PI * root * 2 * t) - n;
    const auto put = [&](size_t at, double v) {
      const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32000));
      pcm[at] = static_cast<uint8_t>(s);
      pcm[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
    };
    put(i * 4, l);
    put(i * 4 + 2, r);
  }
  return pcm;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b = {}) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(a.data(), 1, a.size(), f) == a.size() && std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

// The disc of both tracks and each track's audio as a WAV file, made in a child process so that
// this one stays small: a child's peak memory counts the memory of the process it was forked from.
bool MakeDisc(const std::string& dir) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    discfix::FixtureDisc disc;
    for (size_t i = 0; i < std::size(kMinutes); ++i) {
      discfix::FixtureTrack t;
      t.audio = Music(kMinutes[i] * 60, static_cast<uint32_t>(i + 1));
      t.audio.resize((t.audio.size() + pcm::kSectorAudioBytes - 1) / pcm::kSectorAudioBytes * pcm::kSectorAudioBytes);
      t.cdg = songfix::TickingCdg(kMinutes[i] * 60);
      const auto header = pcm::CdWavHeader(static_cast<uint32_t>(t.audio.size()));
      if (!WriteFile(dir + "track" + std::to_string(i + 1) + ".wav",
                     std::vector<uint8_t>(header.begin(), header.end()), t.audio))
        _exit(1);
      disc.tracks.push_back(std::move(t));
    }
    _exit(discfix::WriteFixtureDisc(dir + "disc", disc) ? 0 : 1);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Measure Run(const std::vector<std::string>& argv) {
  Measure m;
  // The child would write out what this one still holds.
  std::fflush(stdout);
  std::fflush(stderr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return m;
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Their talk would only cost time on the terminal.
    std::freopen("/dev/null", "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return m;
  m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  m.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  m.maxRssKb = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

Measure Median(std::vector<Measure> runs) {
  auto mid = [&](auto key) {
    std::sort(runs.begin(), runs.end(), [&](const Measure& a, const Measure& b) { return key(a) < key(b); });
    return runs[runs.size() / 2];
  };
  Measure out;
  out.wall = mid([](const Measure& m) { return m.wall; }).wall;
  out.cpu = mid([](const Measure& m) { return m.cpu; }).cpu;
  out.maxRssKb = mid([](const Measure& m) { return m.maxRssKb; }).maxRssKb;
  out.status = 0;
  for (const Measure& m : runs) out.status = std::max(out.status, m.status);
  return out;
}

std::string MakeFolder(const std::string& path) {
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string keep, probe;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) {
      keep = argv[++i];
    } else if (!std::strcmp(argv[i], "--probe") && i + 1 < argc) {
      probe = argv[++i];
    } else {
      std::fprintf(stderr, "usage: import_bench [--runs N] [--keep DIR] [--probe PATH]\n");
      return 2;
    }
  }
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
  const std::string built = std::filesystem::path(self).parent_path().parent_path().string() + "/";
  if (probe.empty()) probe = built + "tools/import-probe";

  std::string dir;
  if (keep.empty()) {
    char name[] = "/tmp/import_bench.XXXXXX";
    if (!mkdtemp(name)) return 1;
    dir = std::string(name) + "/";
  } else {
    dir = MakeFolder(keep) + "/";
  }
  // The program's settings of this run alone: no lookup server is asked.
  setenv("HOME", MakeFolder(dir + "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", MakeFolder(dir + "config").c_str(), 1);
  setenv("XDG_DATA_HOME", MakeFolder(dir + "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", MakeFolder(dir + "cache").c_str(), 1);
  const std::string runtime = MakeFolder(dir + "run");
  chmod(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  startup::UseProgramProfile();
  if (!platform::reg::WriteProfileInt("Default", "EnableFreeDB", 0)) {
    std::fprintf(stderr, "import_bench: the lookup cannot be switched off in the run's settings\n");
    return 1;
  }

  std::fprintf(stderr, "making the disc in %s\n", dir.c_str());
  if (!MakeDisc(dir)) {
    std::fprintf(stderr, "import_bench: the disc could not be made\n");
    return 1;
  }
  setenv("MELODANE_EMULATED_DRIVES", (dir + "disc").c_str(), 1);
  const std::string songs = MakeFolder(dir + "songs") + "/";

  std::printf("| track | what | wall s | CPU s | peak memory MB |\n|---|---|---|---|---|\n");
  bool ok = true;
  for (size_t t = 0; t < std::size(kMinutes); ++t) {
    struct Job {
      std::string name;
      std::vector<std::string> argv;
    };
    const std::string track = std::to_string(t + 1);
    const std::vector<Job> jobs = {
        {"import to MP3+G", {probe, "--drive", "0", "--tracks", track, "--format", "mp3g", "--bitrate",
                             std::to_string(kBitRate), "--folder", songs}},
        {"import to ZIP", {probe, "--drive", "0", "--tracks", track, "--format", "zip", "--bitrate",
                           std::to_string(kBitRate), "--folder", songs}},
        {"lame -b " + std::to_string(kBitRate),
         {"lame", "--quiet", "-b", std::to_string(kBitRate), dir + "track" + track + ".wav", dir + "lame.mp3"}},
        // The command line also measures the ReplayGain by default, which the import does not.
        {"lame -b " + std::to_string(kBitRate) + " --noreplaygain",
         {"lame", "--quiet", "--noreplaygain", "-b", std::to_string(kBitRate), dir + "track" + track + ".wav",
          dir + "lame.mp3"}},
    };
    for (const Job& job : jobs) {
      std::vector<Measure> measured;
      for (int r = 0; r < runs; ++r) {
        measured.push_back(Run(job.argv));
        for (const auto& e : std::filesystem::directory_iterator(songs)) std::filesystem::remove(e.path());
        std::filesystem::remove(dir + "lame.mp3");
      }
      const Measure m = Median(measured);
      if (m.status != 0) ok = false;
      std::printf("| %g min | %s%s | %.2f | %.2f | %.1f |\n", kMinutes[t], job.name.c_str(),
                  m.status == 0 ? "" : " (FAILED)", m.wall, m.cpu, static_cast<double>(m.maxRssKb) / 1024);
      std::fflush(stdout);
    }
  }
  if (keep.empty()) std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
