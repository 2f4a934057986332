#pragma once

#include <atomic>
#include <chrono>
#include <functional>

// Waiting on the UI thread while its windows stay alive. Only the UI thread pumps: called on any
// other thread these wait the same way and pump nothing.
namespace uipump {

// Why a wait ended.
enum class End {
  Done,            // what was waited for came
  DeadlinePassed,  // the deadline came first
  Cancelled,       // the caller's cancel was asked for
  Quitting,        // the program began to quit
  NotStarted,      // no worker thread could be made: the job did not run
};

// The deadline of a job that is ended only by its own cancel (the user's, or the program's as it
// quits), never by the clock: a disc being written, a folder tree being read.
inline constexpr std::chrono::milliseconds kUntilEnded = std::chrono::milliseconds::max();

struct Wait {
  explicit Wait(std::chrono::milliseconds deadline) : deadline(deadline) {}
  std::chrono::milliseconds deadline;       // from the start of the wait
  std::chrono::milliseconds step{50};       // the longest the windows go without being pumped
  bool idle = false;                        // handed to the pump
  // False: a program that quits still waits, for a job that must end first (one holding a drive).
  bool endOnQuit = true;
  std::function<void()> eachStep;           // on the waiting thread after every pass: shows progress
  std::function<bool()> cancelRequested;    // asked every pass: true ends the wait as Cancelled
};

// Pumps once on the UI thread; false once the program has begun to quit. Elsewhere it pumps
// nothing and answers true.
bool PumpOnce(bool idle);

// Pumps until waitStep answers true. waitStep blocks for at most the time it is given, and says
// whether what is waited for has come.
End PumpUntil(const std::function<bool(std::chrono::milliseconds)>& waitStep, const Wait& wait);

// Runs job on a worker thread while the calling thread pumps. When the wait ends for any reason
// but Done, the job's cancel flag is raised and onCancel is run (to pass the cancel on to what
// the job waits in), and the worker is still awaited, pumping: the job must return once cancelled.
// An exception the job throws is thrown again here once the worker has ended.
End RunWhilePumping(const std::function<void(const std::atomic<bool>& cancelled)>& job, const Wait& wait,
                    const std::function<void()>& onCancel = {});

}  // namespace uipump
