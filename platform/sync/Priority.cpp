#include "platform/sync/Priority.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "platform/text/TextNumber.h"

namespace platform {
namespace {

std::mutex& Lock() {
  static std::mutex m;
  return m;
}
int g_class = NORMAL_PRIORITY_CLASS;
std::map<pid_t, int>& ThreadPriorities() {
  static std::map<pid_t, int> m;
  return m;
}

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

int ClassNice(int cls) {
  switch (cls) {
    case IDLE_PRIORITY_CLASS: return 19;
    case BELOW_NORMAL_PRIORITY_CLASS: return 10;
    case ABOVE_NORMAL_PRIORITY_CLASS: return -5;
    case HIGH_PRIORITY_CLASS: return -10;
    case REALTIME_PRIORITY_CLASS: return -20;
    default: return 0;
  }
}

// The lowest nice value this process may set: 20 - RLIMIT_NICE, never below -20.
int LowestAllowedNice() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NICE, &rl) != 0) return 0;
  rlim_t lim = rl.rlim_cur;
  if (lim == RLIM_INFINITY) return -20;
  return std::clamp(20 - static_cast<int>(lim), -20, 20);
}

// Sets one thread's nice value, or as close to it as allowed. A thread that ended meanwhile
// (the class is applied to every thread listed a moment before) needs nothing.
bool ApplyNice(pid_t tid, int wanted) {
  wanted = std::clamp(wanted, -20, 19);
  errno = 0;
  int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno != 0) return errno == ESRCH;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), wanted) == 0) return true;
  if (errno == ESRCH) return true;
  if (errno != EACCES && errno != EPERM) return false;
  // Raising beyond the limit: go as far as the limit and call that success.
  int floor = std::max(wanted, LowestAllowedNice());
  if (floor < current)
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), floor) == 0 || errno == ESRCH;
  return true;  // already as high as the limit lets this user go
}

}  // namespace

int NiceFor(int priorityClass, int threadPriority) {
  if (threadPriority == THREAD_PRIORITY_IDLE) return 19;
  if (threadPriority == THREAD_PRIORITY_TIME_CRITICAL) return -20;
  return std::clamp(ClassNice(priorityClass) - threadPriority, -20, 19);
}

bool SetPriorityClass(int priorityClass) {
  switch (priorityClass) {
    case IDLE_PRIORITY_CLASS: case BELOW_NORMAL_PRIORITY_CLASS: case NORMAL_PRIORITY_CLASS:
    case ABOVE_NORMAL_PRIORITY_CLASS: case HIGH_PRIORITY_CLASS: case REALTIME_PRIORITY_CLASS:
      break;
    default:
      return false;
  }
  std::lock_guard<std::mutex> guard(Lock());
  g_class = priorityClass;
  bool ok = true;
  // The class applies to every thread of the process.
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      // Every other entry is a thread id; a name that is none is no thread to set.
      const std::optional<int64_t> id = textnumber::LeadingNumberIn(e->d_name, 1, INT_MAX);
      if (!id) continue;
      const pid_t tid = static_cast<pid_t>(*id);
      auto it = ThreadPriorities().find(tid);
      int tp = it == ThreadPriorities().end() ? THREAD_PRIORITY_NORMAL : it->second;
      ok = ApplyNice(tid, NiceFor(priorityClass, tp)) && ok;
    }
    closedir(d);
  } else {
    ok = ApplyNice(CurrentTid(), NiceFor(priorityClass, THREAD_PRIORITY_NORMAL));
  }
  return ok;
}

int GetPriorityClass() {
  std::lock_guard<std::mutex> guard(Lock());
  return g_class;
}

bool SetThreadPriority(int threadPriority) {
  std::lock_guard<std::mutex> guard(Lock());
  pid_t tid = CurrentTid();
  ThreadPriorities()[tid] = threadPriority;
  return ApplyNice(tid, NiceFor(g_class, threadPriority));
}

int GetThreadPriority() {
  std::lock_guard<std::mutex> guard(Lock());
  auto it = ThreadPriorities().find(CurrentTid());
  return it == ThreadPriorities().end() ? THREAD_PRIORITY_NORMAL : it->second;
}

bool CanRaiseThreadPriority() {
  std::lock_guard<std::mutex> guard(Lock());
  const pid_t tid = CurrentTid();
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (errno != 0 || nice <= -20) return false;
  // Asking is the only sure test: capabilities as well as the limit decide.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice - 1) != 0) return false;
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
  return true;
}

}  // namespace platform
