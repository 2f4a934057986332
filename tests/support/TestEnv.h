#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testenv {

// The fresh folder of the running test case (ends with "/"); HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_DIRS, XDG_RUNTIME_DIR and TMPDIR all point inside it.
// It is removed when the case ends, however it ended, unless MELODANE_KEEP_TEST_DIRS is set
// (then its path is printed).
const std::string& CaseDir();

// Called before every test case, after the environment has been set: process-wide objects of a
// library register their reset here (a static Registrar in the test sources).
void AddResetHook(std::function<void()> hook);
struct Registrar {
  explicit Registrar(std::function<void()> hook) { AddResetHook(std::move(hook)); }
};

// Installs the per-case environment; TestMain calls it.
void Install();

// Path of a program built by this project (for example "tools/cdg-snap").
std::string BuiltProgram(const std::string& relative);
std::string SourcePath(const std::string& relative);

// Starts a program given as separate arguments (no shell; a name without "/" is looked for on
// PATH) with the environment `envp` (this process's when null), and its standard output and error
// on `outFd` and `errFd` where they are not -1, in `folder` when one is given. The program is killed when the thread that started
// it ends, and so when this test program ends however it ends (a crash, a sanitizer's report, a
// timeout's kill): nothing it started outlives it on the shared X server. Its pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, char* const* envp = nullptr, int outFd = -1, int errFd = -1,
            const std::string& folder = {});

// Runs a command given as separate arguments (no shell); returns its exit status, with standard
// output in *out and standard error in *err when given. -1 when it could not be run, was killed
// by a signal or did not end within timeoutMs.
int Run(const std::vector<std::string>& argv, std::string* out = nullptr, int timeoutMs = 120000,
        std::string* err = nullptr);
// True when a program can be found on PATH.
bool HaveProgram(const std::string& name);

// Checks `done` every `pollMs` milliseconds until it holds (true) or `ms` have passed (false, after
// a last look). In a program with a QCoreApplication (the window tests), its events are handled
// meanwhile on the application's thread, so windows paint, timers fire and queued calls arrive.
bool WaitUntil(const std::function<bool()>& done, int ms = 10000, int pollMs = 2);

// Runs `call` on a thread of its own and gives it `ms` to end. A call still waiting then for a
// writer of the FIFO at `fifo` (or reading it) is let go: the FIFO's other end is opened and
// closed until the call ends, so that the test goes on. True when the call ended in time.
bool EndsWithoutAWriter(const std::string& fifo, const std::function<void()>& call, int ms = 10000);

}  // namespace testenv
