// Process and thread priorities on nice values. The raising cases run in a helper process that
// holds the nice limit of an ordinary user (as root it gives root up first), so they test what a
// user of the program gets.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/sync/Event.h"
#include "platform/sync/Priority.h"
#include "tests/platform/Child.h"

using namespace platform;
using platformtest::Child;

namespace {

// The table pairs each priority class with a base nice value (normal 0, idle 19, below normal 10,
// above normal -5, high -10, realtime -20) that the thread priority shifts, with every result held
// to -20..19: high with below normal gives -10 + 1 = -9, idle with lowest stays at 19, and an idle
// or time critical thread priority gives 19 or -20 whatever the class.
TEST(Priority, NiceValuesOfClassesAndThreadPriorities) {
  struct Case {
    int cls, thread, nice;
  };
  const Case cases[] = {
      {NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL, 0},
      {IDLE_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL, 19},
      {BELOW_NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL, 10},
      {ABOVE_NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL, -5},
      {HIGH_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL, -10},
      {HIGH_PRIORITY_CLASS, THREAD_PRIORITY_BELOW_NORMAL, -9},
      {NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_LOWEST, 2},
      {NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_HIGHEST, -2},
      {REALTIME_PRIORITY_CLASS, THREAD_PRIORITY_HIGHEST, -20},
      {IDLE_PRIORITY_CLASS, THREAD_PRIORITY_LOWEST, 19},
      {HIGH_PRIORITY_CLASS, THREAD_PRIORITY_IDLE, 19},
      {IDLE_PRIORITY_CLASS, THREAD_PRIORITY_TIME_CRITICAL, -20},
  };
  for (const auto& c : cases) EXPECT_EQ(NiceFor(c.cls, c.thread), c.nice) << c.cls << " " << c.thread;
  // A class value that is not one of the known classes is refused, not mapped to some nice value.
  EXPECT_FALSE(SetPriorityClass(0x12345));
}

// Runs the helper's steps with this nice limit; step -> "ok=.. nice=.. worker=..".
std::map<std::string, std::string> RunSteps(int limit) {
  // Starts the helper in its "priority" mode with the nice limit as its argument.
  Child child({"priority", std::to_string(limit)});
  std::map<std::string, std::string> steps;
  // An empty line ends the helper's output; each line is "step rest", and a line without a space
  // maps its step name to an empty string.
  for (std::string line; !(line = child.ReadLine()).empty();) {
    size_t space = line.find(' ');
    steps[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  // A nonzero exit code is kept under "exit" so a test can tell a helper that failed from one that
  // only reported its steps.
  int rc = child.Wait();
  if (rc != 0) steps["exit"] = std::to_string(rc);
  return steps;
}

TEST(Priority, RaisingStopsAtTheUsersLimitAndCountsAsSuccess) {
  // A limit of 25 lets this user go down to nice -5.
  auto steps = RunSteps(25);
  // Exit code 4 is the helper saying it could not set the limit, so the test is skipped, not
  // failed.
  if (steps.count("exit") && steps.at("exit") == "4") GTEST_SKIP() << "a nice limit of 25 cannot be set here";
  ASSERT_EQ(steps.count("exit"), 0u) << steps["exit"];
  EXPECT_EQ(steps["start"], "nice=0");
  EXPECT_EQ(steps["mayraise"], "ok=1 nice=0") << "asking changes nothing";
  EXPECT_EQ(steps["high"], "ok=1 nice=-5 worker=-5") << "the class reaches every thread";
  EXPECT_EQ(steps["highest"], "ok=1 nice=-5 worker=-5");
  // The main thread still holds the highest thread priority from the step before, so the idle
  // class puts it at 19 - 2 = 17 while the worker, at normal thread priority, gets 19.
  EXPECT_EQ(steps["idle"], "ok=1 nice=17 worker=19") << "lowering always works";
  EXPECT_EQ(steps["normal"], "ok=1 nice=-2 worker=0");
}

TEST(Priority, NoRaisingAllowedIsStillSuccess) {
  auto steps = RunSteps(0);
  if (steps.count("exit") && steps.at("exit") == "4") GTEST_SKIP() << "the nice limit cannot be set here";
  ASSERT_EQ(steps.count("exit"), 0u) << steps["exit"];
  const std::string start = steps["start"];
  // The expected values assume the helper began at nice 0.
  if (start != "nice=0") GTEST_SKIP() << "started at " << start;
  EXPECT_EQ(steps["mayraise"], "ok=0 nice=0");
  EXPECT_EQ(steps["high"], "ok=1 nice=0 worker=0");
  EXPECT_EQ(steps["highest"], "ok=1 nice=0 worker=0");
  EXPECT_EQ(steps["idle"], "ok=1 nice=17 worker=19");
  EXPECT_EQ(steps["normal"], "ok=1 nice=17 worker=19") << "what was given up stays given up";
}

// Gives the calling thread's kernel id; getpriority with PRIO_PROCESS and such an id reads that
// one thread's nice value.
pid_t Tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Threads come and go while the class is set (the sound and decoder threads do); one that ends
// meanwhile is no failure.
TEST(Priority, ClassSetWhileThreadsComeAndGo) {
  // Four threads keep making and joining short-lived threads, so the process's threads change
  // while SetPriorityClass goes through them.
  std::atomic<bool> stop{false};
  std::vector<std::thread> churners;
  for (int i = 0; i < 4; ++i) {
    churners.emplace_back([&] {
      while (!stop) std::thread([] {}).join();
    });
  }
  int failures = 0;
  for (int i = 0; i < 300; ++i)
    if (!SetPriorityClass(NORMAL_PRIORITY_CLASS)) ++failures;
  stop = true;
  for (auto& t : churners) t.join();
  EXPECT_EQ(failures, 0);
  // Setting the normal class leaves this thread at nice 0.
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(Tid())), 0);
}

TEST(Priority, ThreadPriorityChangesOnlyTheCallingThread) {
  // The expected nice values assume the test starts at nice 0.
  if (getpriority(PRIO_PROCESS, 0) != 0) GTEST_SKIP() << "the test process does not run at nice 0";
  std::atomic<pid_t> otherTid{0};
  Event done;
  // This thread publishes its id and then waits, so it is still alive when its nice value is read.
  std::thread other([&] {
    otherTid = Tid();
    done.Wait();
  });
  int nice = 0;
  int priority = 0;
  std::thread lowered([&] {
    EXPECT_TRUE(SetThreadPriority(THREAD_PRIORITY_LOWEST));
    nice = getpriority(PRIO_PROCESS, static_cast<id_t>(Tid()));
    priority = GetThreadPriority();
  });
  lowered.join();
  while (otherTid == 0) SleepMs(1);
  // The lowest thread priority on the normal class gives nice 2.
  EXPECT_EQ(nice, 2);
  EXPECT_EQ(priority, THREAD_PRIORITY_LOWEST);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(otherTid)), 0);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(Tid())), 0);
  EXPECT_EQ(GetThreadPriority(), THREAD_PRIORITY_NORMAL);
  done.Set();
  other.join();
}

}  // namespace
