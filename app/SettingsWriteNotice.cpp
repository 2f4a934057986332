#include "app/SettingsWriteNotice.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <cstdio>
#include <memory>

#include "platform/registry/Registry.h"
#include "shell/UiServices.h"

std::string SettingsWriteFailureText(const std::string& file, const std::string& reason) {
  return "Melodane could not save its settings to\n\n" + file + "\n\n" + reason +
         ".\n\nWhat you change now is lost when the program ends. Make room on that disk, or let the "
         "folder be written, and change it again.";
}

platform::reg::WriteFailureHandler SettingsWriteNotice() {
  auto told = std::make_shared<std::atomic<bool>>(false);
  return [told](const std::string& file, const std::string& reason) {
    if (told->exchange(true)) return;
    const std::string text = SettingsWriteFailureText(file, reason);
    std::fprintf(stderr, "Melodane: settings not saved to %s: %s\n", file.c_str(), reason.c_str());
    // Written from any thread, and from inside whatever was being done: the box waits for the
    // message loop. A failure after the loop has ended (the save at exit) is on standard error.
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [text] { AfxMessageBox(text, MB_ICONEXCLAMATION); }, Qt::QueuedConnection);
  };
}
