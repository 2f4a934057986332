#pragma once

#include <cstdarg>

namespace platform {

// Debug traces to stderr, silent unless MELODANE_DEBUG is set in the environment.
bool DebugEnabled();
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugTraceV(const char* format, va_list args);

}  // namespace platform
