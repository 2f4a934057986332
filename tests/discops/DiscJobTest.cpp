// The driver of the disc jobs: the program's quit reaches a job as its Cancel, once, and the job
// is still driven to its end, for its worker holds a drive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "discops/DiscJob.h"
#include "platform/sync/Event.h"
#include "shell/ScriptedUiServices.h"

namespace {

using std::chrono::milliseconds;

// Begins to quit once the windows were pumped `after` times.
class QuittingUi : public ScriptedUiServices {
 public:
  int after = -1;
  bool PumpMessages(bool idle) override {
    if (after >= 0 && PumpCount() >= after) SetQuitting(true);
    return ScriptedUiServices::PumpMessages(idle);
  }
};

// A copy that takes `length` unless it is cancelled first.
class CopyJob : public DiscJobSteps {
 public:
  explicit CopyJob(milliseconds length) {
    worker_.Start([this, length] { cancelled = cancel_.Wait(static_cast<uint32_t>(length.count())); });
  }
  bool Step(milliseconds budget) override {
    if (quits > 0) ++stepsAfterQuit;
    return worker_.Ended(budget);
  }
  void Quit() override {
    ++quits;
    cancel_.Set();
  }

  std::atomic<bool> cancelled{false};
  int quits = 0;
  int stepsAfterQuit = 0;

 private:
  platform::Event cancel_{platform::Event::Reset::Manual};
  DiscWorker worker_;
};

TEST(DiscJob, AQuitCancelsTheJobOnceAndItIsDrivenToItsEnd) {
  struct Case {
    int quitAfter;  // pumps; -1 never
    milliseconds length;
    int quits;
  };
  const Case cases[] = {
      {3, milliseconds(60000), 1},  // ends only because it was cancelled
      {-1, milliseconds(100), 0},   // ends by itself, told nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quitAfter);
    QuittingUi ui;
    ui.after = c.quitAfter;
    SetUiServices(&ui);
    CopyJob job(c.length);
    DiscJobPace pace;
    pace.step = milliseconds(10);
    int shown = 0;
    pace.eachStep = [&shown] { ++shown; };
    const auto began = std::chrono::steady_clock::now();
    DriveDiscJob(job, pace);
    EXPECT_LT(std::chrono::steady_clock::now() - began, milliseconds(30000));
    EXPECT_EQ(job.quits, c.quits);
    EXPECT_EQ(job.cancelled.load(), c.quits > 0);
    if (c.quits > 0) EXPECT_GE(job.stepsAfterQuit, 1) << "the job was left before its worker ended";
    EXPECT_GE(shown, 1) << "no progress was shown between the steps";
    SetUiServices(nullptr);
  }
}

TEST(DiscJob, WhatAWorkerThrowsIsThrownWhereItIsAwaited) {
  DiscWorker worker;
  worker.Start([] { throw std::runtime_error("drive gone"); });
  EXPECT_THROW(while (!worker.Ended(milliseconds(1000))) {}, std::runtime_error);
  worker.Start([] {});
  EXPECT_TRUE(worker.Ended(milliseconds(5000))) << "a worker that ended is awaited again";
}

}  // namespace
