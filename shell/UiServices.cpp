/*
 * Holds a process-wide pointer to the installed services and falls back to one scripted instance,
 * built on first use; AfxMessageBox goes through whichever is current.
 */
#include "shell/UiServices.h"

#include <atomic>

#include "shell/ScriptedUiServices.h"

namespace {
std::atomic<UiServices*> g_services{nullptr};

UiServices& DefaultServices() {
  static ScriptedUiServices services;
  return services;
}
}  // namespace

UiServices& GetUiServices() {
  UiServices* s = g_services.load();
  return s ? *s : DefaultServices();
}

void SetUiServices(UiServices* services) { g_services.store(services); }

int AfxMessageBox(const std::string& text, unsigned type) {
  return GetUiServices().MessageBox(text, "Melodane", type, nullptr);
}
