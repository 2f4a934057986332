#include "platform/sync/Event.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::mutex& Lock() {
  static std::mutex m;
  return m;
}
std::condition_variable& Changed() {
  static std::condition_variable cv;
  return cv;
}

// Runs ready() under the lock until it is true or the time-out passes.
template <typename Ready>
bool WaitUntil(uint32_t timeoutMs, Ready ready) {
  std::unique_lock<std::mutex> lock(Lock());
  if (timeoutMs == Event::kInfinite) {
    Changed().wait(lock, ready);
    return true;
  }
  return Changed().wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

Event::Event(Reset mode, bool initiallySet) : mode_(mode), set_(initiallySet) {}

Event::~Event() = default;

void Event::Set() {
  {
    std::lock_guard<std::mutex> guard(Lock());
    set_ = true;
  }
  Changed().notify_all();
}

void Event::ResetEvent() {
  std::lock_guard<std::mutex> guard(Lock());
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> guard(Lock());
  return set_;
}

bool Event::Wait(uint32_t timeoutMs) {
  return WaitUntil(timeoutMs, [this] {
    if (!set_) return false;
    if (mode_ == Reset::Auto) set_ = false;
    return true;
  });
}

int WaitForAny(const std::vector<Event*>& events, uint32_t timeoutMs) {
  int found = kWaitTimeout;
  WaitUntil(timeoutMs, [&] {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i]->set_) {
        if (events[i]->mode_ == Event::Reset::Auto) events[i]->set_ = false;
        found = static_cast<int>(i);
        return true;
      }
    }
    return false;
  });
  return found;
}

bool WaitForAll(const std::vector<Event*>& events, uint32_t timeoutMs) {
  return WaitUntil(timeoutMs, [&] {
    for (Event* e : events)
      if (!e->set_) return false;
    for (Event* e : events)
      if (e->mode_ == Event::Reset::Auto) e->set_ = false;
    return true;
  });
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform
