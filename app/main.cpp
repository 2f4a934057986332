#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/SingleInstanceGuard.h"
#include "app/Startup.h"
#include "app/TrellingApp.h"

// Last: its macros (None, Status, Bool) would clash with the toolkit's headers.
#include <X11/Xlib.h>

namespace {

// The windows need an X server (XWayland on a Wayland desktop). Without one the toolkit would
// abort with a trace; this says what is missing. Empty when the display can be opened, or when
// another platform plugin was asked for.
std::string DisplayProblem() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0) return {};
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return "DISPLAY is not set";
  Display* display = XOpenDisplay(name);
  if (!display) return std::string("cannot open display \"") + name + "\"";
  XCloseDisplay(display);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (std::string problem = DisplayProblem(); !problem.empty()) {
    std::fprintf(stderr, "%s needs an X11 or XWayland display: %s\n", startup::kAppName, problem.c_str());
    return 1;
  }
  // Built before the application object, as the program's first static object is.
  static CSingleInstanceGuard guard(startup::kInstanceMutexName);
  // The menu bar is the window's own (the frame asks for no native one): the toolkit need not ask
  // the desktop session for a global menu bar before the window is up.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
  CTrellingApp app(argc, argv, guard);
  return app.Run();
}
