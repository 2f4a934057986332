// Engine set-up and the device queries.

#include <cstdio>
#include <cstring>

#include "ExportGuard.h"
#include "Library.h"
#include "ResultText.h"
#include "platform/sync/Event.h"

namespace zav {

namespace {

// Guards the engine pointer, the setup result, the owner window and the prompt handler. The log
// and the cache are not under it.
std::mutex g_stateMutex;
std::shared_ptr<CCdxDeviceMgr> g_engine;
// ZavInit sets this to 0 before constructing the engine and treats 0 afterwards as a failed start.
int g_setupResult = 0;
void* g_owner = nullptr;
ZavPromptHandler g_promptHandler = nullptr;

// Built with the library, before any export runs.
ConsoleProgressLog g_log;
CachedToc g_cache;

int DefaultAnswer(unsigned type) {
  // Only the low four bits choose the answer, so icon bits do not matter. kMbYesNo|kMbIconQuestion
  // (0x24) masks to 4 and answers No; OK/Cancel answers Cancel; anything else answers OK.
  switch (type & 0xF) {
    case kMbOkCancel: return kIdCancel;
    case kMbYesNo: return kIdNo;
    default: return kIdOk;
  }
}

}  // namespace

std::shared_ptr<CCdxDeviceMgr> Engine() {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  return g_engine;
}

ConsoleProgressLog& Log() { return g_log; }
CachedToc& Cache() { return g_cache; }

int Prompt(const std::string& text, const std::string& caption, unsigned type) {
  ZavPromptHandler handler;
  void* owner;
  {
    // Handler and owner are copied under the lock, and the handler is called outside it, so a
    // handler that calls back into the library does not block on this mutex. Every prompt is sent
    // system-modal.
    std::lock_guard<std::mutex> lock(g_stateMutex);
    handler = g_promptHandler;
    owner = g_owner;
  }
  if (handler) return handler(owner, text.c_str(), caption.c_str(), type | kMbSystemModal);
  int answer = DefaultAnswer(type);
  std::printf("%s: %s [%s]\n", caption.c_str(), text.c_str(),
              answer == kIdOk ? "OK" : answer == kIdNo ? "No" : "Cancel");
  std::fflush(stdout);
  return answer;
}

bool IsAbortSet(void* event) {
  // Every abort check also calls TakeInterrupt on the log. A null event counts as not set.
  g_log.TakeInterrupt();
  return event && static_cast<platform::Event*>(event)->IsSet();
}

void SetAbort(void* event) {
  if (event) static_cast<platform::Event*>(event)->Set();
}

void LogExportFailure(const char* exportName, const char* reason) noexcept {
  // If building or posting the message throws, a fixed line naming the export goes straight to
  // standard output instead.
  try {
    g_log.Post(kUnknownError, std::string(exportName) + " failed: " + (reason ? reason : ""));
  } catch (...) {
    std::fputs("PFC Message: 1, ", stdout);
    std::fputs(exportName, stdout);
    std::fputs(" failed\n\n", stdout);
    std::fflush(stdout);
  }
}

int FindVirtualDevice(bool writer) {
  auto engine = Engine();
  if (!engine) return -1;
  // Scans the devices in index order and returns the first virtual one with the requested
  // capability.
  for (int i = 0; i < engine->DeviceTot(0, &g_log); ++i) {
    CCdxDeviceInfo info;
    if (engine->DeviceGet(i, info, 0, &g_log) && info.Virtual() && (writer ? info.Writer(0) : info.Reader(0)))
      return i;
  }
  return -1;
}

}  // namespace zav

using namespace zav;

ZAV_API void ZavSetPromptHandler(ZavPromptHandler handler) {
  GuardedVoid("ZavSetPromptHandler", [&] {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    g_promptHandler = handler;
  });
}

ZAV_API int ZavInit(void* ownerWindow) {
  return Guarded("ZavInit", 0, [&] {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // A second ZavInit keeps the running engine and reports 1. Either way the cache is invalidated
    // and the owner window replaced.
    if (g_engine) {
      g_setupResult = 1;
    } else {
      g_setupResult = 0;
      g_engine = std::make_shared<CCdxDeviceMgr>(g_setupResult, 30000, &g_log, 0, 0);
    }
    g_cache.valid = false;
    g_owner = ownerWindow;
    // The engine failed to start.
    if (g_engine && g_setupResult == 0) g_engine.reset();
    return g_setupResult;
  });
}

ZAV_API void ZavDeInit(void) {
  GuardedVoid("ZavDeInit", [] {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // Only drops the library's reference; the cache, owner window and prompt handler are left as
    // they are.
    g_engine.reset();
  });
}

ZAV_API int ZavGetDeviceCount(void) {
  return Guarded("ZavGetDeviceCount", 0, [] {
    auto engine = Engine();
    return engine ? engine->DeviceTot(0, &g_log) : 0;
  });
}

ZAV_API int ZavGetCfg(char* name, int nameLength, int device, void* record, int) {
  return Guarded("ZavGetCfg", 0, [&] {
    auto engine = Engine();
    if (!engine) return 0;
    CCdxDeviceInfo info;
    int found = engine->DeviceGet(device, info, 0, &g_log);
    // Only physical drives without a changer are described; any other device gives 0 and leaves
    // both the record and the name untouched.
    if (!found || info.Virtual() || info.HasChanger()) return 0;
    auto* r = static_cast<DriveConfigRecord*>(record);
    // Named as the drive layer names it: its short device name, then its identity.
    std::string display = info.root + " " + info.vendor + " " + info.product + " " + info.revision;
    // Cut to 39 characters, the record's name size less its terminator, and used for both outputs.
    // A 50-character display keeps its first 39 characters.
    std::string cut = display.substr(0, sizeof r->name - 1);
    if (r) {
      // The field is zeroed first, so a short name is terminated and padded. The reserved bytes
      // are never written.
      std::memset(r->name, 0, sizeof r->name);
      std::strncpy(r->name, cut.c_str(), sizeof r->name - 1);
      r->device = static_cast<uint8_t>(device & 0xFF);
      r->infoWord1 = info.word1;
      r->infoWord2 = info.word2;
      r->readsRw = (info.ReadCapabilities()[0] & CCdxDeviceInfo::kReadsRw) ? 1 : 0;
      r->writesRw = static_cast<uint32_t>(info.WriteRW());
    }
    // Terminated only when shorter than the buffer, as the caller expects of strncpy.
    if (name && nameLength > 0) std::strncpy(name, cut.c_str(), static_cast<size_t>(nameLength));
    // Returns DeviceGet's own result, which is non-zero on this path.
    return found;
  });
}
