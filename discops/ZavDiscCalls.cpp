/*
 * Calls the disc library's ZavWriteDisc and ZavDupeDisc, looking each name up with dlsym in the
 * process's global symbols on every call. Returns the text the call gives back, copied into a
 * std::string. A name that is not found gives kNotLoaded without calling anything, and a null
 * result gives an empty string.
 */
#include "discops/ZavDiscCalls.h"

#include <dlfcn.h>

namespace zavdisc {

namespace {
constexpr const char* kNotLoaded = "the disc library is not loaded";

template <typename Fn>
Fn Find(const char* name) {
  // RTLD_DEFAULT searches the symbols already loaded into the process, so nothing is opened here.
  return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}
}  // namespace

std::string WriteDisc(int writer, Progress progress, const std::string& cueSheet, bool test, void* abortEvent) {
  using Fn = const char* (*)(int, unsigned long, void*, const char*, int, void*);
  auto fn = Find<Fn>("ZavWriteDisc");
  if (!fn) return kNotLoaded;
  // test is passed as 1 or 0, and the progress function goes through as a void pointer, matching
  // the declared signature.
  const char* result = fn(writer, 0, reinterpret_cast<void*>(progress), cueSheet.c_str(), test ? 1 : 0, abortEvent);
  return result ? result : "";
}

std::string DupeDisc(int source, int destination, Progress progress, const std::string& imagePath, bool test,
                     void* abortEvent) {
  using Fn = const char* (*)(unsigned long, unsigned long, unsigned long, unsigned long, void*, const char*, int, void*);
  auto fn = Find<Fn>("ZavDupeDisc");
  if (!fn) return kNotLoaded;
  // Source and destination drive numbers are widened to unsigned long for the call.
  const char* result = fn(static_cast<unsigned long>(source), 0, static_cast<unsigned long>(destination), 0,
                          reinterpret_cast<void*>(progress), imagePath.c_str(), test ? 1 : 0, abortEvent);
  return result ? result : "";
}

}  // namespace zavdisc
