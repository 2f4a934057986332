#include "discops/DiscJob.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <thread>

#include "platform/sync/Event.h"
#include "shell/UiServices.h"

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

void RunDiscWorker(const std::function<void()>& work, ProgressRelay& relay, DiscProgressView* view) {
  platform::Event done(platform::Event::Reset::Manual);
  std::thread worker([&] {
    work();
    done.Set();
  });
  for (;;) {
    if (view) relay.Apply(*view);
    if (done.Wait(0)) break;
    // Keeps the windows alive, and answers the library's prompts, while the worker runs. Once the
    // program is quitting the worker is still waited for: it holds the drive.
    GetUiServices().PumpMessages(false);
    done.Wait(50);
  }
  worker.join();
  if (view) relay.Apply(*view);
}

std::string CapitalisedResult(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}
