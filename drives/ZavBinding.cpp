/*
 * Looks up each library function by name among the loaded images at every call, so nothing is
 * linked against the library; a name that no loaded image exports makes the call do nothing and
 * give 0.
 */
#include "drives/ZavBinding.h"

#include <dlfcn.h>

namespace zavcall {
namespace {
template <typename Fn>
Fn Find(const char* name) {
  // RTLD_DEFAULT searches the global symbol scope; dlsym gives null when the name is not found.
  return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}
}  // namespace

int Init(void* ownerWindow) {
  auto fn = Find<int (*)(void*)>("ZavInit");
  return fn ? fn(ownerWindow) : 0;
}

int GetDeviceCount() {
  auto fn = Find<int (*)()>("ZavGetDeviceCount");
  return fn ? fn() : 0;
}

int GetCfg(char* name, int nameLength, int device, void* record, int reserved) {
  auto fn = Find<int (*)(char*, int, int, void*, int)>("ZavGetCfg");
  return fn ? fn(name, nameLength, device, record, reserved) : 0;
}
void DeInit() {
  if (auto fn = Find<void (*)()>("ZavDeInit")) fn();
}
}  // namespace zavcall
