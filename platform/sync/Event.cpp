/*
 * Emulates Win32 events with a mutex and a condition variable for each event. A single Wait sleeps
 * on the event's own changed_. The waits on several events (any, all, clear-or-set) first try
 * once. They then register a stack Waiter with each named event, so that Set or ResetEvent on any
 * of them raises the waiter's woken flag and the attempt is retried. An event lock may be held
 * while a waiter lock is taken, never the reverse.
 */
#include "platform/sync/Event.h"

#include <algorithm>
#include <thread>

namespace platform {

struct Event::Waiter {
  std::mutex lock;
  std::condition_variable wake;
  bool woken = false;
};

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(uint32_t timeoutMs) {
  // kInfinite maps to time_point::max, which the waits test for so they use a plain wait instead
  // of wait_until.
  return timeoutMs == Event::kInfinite ? Clock::time_point::max()
                                       : Clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

Event::Event(Reset mode, bool initiallySet) : mode_(mode), set_(initiallySet) {}

Event::~Event() = default;

void Event::Set() {
  std::lock_guard<std::mutex> guard(lock_);
  set_ = true;
  // Wakes the single-event waits on changed_, then flags each multi-event waiter; woken is set
  // under the waiter's lock, so a waiter about to sleep cannot miss it.
  changed_.notify_all();
  for (Waiter* w : waiters_) {
    std::lock_guard<std::mutex> g(w->lock);
    w->woken = true;
    w->wake.notify_one();
  }
}

void Event::ResetEvent() {
  std::lock_guard<std::mutex> guard(lock_);
  set_ = false;
  // A wait for the event to clear is woken; the waits for it to be set see it still clear.
  for (Waiter* w : waiters_) {
    std::lock_guard<std::mutex> g(w->lock);
    w->woken = true;
    w->wake.notify_one();
  }
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> guard(lock_);
  return set_;
}

bool Event::TakeLocked() {
  if (!set_) return false;
  if (mode_ == Reset::Auto) set_ = false;
  return true;
}

bool Event::Wait(uint32_t timeoutMs) {
  const auto until = Deadline(timeoutMs);
  std::unique_lock<std::mutex> lock(lock_);
  // For an auto-reset event every woken thread retries, but the first TakeLocked clears the event,
  // so only one of them returns true.
  while (!TakeLocked()) {
    if (until == Clock::time_point::max()) {
      changed_.wait(lock);
    } else if (changed_.wait_until(lock, until) == std::cv_status::timeout) {
      // One last try after the time-out, so a Set that raced the deadline still counts.
      return TakeLocked();
    }
  }
  return true;
}

void Event::AddWaiter(Waiter* w) {
  std::lock_guard<std::mutex> guard(lock_);
  waiters_.push_back(w);
}

void Event::RemoveWaiter(Waiter* w) {
  std::lock_guard<std::mutex> guard(lock_);
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), w));
}

template <class Take, class Done>
auto Event::SleepUntilTaken(const std::vector<Event*>& events, Clock::time_point until, Take take,
                            Done done) {
  // Registered with every event for the length of the wait; each wakes it when set.
  struct Registration {
    const std::vector<Event*>& events;
    Event::Waiter w;
    // Registration happens before the first take in the loop, so a Set that lands between take and
    // sleep leaves woken true and is not lost.
    explicit Registration(const std::vector<Event*>& e) : events(e) {
      for (Event* ev : events) ev->AddWaiter(&w);
    }
    ~Registration() {
      for (Event* ev : events) ev->RemoveWaiter(&w);
    }
  } reg(events);
  Event::Waiter& w = reg.w;
  while (true) {
    if (auto got = take(); done(got)) return got;
    std::unique_lock<std::mutex> lock(w.lock);
    while (!w.woken) {
      if (until == Clock::time_point::max()) {
        w.wake.wait(lock);
      } else if (w.wake.wait_until(lock, until) == std::cv_status::timeout) {
        // w.lock is released before take, which locks events; holding it there would invert the
        // event-then-waiter order that Set uses.
        lock.unlock();
        return take();
      }
    }
    w.woken = false;
  }
}

int WaitForAny(const std::vector<Event*>& events, uint32_t timeoutMs) {
  const auto until = Deadline(timeoutMs);
  auto take = [&] {
    for (size_t i = 0; i < events.size(); ++i) {
      std::lock_guard<std::mutex> g(events[i]->lock_);
      if (events[i]->TakeLocked()) return static_cast<int>(i);
    }
    return kWaitTimeout;
  };
  if (const int got = take(); got != kWaitTimeout || timeoutMs == 0) return got;
  return Event::SleepUntilTaken(events, until, take, [](int got) { return got != kWaitTimeout; });
}

bool WaitForAll(const std::vector<Event*>& events, uint32_t timeoutMs) {
  const auto until = Deadline(timeoutMs);
  // Every event is locked, in one order for all callers, so that all are seen set at one moment
  // and consumed together.
  std::vector<Event*> ordered(events);
  // Sorting by address gives every caller the same lock order. Duplicates are dropped because one
  // thread cannot lock a std::mutex twice.
  std::sort(ordered.begin(), ordered.end());
  ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
  auto take = [&] {
    for (Event* e : ordered) e->lock_.lock();
    const bool all = std::all_of(ordered.begin(), ordered.end(), [](Event* e) { return e->set_; });
    if (all)
      for (Event* e : ordered) e->TakeLocked();
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) (*it)->lock_.unlock();
    return all;
  };
  if (const bool got = take(); got || timeoutMs == 0) return got;
  return Event::SleepUntilTaken(ordered, until, take, [](bool got) { return got; });
}

int WaitForClearOrSet(Event& clear, Event* end, uint32_t timeoutMs) {
  const auto until = Deadline(timeoutMs);
  auto take = [&] {
    {
      std::lock_guard<std::mutex> g(clear.lock_);
      // clear is tested first, so when both conditions hold the result is 0.
      if (!clear.set_) return 0;
    }
    if (end) {
      std::lock_guard<std::mutex> g(end->lock_);
      if (end->set_) return 1;
    }
    return kWaitTimeout;
  };
  if (const int got = take(); got != kWaitTimeout || timeoutMs == 0) return got;
  std::vector<Event*> events{&clear};
  // Passing clear twice would register the same waiter twice on one event.
  if (end && end != &clear) events.push_back(end);
  return Event::SleepUntilTaken(events, until, take, [](int got) { return got != kWaitTimeout; });
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform
