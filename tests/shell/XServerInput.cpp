/*
 * Sends real pointer input through the X server for window tests. Open keeps one display
 * connection in a file-wide pointer. Close drops it, and until Open succeeds the other calls do
 * nothing or return false. WindowManagerRuns tries to take the root window's substructure redirect
 * and reads a BadAccess refusal as another client holding it.
 */
#include "tests/shell/XServerInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace xinput {

namespace {

Display* g_display = nullptr;
bool g_redirectRefused = false;

int NoteRedirectRefused(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) g_redirectRefused = true;
  return 0;
}

}  // namespace

bool Open() {
  if (!g_display) g_display = XOpenDisplay(nullptr);
  if (!g_display) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  return XTestQueryExtension(g_display, &event, &error, &major, &minor);
}

void Close() {
  if (g_display) XCloseDisplay(g_display);
  g_display = nullptr;
}

bool WindowManagerRuns() {
  if (!g_display) return false;
  g_redirectRefused = false;
  XErrorHandler old = XSetErrorHandler(NoteRedirectRefused);
  // XSync makes any error arrive, and the handler run, before the flag is read.
  XSelectInput(g_display, DefaultRootWindow(g_display), SubstructureRedirectMask);
  XSync(g_display, False);
  const bool runs = g_redirectRefused;
  // When the redirect was granted this connection holds it, so it is given back at once.
  if (!runs) XSelectInput(g_display, DefaultRootWindow(g_display), NoEventMask);
  XSync(g_display, False);
  XSetErrorHandler(old);
  return runs;
}

void Click(int x, int y) {
  if (!g_display) return;
  XTestFakeMotionEvent(g_display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(g_display, 1, True, CurrentTime);
  XTestFakeButtonEvent(g_display, 1, False, CurrentTime);
  XSync(g_display, False);
}

}  // namespace xinput
