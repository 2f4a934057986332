/*
 * Waits for a caller's condition in short steps, pumping the UI between them, and runs jobs on a
 * worker thread behind such a wait. PumpUntil alternates one bounded wait, the progress callback,
 * the cancel question, the deadline check and one pump. RunWhilePumping waits on the worker's done
 * event through it and, on any other end, cancels the job and still pumps until the worker
 * returns.
 */
#include "shell/UiPump.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/sync/Event.h"
#include "shell/UiServices.h"
#include "shell/UiThread.h"

namespace uipump {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool PumpOnce(bool idle) {
  if (!IsUiThread()) return true;
  return GetUiServices().PumpMessages(idle);
}

namespace {
// The deadline as a time, saturated: a wait as long as the program's life does not overflow.
Clock::time_point Until(milliseconds deadline) {
  const auto now = Clock::now();
  if (deadline <= milliseconds(0)) return now;
  // kUntilEnded, which is milliseconds::max(), exceeds the room left before time_point::max() and
  // saturates there.
  if (deadline >= std::chrono::duration_cast<milliseconds>(Clock::time_point::max() - now))
    return Clock::time_point::max();
  return now + deadline;
}
}  // namespace

End PumpUntil(const std::function<bool(milliseconds)>& waitStep, const Wait& wait) {
  const auto until = Until(wait.deadline);
  const milliseconds step = std::max(wait.step, milliseconds(1));
  bool quitting = false;
  for (;;) {
    // Each wait is clamped to [0, step]: with 120 ms left and a 50 ms step it waits 50, with 20
    // left it waits 20, and once past it waits 0.
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    if (waitStep(std::clamp(left, milliseconds(0), step))) return End::Done;
    if (wait.eachStep) wait.eachStep();
    if (wait.cancelRequested && wait.cancelRequested()) return End::Cancelled;
    if (Clock::now() >= until) return End::DeadlinePassed;
    // Only the first false from the pump is acted on; with endOnQuit false the loop keeps waiting.
    if (!PumpOnce(wait.idle) && !quitting) {
      quitting = true;
      if (wait.endOnQuit) return End::Quitting;
    }
  }
}

End RunWhilePumping(const std::function<void(const std::atomic<bool>&)>& job, const Wait& wait,
                    const std::function<void()>& onCancel) {
  std::atomic<bool> cancelled{false};
  std::exception_ptr failure;
  platform::Event done(platform::Event::Reset::Manual);
  std::thread worker;
  try {
    worker = std::thread([&] {
      try {
        job(cancelled);
      } catch (...) {
        failure = std::current_exception();
      }
      done.Set();
    });
  } catch (const std::system_error&) {
    return End::NotStarted;
  }
  auto ended = [&](milliseconds ms) { return done.Wait(static_cast<uint32_t>(ms.count())); };
  const End end = PumpUntil(ended, wait);
  // The wind-down has no deadline, cancel question or quit end, so only the worker's return stops
  // it, and that comes before join.
  if (end != End::Done) {
    cancelled = true;
    if (onCancel) onCancel();
    // The job holds the caller's data until it returns; the windows stay alive meanwhile.
    Wait windDown(kUntilEnded);
    windDown.step = wait.step;
    windDown.idle = wait.idle;
    windDown.endOnQuit = false;
    windDown.eachStep = wait.eachStep;
    PumpUntil(ended, windDown);
  }
  worker.join();
  if (wait.eachStep) wait.eachStep();
  if (failure) std::rethrow_exception(failure);
  return end;
}

}  // namespace uipump
