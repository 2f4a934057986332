/*
 * Wraps dlopen, dlclose and dlsym around one handle: Load frees any earlier library first, and a
 * failed load keeps dlerror's text for Error.
 */
#include "platform/dll/Dll.h"

#include <dlfcn.h>

namespace platform {

bool Dll::Load(const std::string& name) {
  Free();
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    error_ = e ? e : "cannot load " + name;
    return false;
  }
  error_.clear();
  return true;
}

void Dll::Free() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

void* Dll::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace platform
