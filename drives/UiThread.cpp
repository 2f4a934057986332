#include "drives/UiThread.h"

#include <atomic>
#include <thread>

#include "shell/Util.h"

namespace {
std::atomic<std::thread::id> g_ui{};
}

void MarkUiThread() { g_ui = std::this_thread::get_id(); }

bool IsUiThread() { return g_ui.load() == std::this_thread::get_id(); }

void PumpIfUiThread(bool idle) {
  if (IsUiThread()) GetUtil()->PumpMessages(idle);
}
