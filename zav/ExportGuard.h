#pragma once

// What keeps exceptions inside the library: each export runs its body through Guarded, which turns
// anything thrown into the export's failure value and writes the reason to the engine log. A caller
// over the C interface has no way to catch a C++ exception.

#include <exception>
#include <utility>

namespace zav {

// Writes "NAME failed: REASON" to the engine log; never throws, even without memory.
void LogExportFailure(const char* exportName, const char* reason) noexcept;

template <typename Result, typename Body, typename OnFailure>
Result Guarded(const char* exportName, Result failure, Body&& body, OnFailure&& onFailure) noexcept {
  try {
    try {
      return std::forward<Body>(body)();
    } catch (const std::exception& e) {
      LogExportFailure(exportName, e.what());
    } catch (...) {
      LogExportFailure(exportName, "an exception of an unknown kind");
    }
    onFailure();
  } catch (...) {
    LogExportFailure(exportName, "the clean-up after a failure failed as well");
  }
  return failure;
}

template <typename Result, typename Body>
Result Guarded(const char* exportName, Result failure, Body&& body) noexcept {
  return Guarded(exportName, failure, std::forward<Body>(body), [] {});
}

template <typename Body>
void GuardedVoid(const char* exportName, Body&& body) noexcept {
  Guarded(exportName, 0, [&] {
    std::forward<Body>(body)();
    return 0;
  });
}

}  // namespace zav
