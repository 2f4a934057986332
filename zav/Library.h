#pragma once

// The library's shared state and helpers of its exports.

#include <memory>
#include <mutex>
#include <string>

#include "ConsoleProgressLog.h"
#include "Pfc.h"
#include "zav.h"

namespace zav {

// The engine as the exports see it: held for the length of a call, so ZavDeInit from another
// thread never pulls it away from under a running copy.
std::shared_ptr<CCdxDeviceMgr> Engine();
ConsoleProgressLog& Log();

// The cached TOC of ZavGetTOC and what goes with it.
struct CachedToc {
  CCdxTOC toc;
  bool valid = false;
  int device = 0;
  uint32_t serial = 0xFFFFFFFFu;
  int chosenEntry = 0;
};
CachedToc& Cache();

// A system-modal prompt owned by the window of the latest ZavInit.
int Prompt(const std::string& text, const std::string& caption, unsigned type);

enum : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbYesNo = 0x4,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
  kMbSystemModal = 0x1000,
};
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

bool IsAbortSet(void* event);
void SetAbort(void* event);

// The first engine device that is a virtual reader (or writer); -1 when none.
int FindVirtualDevice(bool writer);

}  // namespace zav
