// A small X11 client for the end-to-end tests: finds top-level windows by title and asks of them
// what a user's window manager would.
//   xwin find TITLE        ids of client windows titled TITLE, one a line
//   xwin state ID          "normal", "iconic", "withdrawn" (WM_STATE) and "mapped"/"unmapped"
//   xwin iconify ID        asks the window manager to minimise the window
//   xwin close ID          sends WM_DELETE_WINDOW, as a click on the close button does
//   xwin istop ID          exit 0 when the window's frame is the topmost mapped top-level window
//   xwin wm                exit 0 when a window manager runs (it holds the root's redirect)
//   xwin above ID OTHER    exit 0 when the window's frame stands above the other's
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

Display* dpy = nullptr;

// Windows come and go while the program runs: a request about one that has gone fails on its own
// and must not end this client.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

std::string TitleOf(Window w) {
  Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
          Success && data) {
    std::string s(reinterpret_cast<char*>(data), n);
    XFree(data);
    return s;
  }
  char* name = nullptr;
  if (XFetchName(dpy, w, &name) && name) {
    std::string s(name);
    XFree(name);
    return s;
  }
  return {};
}

bool HasWmState(Window w) {
  Atom wmState = XInternAtom(dpy, "WM_STATE", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  bool has = XGetWindowProperty(dpy, w, wmState, 0, 2, False, wmState, &type, &format, &n, &after,
                                &data) == Success && type == wmState;
  if (data) XFree(data);
  return has;
}

void Children(Window w, std::vector<Window>& out) {
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &kids, &n)) return;
  for (unsigned i = 0; i < n; ++i) out.push_back(kids[i]);
  if (kids) XFree(kids);
}

// Client windows: those with WM_STATE, or top-level windows with a title when no window manager
// runs.
void FindClients(Window w, const std::string& title, std::vector<Window>& out, int depth) {
  std::vector<Window> kids;
  Children(w, kids);
  for (Window k : kids) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, k, &a) || a.c_class != InputOutput) continue;
    if (TitleOf(k) == title && (HasWmState(k) || depth == 0)) {
      XClassHint hint;
      if (XGetClassHint(dpy, k, &hint)) {
        XFree(hint.res_name);
        XFree(hint.res_class);
        out.push_back(k);
        continue;
      }
    }
    if (depth < 3) FindClients(k, title, out, depth + 1);
  }
}

Window TopLevelOf(Window w) {
  Window root = DefaultRootWindow(dpy);
  while (true) {
    Window r, parent, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &r, &parent, &kids, &n)) return w;
    if (kids) XFree(kids);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "xwin: no display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreError);
  std::string cmd = argv[1];
  Window root = DefaultRootWindow(dpy);
  if (cmd == "wm") {
    // Asked, not tried: taking the redirect ourselves would keep a starting manager out.
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, root, &a)) return 2;
    return (a.all_event_masks & SubstructureRedirectMask) ? 0 : 1;
  }
  if (argc < 3) return 2;
  if (cmd == "find") {
    std::vector<Window> found;
    FindClients(root, argv[2], found, 0);
    for (Window w : found) {
      XWindowAttributes a;
      // Skip Qt's hidden helper windows, and windows gone since the search: only windows of a
      // real size count.
      if (XGetWindowAttributes(dpy, w, &a) && a.width > 1 && a.height > 1) std::printf("%lu\n", w);
    }
    return found.empty() ? 1 : 0;
  }
  Window w = std::strtoul(argv[2], nullptr, 0);
  if (cmd == "state") {
    Atom wmState = XInternAtom(dpy, "WM_STATE", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    const char* state = "none";
    if (XGetWindowProperty(dpy, w, wmState, 0, 2, False, wmState, &type, &format, &n, &after, &data) ==
            Success && data && n >= 1) {
      long s = reinterpret_cast<long*>(data)[0];
      state = s == 1 ? "normal" : s == 3 ? "iconic" : s == 0 ? "withdrawn" : "other";
    }
    if (data) XFree(data);
    XWindowAttributes a;
    const bool viewable = XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
    std::printf("%s %s\n", state, viewable ? "mapped" : "unmapped");
    return 0;
  }
  if (cmd == "iconify") {
    XIconifyWindow(dpy, w, DefaultScreen(dpy));
    XSync(dpy, False);
    return 0;
  }
  if (cmd == "close") {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XSync(dpy, False);
    return 0;
  }
  if (cmd == "istop") {
    Window frame = TopLevelOf(w);
    std::vector<Window> kids;
    Children(root, kids);  // bottom to top
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy, *it, &a) || a.map_state != IsViewable || a.override_redirect) continue;
      if (a.width <= 1 || a.height <= 1) continue;
      return *it == frame ? 0 : 1;
    }
    return 1;
  }
  if (cmd == "above") {
    if (argc < 4) return 2;
    const Window frame = TopLevelOf(w), other = TopLevelOf(std::strtoul(argv[3], nullptr, 0));
    std::vector<Window> kids;
    Children(root, kids);  // bottom to top
    const auto at = [&](Window x) { return std::find(kids.begin(), kids.end(), x) - kids.begin(); };
    const auto a = at(frame), b = at(other);
    if (a == static_cast<long>(kids.size()) || b == static_cast<long>(kids.size())) return 2;
    return a > b ? 0 : 1;
  }
  return 2;
}
