#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class Event;
}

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

// Runs work on a worker thread while the UI thread pumps messages and waits for it at most
// 50 ms at a time, showing the relay's reports in the view. Returns when the work has ended.
// When the program begins to quit meanwhile, `cancel` is set, as the window's Cancel sets it.
void RunDiscWorker(const std::function<void()>& work, ProgressRelay& relay, DiscProgressView* view,
                   platform::Event* cancel);

// The library's result text with its first letter in capitals.
std::string CapitalisedResult(std::string text);
