#pragma once

namespace platform {

// Process priority classes and thread priorities with the Win32 values, mapped onto nice values
// per thread: a thread's nice = its class's nice minus its thread priority.
enum PriorityClass {
  IDLE_PRIORITY_CLASS = 0x40,
  BELOW_NORMAL_PRIORITY_CLASS = 0x4000,
  NORMAL_PRIORITY_CLASS = 0x20,
  ABOVE_NORMAL_PRIORITY_CLASS = 0x8000,
  HIGH_PRIORITY_CLASS = 0x80,
  REALTIME_PRIORITY_CLASS = 0x100,
};

enum ThreadPriority {
  THREAD_PRIORITY_IDLE = -15,
  THREAD_PRIORITY_LOWEST = -2,
  THREAD_PRIORITY_BELOW_NORMAL = -1,
  THREAD_PRIORITY_NORMAL = 0,
  THREAD_PRIORITY_ABOVE_NORMAL = 1,
  THREAD_PRIORITY_HIGHEST = 2,
  THREAD_PRIORITY_TIME_CRITICAL = 15,
};

// Both succeed when the target was reached or, when raising, when the user's limit (RLIMIT_NICE)
// stopped it: going as far as allowed is what an unprivileged user can have.
bool SetPriorityClass(int priorityClass);
int GetPriorityClass();
bool SetThreadPriority(int threadPriority);  // the calling thread
int GetThreadPriority();
// Whether the calling thread could be given a higher priority than it has now. Where it cannot
// (an ordinary user's RLIMIT_NICE), lowering it is for good.
bool CanRaiseThreadPriority();

// The nice value a class and thread priority ask for (before any limit).
int NiceFor(int priorityClass, int threadPriority);

}  // namespace platform
