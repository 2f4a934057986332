#include "shell/UiPump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/sync/Event.h"
#include "shell/ScriptedUiServices.h"

namespace {

using namespace std::chrono_literals;
using uipump::End;

// Counts the pumps and can act on each, as a window handling its messages would.
class CountingUi : public ScriptedUiServices {
 public:
  bool PumpMessages(bool idle) override {
    ++pumps;
    if (onPump) onPump();
    return ScriptedUiServices::PumpMessages(idle);
  }
  std::atomic<int> pumps{0};
  std::function<void()> onPump;
};

class UiPumpTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUiServices(&ui_); }
  void TearDown() override { SetUiServices(nullptr); }
  CountingUi ui_;
};

// A job that needs the UI thread to act while it runs ends only if the UI thread pumps meanwhile.
TEST_F(UiPumpTest, TheUiThreadPumpsWhileTheJobRuns) {
  platform::Event answered(platform::Event::Reset::Manual);
  ui_.onPump = [&] { answered.Set(); };
  int steps = 0;
  uipump::Wait wait(10s);
  wait.step = 5ms;
  wait.eachStep = [&] { ++steps; };
  bool jobSawAnswer = false;
  const End end = uipump::RunWhilePumping([&](const std::atomic<bool>&) { jobSawAnswer = answered.Wait(5000); }, wait);
  EXPECT_EQ(end, End::Done);
  EXPECT_TRUE(jobSawAnswer);
  EXPECT_GT(ui_.pumps.load(), 0);
  EXPECT_GT(steps, 0);
}

// Every way a wait ends other than the job's own end raises the cancel, passes it on, and still
// waits for the job before it returns.
TEST_F(UiPumpTest, AWaitEndedEarlyCancelsTheJobAndAwaitsIt) {
  enum class How { Deadline, CancelAsked, Quitting };
  struct Case {
    How how;
    End expected;
  };
  for (const Case& c : {Case{How::Deadline, End::DeadlinePassed}, Case{How::CancelAsked, End::Cancelled},
                        Case{How::Quitting, End::Quitting}}) {
    ui_.SetQuitting(c.how == How::Quitting);
    uipump::Wait wait(c.how == How::Deadline ? 30ms : 10s);
    wait.step = 5ms;
    if (c.how == How::CancelAsked) wait.cancelRequested = [&] { return ui_.pumps.load() >= 2; };
    platform::Event passedOn(platform::Event::Reset::Manual);
    std::atomic<bool> jobEnded{false};
    const End end = uipump::RunWhilePumping(
        [&](const std::atomic<bool>& cancelled) {
          // Ends only once both the flag and the hook have told it to.
          while (!cancelled) std::this_thread::yield();
          EXPECT_TRUE(passedOn.Wait(5000));
          jobEnded = true;
        },
        wait, [&] { passedOn.Set(); });
    EXPECT_EQ(end, c.expected) << static_cast<int>(c.how);
    EXPECT_TRUE(jobEnded) << static_cast<int>(c.how);
  }
  ui_.SetQuitting(false);
}

// A job that holds a drive is waited for even when the program quits.
TEST_F(UiPumpTest, AWaitThatOutlivesQuittingEndsWithTheJob) {
  ui_.SetQuitting(true);
  platform::Event release(platform::Event::Reset::Manual);
  ui_.onPump = [&] {
    if (ui_.pumps.load() >= 3) release.Set();
  };
  uipump::Wait wait(10s);
  wait.step = 5ms;
  wait.endOnQuit = false;
  std::atomic<bool> sawCancel{true};
  EXPECT_EQ(uipump::RunWhilePumping([&](const std::atomic<bool>& cancelled) {
              EXPECT_TRUE(release.Wait(5000));
              sawCancel = cancelled.load();
            }, wait),
            End::Done);
  EXPECT_FALSE(sawCancel);
}

TEST_F(UiPumpTest, AJobsExceptionReachesTheCallerAfterTheWorkerEnded) {
  uipump::Wait wait(10s);
  EXPECT_THROW(uipump::RunWhilePumping([](const std::atomic<bool>&) { throw std::runtime_error("drive gone"); }, wait),
               std::runtime_error);
}

TEST_F(UiPumpTest, DeadlinesAtTheEdges) {
  // No time at all: what has come already is taken, else the deadline has passed.
  EXPECT_EQ(uipump::PumpUntil([](std::chrono::milliseconds) { return true; }, uipump::Wait(0ms)), End::Done);
  EXPECT_EQ(uipump::PumpUntil([](std::chrono::milliseconds) { return false; }, uipump::Wait(0ms)),
            End::DeadlinePassed);
  // The longest deadline does not overflow into one already passed.
  int calls = 0;
  EXPECT_EQ(uipump::PumpUntil([&](std::chrono::milliseconds step) {
              EXPECT_LE(step, 50ms);
              EXPECT_GT(step, 0ms);
              return ++calls == 3;
            }, uipump::Wait(uipump::kUntilEnded)),
            End::Done);
  EXPECT_EQ(calls, 3);
  // A step never blocks past the deadline.
  const auto start = std::chrono::steady_clock::now();
  uipump::Wait shortWait(20ms);
  shortWait.step = 10s;
  platform::Event never(platform::Event::Reset::Manual);
  EXPECT_EQ(uipump::PumpUntil([&](std::chrono::milliseconds step) {
              EXPECT_LE(step, 20ms);
              return never.Wait(static_cast<uint32_t>(step.count()));
            }, shortWait),
            End::DeadlinePassed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Only the UI thread pumps: the same wait on another thread handles no messages.
TEST_F(UiPumpTest, AWorkerThatWaitsPumpsNothing) {
  End end = End::NotStarted;
  bool pumped = true;
  std::thread other([&] {
    int calls = 0;
    uipump::Wait wait(10s);
    wait.step = 1ms;
    end = uipump::PumpUntil([&](std::chrono::milliseconds) { return ++calls == 5; }, wait);
    pumped = !uipump::PumpOnce(false) || ui_.pumps.load() != 0;
  });
  other.join();
  EXPECT_EQ(end, End::Done);
  EXPECT_FALSE(pumped);
  EXPECT_EQ(ui_.pumps.load(), 0);
  // The test's own thread is the UI thread.
  EXPECT_TRUE(uipump::PumpOnce(false));
  EXPECT_EQ(ui_.pumps.load(), 1);
}

}  // namespace
