#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sync/Event.h"

// The progress window of a disc job, as the job sees it. Its calls are made on the UI thread.
class DiscProgressView {
 public:
  virtual ~DiscProgressView() = default;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual void SetPos(int percent) = 0;
};

// Makes the progress window of a job, with Cancel setting the cancel event.
class DiscProgressFactory {
 public:
  virtual ~DiscProgressFactory() = default;
  virtual std::unique_ptr<DiscProgressView> Create(platform::Event* cancelEvent) = 0;
};

// What a worker reports, held until the UI thread shows it.
class ProgressRelay {
 public:
  // Any thread. An empty text with hide set hides the window.
  void Post(const std::string& text, int percent, bool hide = false);
  void PostPercent(int percent);
  // UI thread: shows what changed since the last call.
  void Apply(DiscProgressView& view);

 private:
  std::mutex lock_;
  bool changed_ = false;
  bool textChanged_ = false;
  std::string text_;
  int percent_ = 0;
  bool visible_ = true;
};

// A disc job on the UI thread (an import, a write, a copy): one object that moves from state to
// state on its workers' events.
class DiscJobSteps {
 public:
  virtual ~DiscJobSteps() = default;
  // The next step, blocking at most `budget` on what the job waits for; true once it is over.
  virtual bool Step(std::chrono::milliseconds budget) = 0;
  // The program began to quit: the job stops as its Cancel stops it. It is still driven to its
  // end, for it holds a drive, and leaves the disc as a cancelled job does.
  virtual void Quit() = 0;
};

struct DiscJobPace {
  std::chrono::milliseconds step{50};  // the longest the windows go without being pumped
  bool idle = false;
  std::function<void()> eachStep;  // after every step: shows progress
};

// Drives the job from the UI thread's pump loop until it is over, the messages pumped between
// its steps (so the windows stay alive and the library's prompts are answered).
void DriveDiscJob(DiscJobSteps& job, const DiscJobPace& pace);

// A worker thread of a job; its end is the job's event. The work must end once the job's cancel
// (the drives' abort event) is set.
class DiscWorker {
 public:
  DiscWorker() = default;
  ~DiscWorker();
  DiscWorker(const DiscWorker&) = delete;
  DiscWorker& operator=(const DiscWorker&) = delete;

  // Without a thread to be had, the work is done here, before Start returns.
  void Start(std::function<void()> work);
  // Waits at most `ms` for the work to end. True once it has ended: the thread is joined, and an
  // exception the work threw is thrown here.
  bool Ended(std::chrono::milliseconds ms);

 private:
  std::thread thread_;
  platform::Event done_{platform::Event::Reset::Manual};
  std::exception_ptr failure_;
};

// The library's result text with its first letter in capitals.
std::string CapitalisedResult(std::string text);
