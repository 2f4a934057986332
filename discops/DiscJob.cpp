/*
 * Carries progress from a worker thread to the UI thread and drives a job from the UI pump.
 * ProgressRelay is posted to under its mutex, and Apply copies the pending state out on the UI
 * thread. DiscWorker runs a function on a thread and rethrows its exception from Ended.
 * DriveDiscJob calls Step until the job ends.
 */
#include "discops/DiscJob.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>

#include "platform/sync/Event.h"
#include "shell/UiPump.h"

void ProgressRelay::Post(const std::string& text, int percent, bool hide) {
  std::lock_guard<std::mutex> g(lock_);
  text_ = text;
  // Out-of-range values are clamped: 150 shows as 100, and -5 as 0.
  percent_ = std::clamp(percent, 0, 100);
  visible_ = !hide;
  changed_ = textChanged_ = true;
}

// The text flag is left alone, so Apply only moves the bar.
void ProgressRelay::PostPercent(int percent) {
  std::lock_guard<std::mutex> g(lock_);
  percent_ = std::clamp(percent, 0, 100);
  changed_ = true;
}

void ProgressRelay::Apply(DiscProgressView& view) {
  std::string text;
  int percent;
  bool visible, textChanged;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!changed_) return;
    changed_ = false;
    text = text_;
    percent = percent_;
    visible = visible_;
    textChanged = textChanged_;
    textChanged_ = false;
  }
  // A hidden window gets no position; the next Post with text shows it again.
  if (!visible) {
    view.SetVisible(false);
    return;
  }
  if (textChanged) {
    view.SetVisible(true);
    view.SetText(text);
  }
  view.SetPos(percent);
}

void DriveDiscJob(DiscJobSteps& job, const DiscJobPace& pace) {
  uipump::Wait wait(uipump::kUntilEnded);
  wait.step = pace.step;
  wait.idle = pace.idle;
  wait.eachStep = pace.eachStep;
  auto step = [&job](std::chrono::milliseconds budget) { return job.Step(budget); };
  if (uipump::PumpUntil(step, wait) != uipump::End::Quitting) return;
  // The quit is one more event of the job: it is told, and driven on from where it was.
  job.Quit();
  // After Quit the pump no longer ends on quitting, so the job runs to its own end.
  wait.endOnQuit = false;
  uipump::PumpUntil(step, wait);
}

DiscWorker::~DiscWorker() {
  if (thread_.joinable()) thread_.join();
}

void DiscWorker::Start(std::function<void()> work) {
  // Assigning over a joinable std::thread would terminate, so the previous run is joined first.
  if (thread_.joinable()) thread_.join();
  done_.ResetEvent();
  failure_ = nullptr;
  auto run = [this, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      failure_ = std::current_exception();
    }
    done_.Set();
  };
  try {
    thread_ = std::thread(run);
  } catch (const std::system_error&) {
    // When no thread can be made, the work runs on the calling thread and done_ is already set.
    run();
  }
}

bool DiscWorker::Ended(std::chrono::milliseconds ms) {
  if (!done_.Wait(static_cast<uint32_t>(ms.count()))) return false;
  if (thread_.joinable()) thread_.join();
  // The exchange clears the failure, so a later Ended does not rethrow it.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return true;
}

std::string CapitalisedResult(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}
