#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// A mutex that can be waited for with a deadline, for std::unique_lock and std::lock_guard. It is
// built on a plain mutex and a condition variable: std::timed_mutex waits through
// pthread_mutex_clocklock, which the thread sanitizer does not follow, so every unlock after a
// timed lock read to it as an unlock of an unlocked mutex.
class TimedMutex {
 public:
  void lock() {
    std::unique_lock<std::mutex> g(m_);
    free_.wait(g, [this] { return !held_; });
    held_ = true;
  }
  bool try_lock() {
    std::lock_guard<std::mutex> g(m_);
    if (held_) return false;
    held_ = true;
    return true;
  }
  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
    std::unique_lock<std::mutex> g(m_);
    if (!free_.wait_for(g, wait, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  template <class Clock, class Duration>
  bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
    std::unique_lock<std::mutex> g(m_);
    if (!free_.wait_until(g, deadline, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> g(m_);
      held_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex m_;
  std::condition_variable free_;
  bool held_ = false;
};

}  // namespace platform
