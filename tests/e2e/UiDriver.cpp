/*
 * Starts the built program with a probe library preloaded, reads what its windows show, and sends
 * it keys and mouse input like a user. Program passes the probe a Unix socket path through the
 * environment. Look connects to that socket, sends "tree\n" and reads until a line "end", and
 * Snapshot::Parse turns the tab-separated records into widgets, list items, header sections, menu
 * actions and the pointer. WaitFor calls Look until a test's predicate holds. The click helpers
 * then take a rectangle from the snapshot that satisfied it and click its centre through XInput.
 * XInput keeps one X display connection, and every input or grab call does nothing when that
 * connection could not be opened with XTest.
 */
#include "tests/e2e/UiDriver.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "tests/support/TestEnv.h"

// The program is given a copy of the test's whole environment, taken from here, with the driver's
// own settings added after it.
extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The header stores the display as void* so it need not include Xlib; this turns it back.
Display* Dpy(void* d) { return static_cast<Display*>(d); }

// Splits one probe line at tabs and undoes backslash escapes: \t, \n and \r become control
// characters, and any other escaped character stands for itself. For example, W<tab>a\tb<tab>c
// gives "W", "a<tab>b" and "c". A backslash at the very end of a line is kept as it is.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      out.push_back(field);
      field.clear();
    } else if (c == '\\' && i + 1 < line.size()) {
      char n = line[++i];
      field += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      field += c;
    }
  }
  // The last field is always pushed, so even an empty line gives one empty field, and Parse can
  // read f[0] without checking.
  out.push_back(field);
  return out;
}

// Text that is not a number reads as 0, with no error.
int Int(const std::string& s) { return std::atoi(s.c_str()); }

// Reads x, y, w and h from four fields in a row starting at i. Callers check the field count
// first.
Rect RectAt(const std::vector<std::string>& f, size_t i) {
  return {Int(f[i]), Int(f[i + 1]), Int(f[i + 2]), Int(f[i + 3])};
}

// "&&" becomes "&", and "&" before any other character is dropped. A lone "&" at the end is kept.
// For example, "Save &As...\tCtrl+S" becomes "Save As...".
std::string WithoutMnemonics(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size()) {
      if (s[i + 1] == '&') out += '&';
      else out += s[i + 1];
      ++i;
    } else {
      out += s[i];
    }
  }
  // A shortcut shown after a tab is not part of the entry's name.
  return out.substr(0, out.find('\t'));
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// classes is a comma-separated list of names, and each one is compared whole. For example,
// "QMessageBox,QDialog,QWidget" matches "QDialog" but not "Dialog".
bool Widget::Is(const std::string& className) const {
  size_t start = 0;
  while (start <= classes.size()) {
    size_t end = classes.find(',', start);
    if (end == std::string::npos) end = classes.size();
    if (classes.compare(start, end - start, className) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string Widget::Plain() const { return WithoutMnemonics(text); }
std::string Action::Plain() const { return WithoutMnemonics(text); }

std::optional<Snapshot> Snapshot::Parse(const std::string& text) {
  Snapshot s;
  std::istringstream in(text);
  std::string line;
  bool ended = false;
  while (std::getline(in, line)) {
    if (line == "end") {
      ended = true;
      break;
    }
    auto f = Fields(line);
    if (f[0] == "W" && f.size() >= 13) {
      Widget w;
      w.id = f[1];
      w.parent = f[2];
      w.classes = f[3];
      w.name = f[4];
      w.flags = f[5];
      w.rect = RectAt(f, 6);
      w.text = f[10];
      w.extra = f[11];
      w.tip = f[12];
      s.widgets.push_back(w);
    } else if (f[0] == "I" && f.size() >= 10) {
      s.items.push_back({f[1], Int(f[2]), Int(f[3]), RectAt(f, 4), f[8], f[9]});
    } else if (f[0] == "H" && f.size() >= 9) {
      s.sections.push_back({f[1], Int(f[2]), RectAt(f, 3), f[7] == "h", f[8]});
    } else if (f[0] == "A" && f.size() >= 9) {
      s.actions.push_back({f[1], Int(f[2]), RectAt(f, 3), f[7], f[8]});
    } else if (f[0] == "P" && f.size() >= 5) {
      s.pointer = {{Int(f[1]), Int(f[2])}, Int(f[3]), f[4]};
    }
  }
  if (!ended) return std::nullopt;
  return s;
}

// Windows are the widgets whose parent id is "0", in the order the probe listed them.
std::vector<const Widget*> Snapshot::Windows() const {
  std::vector<const Widget*> out;
  for (const Widget& w : widgets)
    if (w.IsWindow()) out.push_back(&w);
  return out;
}

// The title is compared as sent, with any mnemonic marks still in it.
const Widget* Snapshot::Window(const std::string& titleOrName) const {
  for (const Widget* w : Windows())
    if (w->text == titleOrName || w->name == titleOrName) return w;
  return nullptr;
}

const Widget* Snapshot::WindowOf(const std::string& className) const {
  for (const Widget* w : Windows())
    if (w->Is(className)) return w;
  return nullptr;
}

const Widget* Snapshot::ById(const std::string& id) const {
  for (const Widget& w : widgets)
    if (w.id == id) return &w;
  return nullptr;
}

// Walks up the parent ids until it finds ancestor or an id that names no widget. A widget counts
// as inside itself. Each step is a linear ById search.
bool Snapshot::IsInside(const Widget& w, const Widget& ancestor) const {
  for (const Widget* p = &w; p; p = ById(p->parent))
    if (p->id == ancestor.id) return true;
  return false;
}

// Returns null when the parent chain breaks before reaching a window.
const Widget* Snapshot::WindowOfWidget(const Widget& w) const {
  const Widget* p = &w;
  while (p && !p->IsWindow()) p = ById(p->parent);
  return p;
}

// With several matches, the first in probe order wins.
const Widget* Snapshot::Named(const std::string& name, const Widget* within) const {
  for (const Widget& w : widgets)
    if (w.name == name && (!within || IsInside(w, *within))) return &w;
  return nullptr;
}

// Compares the text with mnemonic marks removed, so a button "&Save" is found as "Save".
const Widget* Snapshot::WithText(const std::string& text, const std::string& className,
                                 const Widget* within) const {
  for (const Widget& w : widgets)
    if (w.Is(className) && w.Plain() == text && (!within || IsInside(w, *within))) return &w;
  return nullptr;
}

std::vector<const Widget*> Snapshot::All(const std::string& className, const Widget* within) const {
  std::vector<const Widget*> out;
  for (const Widget& w : widgets)
    if (w.Is(className) && (!within || IsInside(w, *within))) out.push_back(&w);
  return out;
}

// Builds a table indexed by row and column from the view's items, with empty strings for cells the
// probe did not send. For example, items at (0,0) and (2,1) give three rows: row 1 is empty and
// row 2 is {"", text}.
std::vector<std::vector<std::string>> Snapshot::Rows(const Widget& view) const {
  std::vector<std::vector<std::string>> rows;
  for (const Item& i : items) {
    if (i.view != view.id) continue;
    if (rows.size() <= static_cast<size_t>(i.row)) rows.resize(i.row + 1);
    auto& row = rows[i.row];
    if (row.size() <= static_cast<size_t>(i.column)) row.resize(i.column + 1);
    row[i.column] = i.text;
  }
  return rows;
}

const Item* Snapshot::Cell(const Widget& view, int row, int column) const {
  for (const Item& i : items)
    if (i.view == view.id && i.row == row && i.column == column) return &i;
  return nullptr;
}

// Takes sections only from header widgets that are direct children of the view. They are grouped
// by header, in widget order.
std::vector<const Section*> Snapshot::Sections(const Widget& view) const {
  std::vector<const Section*> out;
  for (const Widget& w : widgets) {
    if (w.parent != view.id || !w.Is("QHeaderView")) continue;
    for (const Section& s : sections)
      if (s.header == w.id) out.push_back(&s);
  }
  return out;
}

std::vector<const Action*> Snapshot::Actions(const Widget& menu) const {
  std::vector<const Action*> out;
  for (const Action& a : actions)
    if (a.menu == menu.id) out.push_back(&a);
  return out;
}

const Action* Snapshot::ActionText(const Widget& menu, const std::string& text) const {
  for (const Action* a : Actions(menu))
    if (a->Plain() == text) return a;
  return nullptr;
}

// A point outside the image reads as 0, the same value as a black pixel. Bytes 0x12 0x34 0x56 give
// 0x123456.
uint32_t Image::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= w || y >= h) return 0;
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// Writes a binary PPM: a text header, then the rgb bytes as they are. The file is always closed,
// and a failure to open, write or close gives false.
bool Image::WritePpm(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  return std::fclose(f) == 0 && ok;
}

// Opens the display named by DISPLAY and keeps it only when the XTest extension is there.
// Otherwise Ok() is false and every action does nothing.
XInput::XInput() {
  Display* d = XOpenDisplay(nullptr);
  int event, error, major, minor;
  if (d && !XTestQueryExtension(d, &event, &error, &major, &minor)) {
    XCloseDisplay(d);
    d = nullptr;
  }
  display_ = d;
}

XInput::~XInput() {
  if (display_) XCloseDisplay(Dpy(display_));
}

// XSync waits until the server has handled the fake events, so the pauses that follow count from
// when the input arrived.
void XInput::Flush() {
  if (display_) XSync(Dpy(display_), False);
}

void XInput::MoveTo(Point p) {
  if (!display_) return;
  // Screen -1 moves the pointer on the screen it is on now.
  XTestFakeMotionEvent(Dpy(display_), -1, p.x, p.y, CurrentTime);
  Flush();
}

void XInput::Press(int button) {
  if (!display_) return;
  XTestFakeButtonEvent(Dpy(display_), button, True, CurrentTime);
  Flush();
}

void XInput::Release(int button) {
  if (!display_) return;
  XTestFakeButtonEvent(Dpy(display_), button, False, CurrentTime);
  Flush();
}

void XInput::Click(Point p, int button) {
  MoveTo(p);
  // The toolkit sees the pointer arrive before the press, as it would from a hand.
  Pause(30);
  Press(button);
  Pause(30);
  Release(button);
}

// Modifiers are pressed in the order given and released in reverse. A name with no keycode on this
// keyboard is skipped, and the click is always with button 1.
void XInput::ClickWith(Point p, const std::vector<std::string>& modifiers) {
  if (!display_) return;
  Display* d = Dpy(display_);
  std::vector<KeyCode> held;
  for (const std::string& m : modifiers)
    if (KeyCode c = XKeysymToKeycode(d, XStringToKeysym(m.c_str()))) {
      XTestFakeKeyEvent(d, c, True, CurrentTime);
      held.push_back(c);
    }
  Flush();
  Click(p);
  for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  Flush();
}

// The second press comes about 60 ms after the first.
void XInput::DoubleClick(Point p) {
  MoveTo(p);
  Pause(30);
  for (int i = 0; i < 2; ++i) {
    Press();
    Pause(20);
    Release();
    Pause(40);
  }
}

// Moves in twelve even steps instead of one jump, using integer division so the last step lands
// exactly on `to`. From (0,0) to (100,0) the steps are x = 8, 16, 25 and so on, up to 100.
void XInput::Drag(Point from, Point to) {
  MoveTo(from);
  Pause(40);
  Press();
  Pause(40);
  constexpr int kSteps = 12;
  for (int i = 1; i <= kSteps; ++i) {
    MoveTo({from.x + (to.x - from.x) * i / kSteps, from.y + (to.y - from.y) * i / kSteps});
    Pause(25);
  }
  Pause(60);
  Release();
}

// An unknown key name still presses and releases the modifiers. The key is held 15 ms before it is
// released.
void XInput::Key(const std::string& name, const std::vector<std::string>& modifiers) {
  if (!display_) return;
  Display* d = Dpy(display_);
  std::vector<KeyCode> held;
  for (const std::string& m : modifiers) {
    KeyCode c = XKeysymToKeycode(d, XStringToKeysym(m.c_str()));
    if (!c) continue;
    XTestFakeKeyEvent(d, c, True, CurrentTime);
    held.push_back(c);
  }
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name.c_str()));
  if (code) {
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    Flush();
    Pause(15);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
  }
  for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  Flush();
  Pause(15);
}

// A character with no key on this keyboard is skipped.
void XInput::Type(const std::string& ascii) {
  if (!display_) return;
  Display* d = Dpy(display_);
  for (char c : ascii) {
    KeySym sym = c == ' ' ? XK_space : c == '-' ? XK_minus : c == '.' ? XK_period : c == '_' ? XK_underscore
                 : c == '/' ? XK_slash : static_cast<KeySym>(static_cast<unsigned char>(c));
    KeyCode code = XKeysymToKeycode(d, sym);
    if (!code) continue;
    // A character that is not the key's first symbol needs Shift.
    const bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
    Key(XKeysymToString(XkbKeycodeToKeysym(d, code, 0, 0)), shift ? std::vector<std::string>{"Shift_L"}
                                                                    : std::vector<std::string>{});
  }
}

// Returns an empty image (0x0) when there is no display, the rectangle is empty, or the read
// fails. Each pixel is split into 8-bit red, green and blue, taken from bits 16–23, 8–15 and 0–7.
Image XInput::Grab(const Rect& r) {
  Image img;
  if (!display_ || r.w <= 0 || r.h <= 0) return img;
  Display* d = Dpy(display_);
  XImage* x = XGetImage(d, DefaultRootWindow(d), r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
  if (!x) return img;
  img.w = r.w;
  img.h = r.h;
  img.rgb.resize(static_cast<size_t>(r.w) * r.h * 3);
  for (int y = 0; y < r.h; ++y)
    for (int xx = 0; xx < r.w; ++xx) {
      unsigned long p = XGetPixel(x, xx, y);
      uint8_t* o = &img.rgb[(static_cast<size_t>(y) * r.w + xx) * 3];
      o[0] = (p >> 16) & 0xFF;
      o[1] = (p >> 8) & 0xFF;
      o[2] = p & 0xFF;
    }
  XDestroyImage(x);
  return img;
}

// The socket and the disk audio files are in the test case's own directory. The program is started
// from the constructor, so it is running once the object exists.
Program::Program(const std::vector<std::string>& extraEnv) {
  socket_ = testenv::CaseDir() + "probe.sock";
  device_ = testenv::CaseDir() + "device.raw";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("LD_PRELOAD=" + std::string(MELODANE_WINDOW_PROBE_LIB));
  env.push_back("MELODANE_WINDOW_PROBE=" + socket_);
  env.push_back("SDL_AUDIODRIVER=disk");
  env.push_back("SDL_DISKAUDIOFILE=" + device_);
  // A microphone: what it hears is the file's sound.
  env.push_back("SDL_DISKAUDIOFILEIN=" + MicrophoneFile());
  // The sanitizer's runtime is linked into the program, so the probe coming first is fine.
  env.push_back("ASAN_OPTIONS=" + std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                ":verify_asan_link_order=0");
  // A setting of the test's own replaces the one above of the same name.
  for (const std::string& e : extraEnv) {
    // The name keeps its "=", so a setting for SDL_AUDIODRIVER does not also remove a variable
    // whose name only begins with SDL_AUDIODRIVER.
    const std::string name = e.substr(0, e.find('=') + 1);
    env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; }),
              env.end());
    env.push_back(e);
  }
  // envp points into the strings held by env, which stay alive until Spawn has used them.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = testenv::BuiltProgram("melodane");
  pid_ = testenv::Spawn({program}, envp.data());
}

// Static, so a test can write the file before it constructs the Program that will read it.
std::string Program::MicrophoneFile() { return testenv::CaseDir() + "microphone.raw"; }

// Asks the program to stop with SIGTERM. WaitExit kills it with SIGKILL if it has not ended within
// 15 s.
Program::~Program() {
  if (!Running()) return;
  Signal(SIGTERM);
  WaitExit(15000);
}

// Reaps the child without blocking. Once it is reaped, pid_ becomes -1, so later calls never send
// a signal to a pid the system may have given to another process.
bool Program::Running() {
  if (pid_ <= 0) return false;
  int status;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

// Checks every 20 ms, and at least once even when ms is 0 or less. A program ended by a signal, or
// one killed here at the deadline, gives -1.
int Program::WaitExit(int ms) {
  if (pid_ <= 0) return -1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  int status = 0;
  do {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    Pause(20);
  } while (Clock::now() < deadline);
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

void Program::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

// Every attempt uses a new connection. While the probe's socket is not yet listening, it retries
// every 50 ms. It gives up at once when the program has ended.
std::optional<Snapshot> Program::Look(int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  auto left = [&] {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
  };
  while (left() > 0) {
    if (!Running()) return std::nullopt;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      Pause(50);
      continue;
    }
    const char request[] = "tree\n";
    if (write(fd, request, sizeof request - 1) != static_cast<ssize_t>(sizeof request - 1)) {
      close(fd);
      continue;
    }
    std::string reply;
    char buf[65536];
    // Reads until the reply ends with "end\n", the probe closes the connection, or time runs out.
    // Each poll waits at most 200 ms, so the deadline is checked between waits. A reply without
    // its end line fails Parse, and the loop asks again.
    while (left() > 0 && (reply.size() < 4 || reply.compare(reply.size() - 4, 4, "end\n") != 0)) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, std::min(left(), 200)) <= 0) continue;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      reply.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    if (auto s = Snapshot::Parse(reply)) return s;
  }
  return std::nullopt;
}

// Each Look gets at least 1000 ms, so one slow answer can run past `ms`. *last gets every snapshot
// that arrives, including the one that satisfied `done`.
bool Program::WaitFor(const std::function<bool(const Snapshot&)>& done, int ms, Snapshot* last) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  do {
    auto s = Look(std::max(1000, ms));
    if (s) {
      const bool ok = done(*s);
      if (last) *last = *s;
      if (ok) return true;
    }
    Pause(40);
  } while (Clock::now() < deadline);
  return false;
}

bool Program::ImportAllTracks(size_t tracks, Snapshot* last) {
  if (!ClickMenuBar("Import Tracks")) return false;
  // Each step waits for the window or control it needs, so the order matters: the import window
  // must be up before readDisc can be found in it.
  if (!WaitFor([](const Snapshot& now) { return now.WindowOf("CTabImport"); }, 10000, last)) return false;
  if (!ClickNamed("readDisc")) return false;
  if (!WaitFor([&](const Snapshot& now) {
        const Widget* d = now.WindowOf("CTabImport");
        return d && now.Rows(*now.Named("tracks", d)).size() == tracks;
      }, 30000, last))
    return false;
  return ClickNamed("selectAll") && ClickNamed("import");
}

// find runs again on the snapshot that satisfied WaitFor, so it cannot return null there. The
// click goes to where the control was in that snapshot.
bool Program::ClickNamed(const std::string& name, bool mustBeEnabled, int ms, const std::string& window) {
  Snapshot s;
  auto find = [&](const Snapshot& now) -> const Widget* {
    const Widget* in = window.empty() ? nullptr : now.Window(window);
    if (!window.empty() && !in) return nullptr;
    const Widget* w = now.Named(name, in);
    return w && (!mustBeEnabled || w->Enabled()) ? w : nullptr;
  };
  if (!WaitFor([&](const Snapshot& now) { return find(now) != nullptr; }, ms, &s)) return false;
  input_.Click(find(s)->rect.Center());
  return true;
}

// Unlike ClickNamed, the control must always be enabled, and it is searched for in every window.
bool Program::ClickText(const std::string& text, const std::string& className, int ms) {
  Snapshot s;
  if (!WaitFor([&](const Snapshot& now) {
        const Widget* w = now.WithText(text, className);
        return w && w->Enabled();
      }, ms, &s))
    return false;
  input_.Click(s.WithText(text, className)->rect.Center());
  return true;
}

// Looks in windows of class QDialog or a class derived from it. In the first such window with a
// label that holds `text`, the last such label is the one kept, and the button is found by its
// plain text.
bool Program::Answer(const std::string& text, const std::string& button, int ms, std::string* shown) {
  const Widget* box = nullptr;
  const Widget* press = nullptr;
  Snapshot s;
  std::string said;
  auto find = [&](const Snapshot& now) {
    box = press = nullptr;
    for (const Widget* w : now.Windows()) {
      if (!w->Is("QDialog")) continue;
      for (const Widget* label : now.All("QLabel", w))
        if (label->text.find(text) != std::string::npos) {
          box = w;
          said = label->text;
          if (shown) *shown = label->text;
        }
      if (box) break;
    }
    if (box) press = now.WithText(button, "QAbstractButton", box);
    return press != nullptr;
  };
  if (!WaitFor(find, ms, &s)) return false;
  // Running find again makes box and press point into s. The pointers from WaitFor's own snapshots
  // are gone once it returns.
  find(s);
  // The box is gone before the next step looks at the windows (the next box may take its place).
  const std::string id = box->id, buttonId = press->id;
  // (A box in the same place with other words is the next one.)
  auto gone = [&](const Snapshot& now) {
    // The box counts as gone when the box or its button has disappeared, when no label holds
    // `text`, or when the matching label now reads differently.
    if (!now.ById(id) || !now.ById(buttonId)) return true;
    for (const Widget* label : now.All("QLabel", now.ById(id)))
      if (label->text.find(text) != std::string::npos) return label->text != said;
    return true;
  };
  // A window manager may still move a box that has just come up: a click that missed is sent
  // again, at where the same button of the same box stands now.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // If the box is still there after 1.5 s, the button is looked up again in the last snapshot and
  // clicked where it stands now. If the button is missing from that snapshot, the code only waits
  // for the box to go.
  for (;;) {
    input_.Click(press->rect.Center());
    if (WaitFor(gone, 1500, &s)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    press = s.ById(buttonId);
    if (!press) return WaitFor(gone, ms);
  }
}

// Uses the first enabled action with that plain text, from any menu bar in any window.
bool Program::ClickMenuBar(const std::string& command, int ms) {
  Snapshot s;
  auto find = [&](const Snapshot& now) -> const Action* {
    for (const Widget* bar : now.All("QMenuBar"))
      if (const Action* a = now.ActionText(*bar, command); a && a->Enabled()) return a;
    return nullptr;
  };
  if (!WaitFor([&](const Snapshot& now) { return find(now) != nullptr; }, ms, &s)) return false;
  input_.Click(find(s)->rect.Center());
  return true;
}

// Works in two phases. First it waits for an enabled menu title and clicks it. Then it waits for a
// popup QMenu window that lists the entry. A disabled entry is not clicked: Escape closes the open
// menu and the result is false.
bool Program::ChooseMenu(const std::string& menu, const std::string& entry, int ms) {
  Snapshot s;
  const Action* top = nullptr;
  if (!WaitFor([&](const Snapshot& now) {
        for (const Widget* bar : now.All("QMenuBar"))
          if (const Action* a = now.ActionText(*bar, menu); a && a->Enabled()) return true;
        return false;
      }, ms, &s))
    return false;
  for (const Widget* bar : s.All("QMenuBar"))
    if ((top = s.ActionText(*bar, menu))) break;
  input_.Click(top->rect.Center());
  Snapshot open;
  if (!WaitFor([&](const Snapshot& now) {
        for (const Widget* w : now.Windows())
          if (w->Is("QMenu") && now.ActionText(*w, entry)) return true;
        return false;
      }, ms, &open))
    return false;
  for (const Widget* w : open.Windows()) {
    if (!w->Is("QMenu")) continue;
    if (const Action* a = open.ActionText(*w, entry)) {
      if (!a->Enabled()) {
        input_.Key("Escape");
        return false;
      }
      input_.Click(a->rect.Center());
      return true;
    }
  }
  return false;
}

// Writes one line per widget, indented two spaces for each level below its window, and shows only
// the widget's first class name. Its menu entries and list rows follow, indented one more level.
std::string Program::Describe(const Snapshot& s) {
  std::ostringstream out;
  for (const Widget& w : s.widgets) {
    int depth = 0;
    // A window has depth 0, and its direct children have depth 1.
    for (const Widget* p = &w; p && !p->IsWindow(); p = s.ById(p->parent)) ++depth;
    out << std::string(static_cast<size_t>(depth) * 2, ' ') << w.classes.substr(0, w.classes.find(',')) << " '"
        << w.name << "' [" << w.flags << "] " << w.rect.x << "," << w.rect.y << " " << w.rect.w << "x" << w.rect.h
        << " \"" << w.text << "\"";
    if (!w.extra.empty()) out << " {" << w.extra << "}";
    out << "\n";
    for (const Action* a : s.Actions(w))
      out << std::string(static_cast<size_t>(depth) * 2 + 2, ' ') << "entry [" << a->flags << "] \"" << a->text
          << "\"\n";
    const auto rows = s.Rows(w);
    for (size_t r = 0; r < rows.size(); ++r) {
      out << std::string(static_cast<size_t>(depth) * 2 + 2, ' ') << "row " << r << ":";
      for (const auto& cell : rows[r]) out << " [" << cell << "]";
      out << "\n";
    }
  }
  return out.str();
}

}  // namespace e2e
