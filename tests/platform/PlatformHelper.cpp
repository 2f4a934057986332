// The other process of the platform tests: holds a named mutex, writes or reads the user's
// registry file, or checks priorities after giving up privileges.
//
//   mutex-hold NAME [--as-nobody | --start-sleeper]
//                                   prints the creation code, holds the mutex until stdin ends;
//                                   with --start-sleeper it first starts "sleep 30" and prints
//                                   its pid, as the program starts a browser
//   reg-set NAME DWORD              writes HKCU\Software\Brelvane\Melodane\Default\NAME
//   reg-get NAME                    prints that value (or "none")
//   reg-reader                      parses the user's registry file over and over until stdin
//                                   ends, then prints "reads N bad M"
//   priority RLIMIT_NICE            see RunPriority

#include <grp.h>
#include <spawn.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/fs/Fs.h"
#include "platform/registry/RegFormat.h"
#include "platform/registry/Registry.h"
#include "platform/sync/Event.h"
#include "platform/sync/NamedMutex.h"
#include "platform/sync/Priority.h"

extern char** environ;

namespace {

constexpr uid_t kNobody = 65534;

bool BecomeNobody() {
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 &&
         getuid() == kNobody;
}

bool InputEnded(int timeoutMs) {
  pollfd p{0, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char c;
  return read(0, &c, 1) <= 0;
}

void WaitForInputEnd() {
  while (!InputEnded(-1)) {
  }
}

int NiceOf(pid_t tid) { return getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); }
pid_t Tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Gives this process the nice limit (and, when root, drops root so the limit applies), then
// raises and lowers the priorities, printing "<step> ok=<0|1> nice=<own> worker=<other thread>".
// Exit status 4: the limit could not be set here.
int RunPriority(int limit) {
  if (getuid() == 0) {
    setpriority(PRIO_PROCESS, 0, 0);
    rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (setrlimit(RLIMIT_NICE, &rl) != 0) return 4;  // raising the hard limit needs CAP_SYS_RESOURCE
    if (!BecomeNobody()) return 3;
  } else {
    rlimit rl{};
    getrlimit(RLIMIT_NICE, &rl);
    if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < static_cast<rlim_t>(limit)) return 4;
    rl.rlim_cur = static_cast<rlim_t>(limit);
    if (setrlimit(RLIMIT_NICE, &rl) != 0) return 4;
  }
  std::atomic<pid_t> workerTid{0};
  platform::Event stop(platform::Event::Reset::Manual);
  std::thread worker([&] {
    workerTid = Tid();
    stop.Wait();
  });
  while (workerTid == 0) platform::SleepMs(1);
  std::printf("start nice=%d\n", NiceOf(Tid()));
  std::printf("mayraise ok=%d nice=%d\n", platform::CanRaiseThreadPriority() ? 1 : 0, NiceOf(Tid()));
  auto report = [&](const char* step, bool ok) {
    std::printf("%s ok=%d nice=%d worker=%d\n", step, ok ? 1 : 0, NiceOf(Tid()), NiceOf(workerTid));
  };
  report("high", platform::SetPriorityClass(platform::HIGH_PRIORITY_CLASS));
  report("highest", platform::SetThreadPriority(platform::THREAD_PRIORITY_HIGHEST));
  report("idle", platform::SetPriorityClass(platform::IDLE_PRIORITY_CLASS));
  report("normal", platform::SetPriorityClass(platform::NORMAL_PRIORITY_CLASS));
  stop.Set();
  worker.join();
  return 0;
}

int RunRegReader() {
  const std::string path = platform::reg::HiveFilePath(platform::reg::Hive::CurrentUser);
  long reads = 0, bad = 0;
  std::string firstBad;
  while (!InputEnded(0)) {
    auto text = platform::fs::ReadWholeFile(path);
    if (!text) continue;  // not written yet
    ++reads;
    platform::reg::HiveData hive;
    std::string error;
    bool ok = platform::reg::ParseRegText(*text, "HKEY_CURRENT_USER", hive, &error);
    // Every write changes the counter and the blob together; a file holding one without the
    // other was half written.
    if (ok && !hive.empty()) {
      auto key = hive.find(platform::reg::FoldCase("Software\\Brelvane\\Melodane\\Default"));
      ok = key != hive.end();
      if (ok) {
        auto counter = key->second.values.find("counter");
        auto blob = key->second.values.find("blob");
        ok = counter != key->second.values.end() && blob != key->second.values.end() &&
             !blob->second.second.bytes.empty();
        if (ok) {
          uint8_t want = static_cast<uint8_t>(counter->second.second.dword);
          for (uint8_t b : blob->second.second.bytes) ok = ok && b == want;
        }
      }
    }
    if (!ok) {
      ++bad;
      if (firstBad.empty()) firstBad = error.empty() ? "inconsistent values" : error;
    }
  }
  std::printf("reads %ld bad %ld %s\n", reads, bad, firstBad.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  platform::reg::SetProfileKey("Brelvane", "Melodane");
  if (mode == "mutex-hold" && argc >= 3) {
    if (argc >= 4 && std::strcmp(argv[3], "--as-nobody") == 0 && !BecomeNobody()) return 3;
    platform::NamedMutex mutex(argv[2]);
    std::printf("%u\n", mutex.CreationError());
    if (argc >= 4 && std::strcmp(argv[3], "--start-sleeper") == 0) {
      char sleep[] = "sleep", seconds[] = "30";
      char* args[] = {sleep, seconds, nullptr};
      pid_t pid = -1;
      if (posix_spawnp(&pid, "sleep", nullptr, nullptr, args, environ) != 0) return 3;
      std::printf("%d\n", static_cast<int>(pid));
    }
    WaitForInputEnd();
    return 0;
  }
  if (mode == "reg-set" && argc >= 4) {
    return platform::reg::WriteProfileInt("Default", argv[2], std::atoi(argv[3])) ? 0 : 1;
  }
  if (mode == "reg-get" && argc >= 3) {
    auto key = platform::reg::RegKey::Open(platform::reg::Hive::CurrentUser,
                                           platform::reg::ProfileKeyPath("Default"));
    auto v = key ? key->QueryDword(argv[2]) : std::nullopt;
    if (v) std::printf("%u\n", *v);
    else std::printf("none\n");
    return 0;
  }
  if (mode == "replace-and-wait" && argc >= 3) {
    // Half of a new content written, then killed by the test before it can commit.
    platform::fs::ReplacingFile file;
    const std::string half(1 << 20, 'n');
    if (!file.Open(argv[2], 0644) || !file.Write(half.data(), half.size())) return 3;
    std::printf("written\n");
    WaitForInputEnd();
    return 0;
  }
  if (mode == "reg-reader") return RunRegReader();
  if (mode == "priority" && argc >= 3) return RunPriority(std::atoi(argv[2]));
  return 2;
}
