/*
 * Starts external programs without a shell through posix_spawnp: the desktop opener for paths and
 * for web or mail addresses, other programs without waiting, or one program waited on with a time
 * limit. Each child is either reaped by a detached thread or waited for here, so none is left as a
 * zombie. The opener's name is shared state behind a mutex. Each caller copies the name under the
 * lock before starting, so SetOpenerForTests can change it while other threads open things.
 */
#include "platform/shell/Shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform::shell {
namespace {

std::mutex& OpenerLock() {
  static std::mutex m;
  return m;
}
std::string& Opener() {
  static std::string opener = "xdg-open";
  return opener;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const std::string& workingFolder) {
  std::vector<std::string> argvStore;
  argvStore.push_back(program);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into argvStore's strings, which must outlive the posix_spawnp call.
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
  // addchdir_np exists only from glibc 2.29; on other builds the child starts in the caller's
  // current folder.
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
#endif
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Reaps a child started without waiting, so it leaves no zombie behind.
void ReapLater(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

bool IsOpenableUrl(const std::string& url) {
  std::string l = Lower(url);
  return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0 || l.rfind("mailto:", 0) == 0;
}

namespace {
pid_t StartOpener(const std::string& path) {
  if (path.empty()) return -1;
  std::string opener;
  {
    std::lock_guard<std::mutex> g(OpenerLock());
    opener = Opener();
  }
  // "--" is not understood by xdg-open; a path that starts with "-" is made relative-safe instead.
  std::string target = path[0] == '-' ? "./" + path : path;
  return Start(opener, {target}, {});
}
}  // namespace

bool OpenPath(const std::string& path) {
  pid_t pid = StartOpener(path);
  if (pid < 0) return false;
  ReapLater(pid);
  return true;
}

namespace {
void WhenOpenerEnds(pid_t pid, std::function<void(bool opened)> done) {
  if (pid < 0) {
    done(false);
    return;
  }
  // The handler may run as long as the program it starts: nothing waits for it but this thread.
  std::thread([pid, done = std::move(done)] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a normal exit with status 0 counts as opened; a signal or a non-zero exit gives false.
    done(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }).detach();
}
}  // namespace

void OpenPath(const std::string& path, std::function<void(bool opened)> done) {
  WhenOpenerEnds(StartOpener(path), std::move(done));
}

void OpenUrl(const std::string& url, std::function<void(bool opened)> done) {
  if (!IsOpenableUrl(url)) {
    done(false);
    return;
  }
  std::string opener;
  {
    std::lock_guard<std::mutex> g(OpenerLock());
    opener = Opener();
  }
  WhenOpenerEnds(Start(opener, {url}, {}), std::move(done));
}

bool OpenUrl(const std::string& url) {
  if (!IsOpenableUrl(url)) return false;
  std::string opener;
  {
    std::lock_guard<std::mutex> g(OpenerLock());
    opener = Opener();
  }
  return Spawn(opener, {url});
}

bool Spawn(const std::string& program, const std::vector<std::string>& args,
           const std::string& workingFolder) {
  pid_t pid = Start(program, args, workingFolder);
  if (pid < 0) return false;
  ReapLater(pid);
  return true;
}

int RunAndWait(const std::string& program, const std::vector<std::string>& args,
               const std::string& workingFolder, int timeoutMs) {
  pid_t pid = Start(program, args, workingFolder);
  if (pid < 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (true) {
    // With a limit, WNOHANG polls every 5 ms against the deadline; with no limit, waitpid blocks.
    // Example: with timeoutMs 0, a child still running is already past the deadline and is killed
    // at once.
    pid_t r = waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return -1;
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child so that no zombie remains.
      waitpid(pid, &status, 0);
      return -1;
    }
    if (timeoutMs >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal is not WIFEXITED, so it reports -1, the same as a failure to start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SetOpenerForTests(const std::string& program) {
  std::lock_guard<std::mutex> g(OpenerLock());
  Opener() = program;
}

}  // namespace platform::shell
