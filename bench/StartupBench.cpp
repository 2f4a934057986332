// startup_bench [--pairs N] PROGRAM BARE
//
// Starts PROGRAM and BARE (a program that only shows a Qt window) alternately, N pairs after one
// pair that warms the caches, and measures for each start how long it takes until its first
// window is mapped: the time from the spawn to the MapNotify this X client sees on the root
// window. Each program is then ended with SIGTERM and waited for before the next one starts.
// Both run with HOME and the XDG folders in one fresh folder of their own (removed at the end),
// so the later starts of PROGRAM find the settings its first start saved, as a user's do. Run it
// on a display of its own, without a window manager: xvfb-run -a startup_bench ...
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMapDeadlineMs = 30000;
constexpr int kExitDeadlineMs = 20000;

Display* g_display = nullptr;

int IgnoreError(Display*, XErrorEvent*) { return 0; }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Drops what the display has queued, so a map of the last program is not taken for the next.
void DrainEvents() {
  XSync(g_display, False);
  while (XPending(g_display)) {
    XEvent e;
    XNextEvent(g_display, &e);
  }
}

// Waits for the first window that is mapped and not override-redirect (a tool tip or a menu is
// not the program's window); true when one came before the deadline.
bool WaitForMap(Clock::time_point deadline) {
  const int fd = ConnectionNumber(g_display);
  while (true) {
    while (XPending(g_display)) {
      XEvent e;
      XNextEvent(g_display, &e);
      if (e.type == MapNotify && !e.xmap.override_redirect) return true;
    }
    const int left = MsLeft(deadline);
    if (left == 0) return false;
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, left);
  }
}

// The exit of pid within the deadline; true when it ended (killed when it did not).
bool WaitForExit(pid_t pid, Clock::time_point deadline) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  bool ended = false;
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    ended = poll(&p, 1, MsLeft(deadline)) == 1;
    close(fd);
  }
  if (!ended) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return ended;
}

// Milliseconds from the spawn of program to its first mapped window; negative when it failed.
double TimeToMap(const std::string& program) {
  DrainEvents();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "startup_bench: cannot start %s\n", program.c_str());
    return -1;
  }
  const bool mapped = WaitForMap(start + std::chrono::milliseconds(kMapDeadlineMs));
  const double ms = Ms(Clock::now() - start);
  kill(pid, SIGTERM);
  if (!WaitForExit(pid, Clock::now() + std::chrono::milliseconds(kExitDeadlineMs)))
    std::fprintf(stderr, "startup_bench: %s did not end on SIGTERM\n", program.c_str());
  if (!mapped) {
    std::fprintf(stderr, "startup_bench: %s mapped no window within %d ms\n", program.c_str(), kMapDeadlineMs);
    return -1;
  }
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

// HOME and the XDG folders in one fresh folder; its path.
std::string IsolateEnvironment() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/startup-bench-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  const std::string root = buf.data();
  struct Var {
    const char* name;
    const char* sub;
  };
  for (Var v : {Var{"HOME", "home"}, Var{"XDG_CONFIG_HOME", "home/.config"}, Var{"XDG_DATA_HOME", "home/.local/share"},
                Var{"XDG_CACHE_HOME", "home/.cache"}, Var{"XDG_CONFIG_DIRS", "etc"}, Var{"XDG_RUNTIME_DIR", "run"},
                Var{"TMPDIR", "tmp"}}) {
    const std::string path = root + "/" + v.sub;
    std::filesystem::create_directories(path);
    chmod(path.c_str(), 0700);
    setenv(v.name, path.c_str(), 1);
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
  return root;
}

int Usage() {
  std::fprintf(stderr, "usage: startup_bench [--pairs N] PROGRAM BARE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 10;
  std::vector<std::string> programs;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--pairs") && i + 1 < argc) {
      pairs = std::atoi(argv[++i]);
      if (pairs < 1 || pairs > 1000) return Usage();
    } else if (argv[i][0] == '-') {
      return Usage();
    } else {
      programs.push_back(std::filesystem::absolute(argv[i]).string());
    }
  }
  if (programs.size() != 2) return Usage();

  g_display = XOpenDisplay(nullptr);
  if (!g_display) {
    std::fprintf(stderr, "startup_bench: no X display (run it under xvfb-run -a)\n");
    return 1;
  }
  XSetErrorHandler(IgnoreError);
  XSelectInput(g_display, DefaultRootWindow(g_display), SubstructureNotifyMask);
  const std::string root = IsolateEnvironment();
  if (root.empty()) {
    std::fprintf(stderr, "startup_bench: cannot make a folder for the programs' files\n");
    return 1;
  }

  std::vector<double> program, bare, behind;
  int status = 0;
  // Pair 0 fills the caches and gives the program its settings file; it is not counted.
  for (int i = 0; i <= pairs; ++i) {
    const double p = TimeToMap(programs[0]);
    const double b = TimeToMap(programs[1]);
    if (p < 0 || b < 0) {
      status = 1;
      break;
    }
    if (i == 0) continue;
    program.push_back(p);
    bare.push_back(b);
    behind.push_back(p - b);
    std::printf("pair %2d  program %7.1f ms  bare %7.1f ms  behind %7.1f ms\n", i, p, b, p - b);
  }
  if (!behind.empty()) {
    std::printf("median   program %7.1f ms  bare %7.1f ms  behind %7.1f ms\n", Median(program), Median(bare),
                Median(behind));
    std::printf("mean     program %7.1f ms  bare %7.1f ms  behind %7.1f ms\n", Mean(program), Mean(bare),
                Mean(behind));
    std::printf("behind: best %.1f ms, worst %.1f ms\n", *std::min_element(behind.begin(), behind.end()),
                *std::max_element(behind.begin(), behind.end()));
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  XCloseDisplay(g_display);
  return status;
}
