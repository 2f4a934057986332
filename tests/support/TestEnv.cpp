/*
 * Gives each gtest case a fresh temporary tree and points HOME, the XDG folders and TMPDIR into
 * it. Install records the starting TMPDIR and appends a listener. Its OnTestStart makes the tree,
 * sets the variables, resets the registry and runs the hooks; OnTestEnd runs both resets again,
 * then removes or keeps the tree. Spawn forks and execs a program and reports an exec failure back
 * through a close-on-exec pipe. Run collects its output under a deadline, and WaitUntil polls a
 * condition while handling Qt events.
 */
#include "tests/support/TestEnv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "platform/registry/Registry.h"

extern char** environ;

namespace testenv {
namespace {

// A function-local static, so Registrar objects built during other files' static initialisation
// can add hooks before this file's globals exist.
std::vector<std::function<void()>>& Hooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

std::string g_caseDir;
// Set once by Install from the TMPDIR the program started with, so every case folder is made there
// and not inside the previous case's tmp.
std::string g_baseTmp;

// Removes a case's folder even where the case took the rights away (a read-only folder made to
// test a write failure).
void RemoveTree(const std::string& root) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Directories are made readable, writable and searchable again so their entries can be listed
    // and removed; symlinks are skipped so chmod is not followed out of the tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(root.c_str(), 0700);
  std::filesystem::remove_all(root, ec);
}

// The chmod sets the mode exactly, since the mode create_directories uses is reduced by the umask.
void MakeDir(const std::string& p, mode_t mode = 0755) { std::filesystem::create_directories(p); chmod(p.c_str(), mode); }

class CaseEnvironment : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    std::string tmpl = g_baseTmp + "/melodane-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable NUL-terminated buffer.
    char* made = mkdtemp(buf.data());
    ASSERT_NE(made, nullptr);
    g_caseDir = std::string(made) + "/";
    MakeDir(g_caseDir + "home");
    MakeDir(g_caseDir + "config");
    MakeDir(g_caseDir + "data");
    MakeDir(g_caseDir + "sysconfig");
    MakeDir(g_caseDir + "cache");
    MakeDir(g_caseDir + "runtime", 0700);
    MakeDir(g_caseDir + "tmp", 0700);
    setenv("HOME", (g_caseDir + "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_caseDir + "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_caseDir + "data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (g_caseDir + "sysconfig").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_caseDir + "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (g_caseDir + "runtime").c_str(), 1);
    setenv("TMPDIR", (g_caseDir + "tmp").c_str(), 1);
    // Both resets run after the variables change, so they start from this case's folders.
    platform::reg::ResetForTests();
    for (auto& h : Hooks()) h();
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    // Hooks run while the folder still exists.
    for (auto& h : Hooks()) h();
    platform::reg::ResetForTests();
    if (g_caseDir.empty()) return;
    const char* keep = std::getenv("MELODANE_KEEP_TEST_DIRS");
    // Any non-empty value keeps the folder; an empty one counts as unset.
    if (keep && *keep) {
      std::printf("test folder of %s.%s kept: %s\n", info.test_suite_name(), info.name(), g_caseDir.c_str());
    } else {
      RemoveTree(g_caseDir);
    }
    g_caseDir.clear();
  }
};

}  // namespace

const std::string& CaseDir() { return g_caseDir; }

void AddResetHook(std::function<void()> hook) { Hooks().push_back(std::move(hook)); }

void Install() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  g_baseTmp = (t && *t) ? t : "/tmp";
  ::testing::UnitTest::GetInstance()->listeners().Append(new CaseEnvironment);
}

std::string BuiltProgram(const std::string& relative) {
  return std::string(MELODANE_BUILD_DIR) + "/" + relative;
}

std::string SourcePath(const std::string& relative) {
  return std::string(MELODANE_SOURCE_DIR) + "/" + relative;
}

std::string FindOnPath(const std::string& name) {
  // A name with a slash is checked as given and not searched for.
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= test lets a trailing colon yield one last empty entry. Empty entries are skipped rather
  // than meaning the current folder, so "/a::/b" tries /a, then /b.
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

pid_t Spawn(const std::vector<std::string>& argv, char* const* envp, int outFd, int errFd, const std::string& folder) {
  if (argv.empty()) return -1;
  const std::string path = FindOnPath(argv[0]);
  if (path.empty()) return -1;
  // execve wants mutable char pointers; they point into this copy, which lives until execve.
  std::vector<std::string> store = argv;
  std::vector<char*> args;
  for (auto& a : store) args.push_back(a.data());
  args.push_back(nullptr);
  char* const* env = envp ? envp : environ;
  // The child tells through this pipe why it could not run the program; it closes at the exec.
  int failed[2];
  // A successful execve closes the write end, so the parent reads end of file. A failing child
  // writes its errno first.
  if (pipe2(failed, O_CLOEXEC) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec from here.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (outFd >= 0) dup2(outFd, 1);
    if (errFd >= 0) dup2(errFd, 2);
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
      const int e = errno;
      ssize_t ignored = write(failed[1], &e, sizeof e);
      (void)ignored;
      _exit(127);
    }
    execve(path.c_str(), args.data(), env);
    const int e = errno;
    ssize_t ignored = write(failed[1], &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  // Only the child may hold the write end, or the read below would never see end of file.
  close(failed[1]);
  if (pid < 0) {
    close(failed[0]);
    return -1;
  }
  int e = 0;
  ssize_t n;
  // Returns 0 once the exec has closed the pipe, or a whole int when the child reported errno.
  do {
    n = read(failed[0], &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  close(failed[0]);
  if (n == static_cast<ssize_t>(sizeof e)) {
    // Reaps the failed child so no zombie remains.
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

int Run(const std::vector<std::string>& argv, std::string* out, int timeoutMs, std::string* err) {
  if (argv.empty()) return -1;
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return -1;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return -1;
  }
  // Without err, the program's messages go where the test's own go.
  const pid_t pid = Spawn(argv, nullptr, outPipe[1], err ? errPipe[1] : -1);
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return -1;
  }
  // Index 0 is standard output and 1 is standard error. Without err the error pipe's only write
  // end is already closed, so it reads end of file at once.
  std::string collected[2];
  int fds[2] = {outPipe[0], errPipe[0]};
  bool open[2] = {true, true};
  bool timedOut = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[4096];
  while (open[0] || open[1]) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now()).count());
    // At the deadline the child is killed, and the result is -1 even though output was collected.
    if (left <= 0) {
      kill(pid, SIGKILL);
      timedOut = true;
      break;
    }
    pollfd p[2] = {{open[0] ? fds[0] : -1, POLLIN, 0}, {open[1] ? fds[1] : -1, POLLIN, 0}};
    // A poll timeout or interruption loops back so the deadline is checked again.
    if (poll(p, 2, left) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts too, so a closed pipe is read once more, returns 0 and is marked done.
      if (!open[i] || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i], buf, sizeof buf);
      if (n <= 0) {
        open[i] = false;
      } else {
        collected[i].append(buf, static_cast<size_t>(n));
      }
    }
  }
  close(fds[0]);
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = collected[0];
  if (err) *err = collected[1];
  if (timedOut) return -1;
  // For example, exit(3) gives 3, while death by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveProgram(const std::string& name) { return !FindOnPath(name).empty(); }

bool WaitUntil(const std::function<bool()>& done, int ms, int pollMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  QCoreApplication* app = QCoreApplication::instance();
  // Events are handled only on the application's thread; from any other thread this only sleeps.
  const bool pump = app && app->thread() == QThread::currentThread();
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return done();
    if (pump) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, pollMs);
      // Widgets closed meanwhile are deleted, as the event loop would.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return true;
}

bool EndsWithoutAWriter(const std::string& fifo, const std::function<void()>& call, int ms) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    call();
    done = true;
  });
  // done is atomic because the call's thread sets it while this thread reads it.
  const bool inTime = WaitUntil([&] { return done.load(); }, ms, 5);
  while (!done) {
    // A non-blocking write-only open succeeds only while a reader has the FIFO open. Opening and
    // closing it lets a blocked open for reading return and a blocked read see end of file.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    WaitUntil([&] { return done.load(); }, 100, 5);
  }
  // Joined before returning, since the thread's lambda refers to `done` and `call` in this frame.
  t.join();
  return inTime;
}

}  // namespace testenv
