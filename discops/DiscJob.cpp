#include "discops/DiscJob.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "platform/sync/Event.h"
#include "shell/UiPump.h"

void ProgressRelay::Post(const std::string& text, int percent, bool hide) {
  std::lock_guard<std::mutex> g(lock_);
  text_ = text;
  percent_ = std::clamp(percent, 0, 100);
  visible_ = !hide;
  changed_ = textChanged_ = true;
}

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

void RunDiscWorker(const std::function<void()>& work, ProgressRelay& relay, DiscProgressView* view,
                   platform::Event* cancel) {
  // Keeps the windows alive, and answers the library's prompts, while the worker runs. Once the
  // program is quitting the job is cancelled and still waited for: it holds the drive, and leaves
  // the disc as a cancelled job does.
  uipump::Wait wait(uipump::kUntilEnded);
  if (view) wait.eachStep = [&] { relay.Apply(*view); };
  if (view) relay.Apply(*view);
  auto onQuit = [cancel] {
    if (cancel) cancel->Set();
  };
  if (uipump::RunWhilePumping([&](const std::atomic<bool>&) { work(); }, wait, onQuit) != uipump::End::NotStarted)
    return;
  // No thread to be had: the work is done here, with the windows still until it ends.
  work();
  if (view) relay.Apply(*view);
}

std::string CapitalisedResult(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}
