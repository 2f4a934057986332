#include "tests/support/TestEnv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"

extern char** environ;

namespace testenv {
namespace {

std::vector<std::function<void()>>& Hooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

std::string g_caseDir;
std::string g_baseTmp;

void MakeDir(const std::string& p, mode_t mode = 0755) { std::filesystem::create_directories(p); chmod(p.c_str(), mode); }

class CaseEnvironment : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    std::string tmpl = g_baseTmp + "/melodane-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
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
    platform::reg::ResetForTests();
    for (auto& h : Hooks()) h();
  }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    for (auto& h : Hooks()) h();
    platform::reg::ResetForTests();
    const char* keep = std::getenv("MELODANE_KEEP_TEST_DIRS");
    if (!(keep && *keep) && !g_caseDir.empty() && info.result()->Passed()) {
      std::error_code ec;
      std::filesystem::remove_all(g_caseDir, ec);
    }
  }
};

}  // namespace

const std::string& CaseDir() { return g_caseDir; }

void AddResetHook(std::function<void()> hook) { Hooks().push_back(std::move(hook)); }

void Install() {
  const char* t = std::getenv("TMPDIR");
  g_baseTmp = (t && *t) ? t : "/tmp";
  ::testing::UnitTest::GetInstance()->listeners().Append(new CaseEnvironment);
}

std::string BuiltProgram(const std::string& relative) {
  return std::string(MELODANE_BUILD_DIR) + "/" + relative;
}

std::string SourcePath(const std::string& relative) {
  return std::string(MELODANE_SOURCE_DIR) + "/" + relative;
}

int Run(const std::vector<std::string>& argv, std::string* out, int timeoutMs) {
  if (argv.empty()) return -1;
  int pipeFd[2];
  if (pipe2(pipeFd, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
  std::vector<std::string> store = argv;
  std::vector<char*> args;
  for (auto& a : store) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFd[1]);
  if (rc != 0) {
    close(pipeFd[0]);
    return -1;
  }
  std::string collected;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[4096];
  while (true) {
    pollfd p{pipeFd[0], POLLIN, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(&p, 1, left) <= 0) continue;
    ssize_t n = read(pipeFd[0], buf, sizeof buf);
    if (n <= 0) break;
    collected.append(buf, static_cast<size_t>(n));
  }
  close(pipeFd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = collected;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace testenv
