/*
 * Writes printf-style debug traces to stderr, but only when MELODANE_DEBUG is set and does not
 * start with '0'. The variable is read once, on the first call, and the answer is kept.
 */
#include "platform/log/Log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {

bool DebugEnabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("MELODANE_DEBUG");
    return v != nullptr && *v != '\0' && *v != '0';
  }();
  return enabled;
}

void DebugTraceV(const char* format, va_list args) {
  if (!DebugEnabled()) return;
  // Serializes each write and its flush, so traces from concurrent threads do not interleave.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  std::vfprintf(stderr, format, args);
  std::fflush(stderr);
}

void DebugTrace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  DebugTraceV(format, args);
  va_end(args);
}

}  // namespace platform
