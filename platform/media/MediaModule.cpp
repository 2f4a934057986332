/*
 * Loads the media module library once per process and keeps the module pointer, the failure reason
 * and a loaded flag in one function-local state. GetMediaModule runs the load under call_once, so
 * concurrent first callers wait for that one load; MediaModuleError triggers the same load before
 * reading the reason.
 */
#include "platform/media/MediaModule.h"

#include <dlfcn.h>

#include <chrono>
#include <mutex>

#include "platform/log/Log.h"

namespace platform {

namespace {

struct ModuleState {
  std::once_flag once;
  MediaModule* module = nullptr;
  std::string error;
  // Read by MediaModuleLoaded without call_once, hence atomic; set only at the end of Load.
  std::atomic<bool> loaded{false};
};

ModuleState& State() {
  static ModuleState state;
  return state;
}

void Load(ModuleState& s) {
  const auto start = std::chrono::steady_clock::now();
  // Never closed: threads, callbacks and objects of the module live as long as the process.
  void* handle = dlopen(kMediaModuleLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    s.error = why ? why : std::string("cannot load ") + kMediaModuleLibrary;
  } else if (auto entry = reinterpret_cast<MediaModuleEntry>(dlsym(handle, kMediaModuleEntry)); !entry) {
    s.error = std::string(kMediaModuleLibrary) + " has no " + kMediaModuleEntry;
  } else if (!(s.module = entry(kMediaModuleVersion))) {
    s.error = std::string(kMediaModuleLibrary) + " is not of this build of the program";
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (s.module)
    DebugTrace("media module loaded in %lld ms\n", static_cast<long long>(ms.count()));
  else
    DebugTrace("media module not loaded: %s\n", s.error.c_str());
  s.loaded = s.module != nullptr;
}

}  // namespace

MediaModule* GetMediaModule() {
  ModuleState& s = State();
  std::call_once(s.once, [&s] { Load(s); });
  return s.module;
}

std::string MediaModuleError() {
  ModuleState& s = State();
  // Ensures the load has run and finished, so the reason is complete before it is read.
  GetMediaModule();
  return s.error;
}

// Does not trigger the load: false both before it and after a failed one.
bool MediaModuleLoaded() { return State().loaded; }

}  // namespace platform
