#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

// A Win32-style event: manual reset (stays set until Reset) or auto reset (a successful wait
// clears it, releasing one waiter).
class Event {
 public:
  enum class Reset { Manual, Auto };

  explicit Event(Reset mode = Reset::Manual, bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void ResetEvent();
  // Waits up to timeoutMs (kInfinite waits for ever, 0 only tests). True when the event was set.
  bool Wait(uint32_t timeoutMs = kInfinite);
  bool IsSet() const;

  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

 private:
  friend int WaitForAny(const std::vector<Event*>& events, uint32_t timeoutMs);
  friend bool WaitForAll(const std::vector<Event*>& events, uint32_t timeoutMs);
  friend int WaitForClearOrSet(Event& clear, Event* end, uint32_t timeoutMs);

  struct Waiter;
  // Consumes the event when it is set (an auto-reset one is cleared); under lock_.
  bool TakeLocked();
  void AddWaiter(Waiter* w);
  void RemoveWaiter(Waiter* w);
  // The sleeping half of a wait on several events: registered with each, it calls `take` whenever
  // one is set until `done` accepts what it gave, or the deadline passes (then a last `take`).
  template <class Take, class Done>
  static auto SleepUntilTaken(const std::vector<Event*>& events,
                              std::chrono::steady_clock::time_point until, Take take, Done done);

  // Each event keeps its own state: a wait sleeps on the events it names and nothing else. A wait
  // on several events registers with each, and each wakes it when set.
  const Reset mode_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool set_;
  std::vector<Waiter*> waiters_;
};

constexpr int kWaitTimeout = -1;

// Waits until one of the events is set; returns its index (an auto-reset event is consumed), or
// kWaitTimeout. When several are set the lowest index wins, as WaitForMultipleObjects does.
int WaitForAny(const std::vector<Event*>& events, uint32_t timeoutMs);
// Waits until all are set at once; auto-reset events are consumed together. False on time-out.
bool WaitForAll(const std::vector<Event*>& events, uint32_t timeoutMs);

// Waits until `clear` is reset (a consumer took what it announced) or `end` (may be null) is set:
// 0 when clear, 1 when end is set, kWaitTimeout when the time passes first. Nothing is consumed.
int WaitForClearOrSet(Event& clear, Event* end, uint32_t timeoutMs);

void SleepMs(uint32_t ms);

}  // namespace platform
