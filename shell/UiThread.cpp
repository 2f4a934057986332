/*
 * The UI thread is the marked one; before any mark it is the thread whose kernel id equals the
 * process id, which is the main thread.
 */
#include "shell/UiThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {
std::atomic<std::thread::id> g_ui{};
std::atomic<bool> g_marked{false};
}  // namespace

void MarkUiThread() {
  g_ui = std::this_thread::get_id();
  g_marked = true;
}

bool IsUiThread() {
  if (g_marked.load()) return g_ui.load() == std::this_thread::get_id();
  return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}
