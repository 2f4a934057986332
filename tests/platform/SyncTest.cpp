// Events and waits, and the named mutex that keeps one copy of the program per user.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/fs/Fs.h"
#include "platform/sync/ActivationChannel.h"
#include "platform/sync/Event.h"
#include "platform/sync/NamedMutex.h"
#include "tests/platform/Child.h"
#include "tests/support/TestEnv.h"

using platform::Event;
using platformtest::Child;

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed whole milliseconds since t on the steady clock, truncated toward zero.
long MsSince(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

TEST(Event, ManualResetStaysSetUntilReset) {
  Event e(Event::Reset::Manual);
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(10));
  EXPECT_TRUE(e.IsSet());
  e.ResetEvent();
  EXPECT_FALSE(e.Wait(0));
  // An event constructed already set is seen by the first wait.
  EXPECT_TRUE(Event(Event::Reset::Manual, true).Wait(0));
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  // Constructed set, so the first zero-time wait takes it.
  Event e(Event::Reset::Auto, true);
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0)) << "a successful wait clears it";

  std::atomic<int> released{0};
  std::thread a([&] { if (e.Wait(5000)) ++released; });
  std::thread b([&] { if (e.Wait(5000)) ++released; });
  // Gives both threads time to start waiting before the single Set.
  platform::SleepMs(50);
  e.Set();
  auto start = Clock::now();
  while (released < 1 && MsSince(start) < 5000) platform::SleepMs(1);
  // A further pause lets a second, wrongly released waiter show up before the count is checked;
  // the event must also be clear again, because the released waiter consumed the set.
  platform::SleepMs(50);
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(e.IsSet());
  // The second Set frees the remaining waiter, so both joins return well before their 5 s limits.
  e.Set();
  a.join();
  b.join();
  EXPECT_EQ(released, 2);
}

TEST(Event, WaitTimesOutAndWakesOnSet) {
  Event e;
  auto start = Clock::now();
  EXPECT_FALSE(e.Wait(60));
  long waited = MsSince(start);
  // A 60 ms wait checked against 55 leaves room for clock rounding; the upper bound only catches a
  // hang.
  EXPECT_GE(waited, 55);
  EXPECT_LT(waited, 5000);

  std::thread setter([&] {
    platform::SleepMs(30);
    e.Set();
  });
  start = Clock::now();
  EXPECT_TRUE(e.Wait(Event::kInfinite));
  EXPECT_LT(MsSince(start), 5000);
  setter.join();
}

TEST(Event, WaitForAnyGivesTheLowestSetIndexAndConsumesOnlyIt) {
  Event manual(Event::Reset::Manual);
  Event autoA(Event::Reset::Auto), autoB(Event::Reset::Auto);
  std::vector<Event*> events{&manual, &autoA, &autoB};
  EXPECT_EQ(platform::WaitForAny(events, 0), platform::kWaitTimeout);

  // B is set before A, yet index 1 comes back: the position in the list decides, not the order of
  // setting.
  autoB.Set();
  autoA.Set();
  EXPECT_EQ(platform::WaitForAny(events, 0), 1);
  EXPECT_TRUE(autoB.IsSet()) << "only the event that ended the wait is consumed";
  EXPECT_EQ(platform::WaitForAny(events, 0), 2);
  EXPECT_EQ(platform::WaitForAny(events, 0), platform::kWaitTimeout);

  manual.Set();
  autoA.Set();
  // Manual at index 0 wins and stays set, so autoA behind it is never reached or consumed.
  EXPECT_EQ(platform::WaitForAny(events, 0), 0);
  EXPECT_EQ(platform::WaitForAny(events, 0), 0) << "a manual event stays set";
  EXPECT_TRUE(autoA.IsSet());

  manual.ResetEvent();
  autoA.ResetEvent();
  auto start = Clock::now();
  EXPECT_EQ(platform::WaitForAny(events, 50), platform::kWaitTimeout);
  // Nothing is set: the wait must last its 50 ms, with 5 ms slack.
  EXPECT_GE(MsSince(start), 45);

  std::thread setter([&] {
    platform::SleepMs(30);
    autoB.Set();
  });
  // The thread sets autoB after 30 ms, ending the wait long before 5000 ms and consuming autoB.
  EXPECT_EQ(platform::WaitForAny(events, 5000), 2);
  setter.join();
  EXPECT_FALSE(autoB.IsSet());
}

TEST(Event, WaitForAllNeedsEveryEventAndConsumesNothingOnTimeOut) {
  Event manual(Event::Reset::Manual);
  Event autoA(Event::Reset::Auto), autoB(Event::Reset::Auto);
  std::vector<Event*> events{&manual, &autoA, &autoB};
  manual.Set();
  autoA.Set();
  auto start = Clock::now();
  // autoB is still clear, so the wait times out, and autoA, though set, must not have been taken.
  EXPECT_FALSE(platform::WaitForAll(events, 50));
  EXPECT_GE(MsSince(start), 45);
  EXPECT_TRUE(autoA.IsSet()) << "a wait that timed out takes nothing";

  std::thread setter([&] {
    platform::SleepMs(30);
    autoB.Set();
  });
  EXPECT_TRUE(platform::WaitForAll(events, 5000));
  setter.join();
  // Success consumes both auto events at once; the manual one stays set, so the next zero-time
  // wait fails only because the autos are clear.
  EXPECT_TRUE(manual.IsSet());
  EXPECT_FALSE(autoA.IsSet());
  EXPECT_FALSE(autoB.IsSet());
  EXPECT_FALSE(platform::WaitForAll(events, 0));
}

TEST(Event, WaitForClearOrSetWakesOnTheResetOrTheEnd) {
  Event data(Event::Reset::Manual), end(Event::Reset::Manual);
  // Returns 0 when data is clear, 1 when the end event is set, and kWaitTimeout otherwise; it
  // never changes data.
  EXPECT_EQ(platform::WaitForClearOrSet(data, &end, 0), 0) << "already clear";
  data.Set();
  EXPECT_EQ(platform::WaitForClearOrSet(data, &end, 30), platform::kWaitTimeout);
  EXPECT_TRUE(data.IsSet());

  // The consumer takes the batch: the producer's wait ends without waiting out its time.
  std::thread consumer([&] {
    platform::SleepMs(30);
    data.ResetEvent();
  });
  // A 60 s limit that ends after about 30 ms shows the reset itself wakes the wait.
  EXPECT_EQ(platform::WaitForClearOrSet(data, &end, 60000), 0);
  consumer.join();

  data.Set();
  std::thread canceller([&] {
    platform::SleepMs(30);
    end.Set();
  });
  EXPECT_EQ(platform::WaitForClearOrSet(data, &end, 60000), 1);
  canceller.join();
  EXPECT_TRUE(data.IsSet()) << "nothing is consumed";
  EXPECT_TRUE(end.IsSet());
  // With no end event and data set, the only possible outcome is the time limit.
  EXPECT_EQ(platform::WaitForClearOrSet(data, nullptr, 0), platform::kWaitTimeout);

  // A reset wakes a wait for the event to be set only to sleep again.
  data.ResetEvent();
  std::thread setter([&] {
    // This reset wakes the waiter below, which must keep waiting until the Set 30 ms later and
    // only then return index 0.
    data.ResetEvent();
    platform::SleepMs(30);
    data.Set();
  });
  EXPECT_EQ(platform::WaitForAny({&data}, 60000), 0);
  setter.join();
}

TEST(Event, SetsFromManyThreadsAreNeitherLostNorTakenTwice) {
  // Each auto-reset set is taken by exactly one of the waits that share the events.
  constexpr int kSets = 2000;
  Event a(Event::Reset::Auto), b(Event::Reset::Auto), quit(Event::Reset::Manual);
  std::atomic<int> takenA{0}, takenB{0};
  auto waiter = [&] {
    while (true) {
      // Index 0 is quit, 1 is a, 2 is b; a 10 s time-out also ends the loop, so a lost quit cannot
      // hang the test.
      const int got = platform::WaitForAny({&quit, &a, &b}, 10000);
      if (got == 0 || got == platform::kWaitTimeout) return;
      (got == 1 ? takenA : takenB)++;
    }
  };
  // w3 polls a with short 5 ms waits, which lets it notice quit, an event it does not wait on.
  std::thread w1(waiter), w2(waiter), w3([&] {
    // A plain wait on one of them competes too.
    while (!quit.IsSet())
      if (a.Wait(5)) takenA++;
  });
  auto setter = [](Event& e, std::atomic<int>& taken) {
    for (int i = 0; i < kSets; ++i) {
      // The 10 s cap below keeps a lost set from hanging the test; the count would then fall short
      // and the checks at the end fail.
      e.Set();
      // The next set waits until this one is taken, so that none folds into another.
      const auto until = Clock::now() + std::chrono::seconds(10);
      while (taken.load() <= i && Clock::now() < until) std::this_thread::yield();
    }
  };
  std::thread sa(setter, std::ref(a), std::ref(takenA)), sb(setter, std::ref(b), std::ref(takenB));
  sa.join();
  sb.join();
  // quit is manual, so all three waiters see it and leave.
  quit.Set();
  w1.join();
  w2.join();
  w3.join();
  // Exact equality catches both a set that no waiter took and one taken twice.
  EXPECT_EQ(takenA.load(), kSets);
  EXPECT_EQ(takenB.load(), kSets);
}

// One name shared by every mutex test here and passed to the child processes, so all of them
// contend for the same lock.
constexpr char kMutexName[] = "Global\\{96AB0EA4-1F2B-4C3D-8E9F-0123456789AB}";

// The folder the mutex files are expected in, under the case folder.
std::string RuntimeFolder() { return testenv::CaseDir() + "runtime/melodane/"; }

TEST(NamedMutex, SecondHolderInAnotherProcessIsToldItExists) {
  Child holder({"mutex-hold", kMutexName});
  ASSERT_TRUE(holder.Started());
  // The child prints its creation error as its first line; 0 means it holds the mutex.
  ASSERT_EQ(holder.ReadLine(), "0");
  {
    platform::NamedMutex second(kMutexName);
    EXPECT_EQ(second.CreationError(), platform::kErrorAlreadyExists);
    EXPECT_FALSE(second.Held());
  }
  // A copy that ends, even killed, lets the next one start.
  holder.Kill();
  // Waiting for the killed child makes sure it is gone before the name is tried again.
  holder.Wait();
  platform::NamedMutex after(kMutexName);
  EXPECT_EQ(after.CreationError(), 0u);
  EXPECT_TRUE(after.Held());

  Child third({"mutex-hold", kMutexName});
  // A child started while this process holds the name must not report 0, so the lock is seen
  // across processes in both directions.
  EXPECT_EQ(third.ReadLine(), "183");
}

// A program the holder started (a browser, a file manager) lives on after it; the lock must not.
TEST(NamedMutex, ReleasedEvenWhenAProgramItStartedLivesOn) {
  Child holder({"mutex-hold", kMutexName, "--start-sleeper"});
  ASSERT_EQ(holder.ReadLine(), "0");
  // With --start-sleeper the child's second line is the pid of the program it started.
  pid_t sleeper = static_cast<pid_t>(std::atoi(holder.ReadLine().c_str()));
  ASSERT_GT(sleeper, 0);
  holder.Kill();
  holder.Wait();
  EXPECT_EQ(kill(sleeper, 0), 0) << "the started program still runs";
  // Creation succeeding while that program still runs shows the lock did not stay with it after
  // the holder died.
  platform::NamedMutex next(kMutexName);
  EXPECT_EQ(next.CreationError(), 0u);
  // Ends the started program so it does not outlive the test.
  kill(sleeper, SIGKILL);
}

TEST(NamedMutex, ReleasedWhenTheHolderGoes) {
  {
    platform::NamedMutex first(kMutexName);
    ASSERT_TRUE(first.Held());
    platform::NamedMutex again(kMutexName);
    // A second object in the same process is refused as well, and leaving the block releases the
    // name for next.
    EXPECT_EQ(again.CreationError(), platform::kErrorAlreadyExists);
  }
  platform::NamedMutex next(kMutexName);
  EXPECT_TRUE(next.Held());
}

TEST(NamedMutex, LivesInThePrivateRuntimeFolder) {
  platform::NamedMutex m(kMutexName);
  ASSERT_TRUE(m.Held());
  // The folder part of the path, up to and including the last '/', must be the runtime folder, and
  // that folder must be private to its owner (0700).
  EXPECT_EQ(m.Path().substr(0, m.Path().rfind('/') + 1), RuntimeFolder());
  struct stat st {};
  ASSERT_EQ(stat(RuntimeFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // No name can reach outside the folder.
  platform::NamedMutex odd("../../escape/..\\x");
  // Dots, slashes and a backslash in the name still leave the file directly in the runtime folder.
  ASSERT_TRUE(odd.Held());
  EXPECT_EQ(odd.Path().substr(0, odd.Path().rfind('/') + 1), RuntimeFolder());

  // Without XDG_RUNTIME_DIR the mutex falls back to a temp folder under the case's cache folder.
  unsetenv("XDG_RUNTIME_DIR");
  platform::NamedMutex fallback("other");
  ASSERT_TRUE(fallback.Held());
  EXPECT_EQ(fallback.Path().rfind(testenv::CaseDir() + "cache/melodane/temp/", 0), 0u) << fallback.Path();
}

TEST(NamedMutex, RefusedWhenTheFolderIsNotPrivate) {
  std::filesystem::create_directories(testenv::CaseDir() + "elsewhere");
  // runtime/melodane becomes a symlink to another folder; the mutex must refuse it with access
  // denied and create nothing in the link's target.
  ASSERT_EQ(symlink((testenv::CaseDir() + "elsewhere").c_str(), (testenv::CaseDir() + "runtime/melodane").c_str()), 0);
  platform::NamedMutex m(kMutexName);
  EXPECT_FALSE(m.Held());
  EXPECT_EQ(m.CreationError(), platform::kErrorAccessDenied);
  EXPECT_TRUE(platform::fs::ListFolder(testenv::CaseDir() + "elsewhere").empty());
}

TEST(NamedMutex, AnotherUserIsNotLockedOut) {
  // Starting a process as another user needs root, so the test is skipped otherwise.
  if (getuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  platform::NamedMutex mine(kMutexName);
  ASSERT_TRUE(mine.Held());
  // The other user's session has its own runtime folder, as a login gives it.
  std::string theirs = testenv::CaseDir() + "nobody-runtime";
  std::filesystem::create_directories(theirs);
  // The other user's runtime folder is handed to that user and made private, and the case folder
  // is opened to 0755 so the child can reach it.
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 0700), 0);
  ASSERT_EQ(chmod(testenv::CaseDir().c_str(), 0755), 0);
  Child other({"mutex-hold", kMutexName, "--as-nobody"},
              {{"XDG_RUNTIME_DIR", theirs}, {"HOME", theirs}, {"XDG_CACHE_HOME", theirs}});
  // The other user gets 0 while this process holds the name, so the lock is kept per user.
  EXPECT_EQ(other.ReadLine(), "0");
}

// A second copy's request reaches the copy that listens and is answered; with no copy listening,
// or one that does not answer, the request fails within its time.
TEST(ActivationChannel, TheListeningCopyTakesAndAnswersARequest) {
  const std::string path = platform::fs::PrivateRuntimeFolder() + "activation.sock";
  // With no listener the request fails within its 200 ms.
  ASSERT_FALSE(platform::RequestActivation(path, 200)) << "nobody listens yet";
  // What a copy that ended left there is taken over.
  ASSERT_TRUE(platform::fs::WriteFileAtomically(path, "left over"));
  platform::ActivationServer server;
  ASSERT_TRUE(server.Listen(path));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The socket is readable and writable only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::atomic<int> answered{-1};
  // answered stays -1 until the request returns, then is 1 for success or 0.
  std::thread second([&] { answered = platform::RequestActivation(path, 5000) ? 1 : 0; });
  int asked = 0;
  ASSERT_TRUE(testenv::WaitUntil([&] {
    // A zero-time poll checks for a pending connection without blocking; TakeRequests returns how
    // many requests it answered, summed across polls.
    pollfd p{server.Fd(), POLLIN, 0};
    if (poll(&p, 1, 0) == 1) asked += server.TakeRequests();
    return asked > 0;
  }, 5000));
  second.join();
  // Exactly one request was taken, and the requester was answered.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(answered, 1);

  // A copy that is connected but never answers: the request gives up in time.
  {
    platform::ActivationServer silent;
    const std::string other = platform::fs::PrivateRuntimeFolder() + "silent.sock";
    ASSERT_TRUE(silent.Listen(other));
    const auto start = Clock::now();
    // Nothing calls TakeRequests on this server, so the request can end only through its own 300
    // ms limit; 3 s bounds it.
    EXPECT_FALSE(platform::RequestActivation(other, 300));
    EXPECT_LT(MsSince(start), 3000);
  }
}

}  // namespace
