/*
 * Runs one window manager process for a test, judging whether one manages the display by the X
 * helper's wm command rather than by the child process's state.
 */
#include "tests/e2e/WindowManager.h"

#include <signal.h>
#include <sys/wait.h>

#include "tests/support/TestEnv.h"

namespace e2e {

bool WindowManager::Runs() const { return testenv::Run({xwin_, "wm"}, nullptr, 10000) == 0; }

bool WindowManager::Start(const std::vector<std::string>& argv, std::string* why) {
  Stop();
  // Stopping our own first, then up to 5 s for any manager to leave the display before refusing.
  if (!testenv::WaitUntil([&] { return !Runs(); }, 5000, 50)) {
    *why = "a window manager runs already";
    return false;
  }
  pid_ = testenv::Spawn(argv);
  if (pid_ <= 0) {
    *why = "could not start " + argv.front();
    return false;
  }
  if (!testenv::WaitUntil([&] { return Runs(); }, 10000, 50)) {
    *why = argv.front() + " did not come up within 10 s";
    return false;
  }
  return true;
}

void WindowManager::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // SIGTERM first, then reaping checks every 20 ms for up to 5 s before SIGKILL and a blocking
  // reap.
  if (!testenv::WaitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5000, 20)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  testenv::WaitUntil([&] { return !Runs(); }, 5000, 50);
}

}  // namespace e2e
