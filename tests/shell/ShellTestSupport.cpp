/*
 * Shared fixtures for shell tests: one process-wide scripted UI, a helper that writes filled files
 * into the case folder, and a registered reset.
 */
#include "tests/shell/ShellTestSupport.h"

#include <fstream>

#include "platform/registry/Registry.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"
#include "tests/support/TestEnv.h"

ScriptedUiServices& Ui() {
  static ScriptedUiServices ui;
  return ui;
}

std::string MakeFile(const std::string& name, size_t size, char fill) {
  std::string path = testenv::CaseDir() + name;
  std::ofstream out(path, std::ios::binary);
  std::string block(size, fill);
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  return path;
}

namespace {
// Clears the settings store, the util and the UI, reinstalls the UI and sets the profile key.
testenv::Registrar reset([] {
  CSettingsStore::ResetForTests();
  DeleteUtil();
  Ui().Clear();
  SetUiServices(&Ui());
  platform::reg::SetProfileKey("Brelvane", "Melodane");
});
}  // namespace
