#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Drives the built program through its window as a user does: keys and the mouse go through the X
// server (XTest), the screen is read back from the X server, and what each control says comes
// from the window probe loaded into the program (tests/e2e/probe).
namespace e2e {

struct Point {
  int x = 0, y = 0;
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  Point Center() const { return {x + w / 2, y + h / 2}; }
  bool Contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
  bool Inside(const Rect& outer) const {
    return x >= outer.x && y >= outer.y && x + w <= outer.x + outer.w && y + h <= outer.y + outer.h;
  }
};

struct Widget {
  std::string id, parent, classes, name, flags, text, extra, tip;
  Rect rect;
  bool Is(const std::string& className) const;  // the class or one it derives from
  bool Has(char flag) const { return flags.find(flag) != std::string::npos; }
  bool Enabled() const { return Has('e'); }
  bool Checked() const { return Has('c'); }
  bool IsWindow() const { return parent == "0"; }
  // The text without its mnemonic marks ("&Save" is "Save").
  std::string Plain() const;
};

struct Item {
  std::string view;
  int row = 0, column = 0;
  Rect rect;
  std::string flags, text;
  bool Selected() const { return flags.find('s') != std::string::npos; }
  bool InView() const { return flags.find('V') != std::string::npos; }
};

struct Section {
  std::string header;
  int section = 0;
  Rect rect;
  bool hidden = false;
  std::string text;
};

struct Action {
  std::string menu;
  int index = 0;
  Rect rect;
  std::string flags, text;
  bool Enabled() const { return flags.find('e') != std::string::npos; }
  bool Visible() const { return flags.find('v') != std::string::npos; }
  std::string Plain() const;
};

struct Pointer {
  Point at;
  int shape = -1;  // Qt::CursorShape; 24 (Qt::BitmapCursor) for a cursor of the program's own
  std::string under;
};

// What the program's windows showed at one moment.
class Snapshot {
 public:
  static std::optional<Snapshot> Parse(const std::string& text);

  std::vector<Widget> widgets;
  std::vector<Item> items;
  std::vector<Section> sections;
  std::vector<Action> actions;
  Pointer pointer;

  std::vector<const Widget*> Windows() const;
  // A window by its title or object name.
  const Widget* Window(const std::string& titleOrName) const;
  // The first window of a class (for example "QMessageBox").
  const Widget* WindowOf(const std::string& className) const;
  const Widget* ById(const std::string& id) const;
  bool IsInside(const Widget& w, const Widget& ancestor) const;
  // A control by object name, in `within` when given.
  const Widget* Named(const std::string& name, const Widget* within = nullptr) const;
  // A control of the class whose plain text is `text`.
  const Widget* WithText(const std::string& text, const std::string& className = "QWidget",
                         const Widget* within = nullptr) const;
  std::vector<const Widget*> All(const std::string& className, const Widget* within = nullptr) const;
  const Widget* WindowOfWidget(const Widget& w) const;

  // The rows of a list, each its cells' texts.
  std::vector<std::vector<std::string>> Rows(const Widget& view) const;
  const Item* Cell(const Widget& view, int row, int column) const;
  std::vector<const Section*> Sections(const Widget& view) const;  // of the view's heading
  std::vector<const Action*> Actions(const Widget& menu) const;
  const Action* ActionText(const Widget& menu, const std::string& text) const;
};

// A picture read back from the screen.
struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel
  uint32_t Pixel(int x, int y) const;  // 0xRRGGBB
  bool WritePpm(const std::string& path) const;
};

// Keys and mouse through the X server's test extension, and pictures of the screen.
class XInput {
 public:
  XInput();
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;
  bool Ok() const { return display_ != nullptr; }

  void MoveTo(Point p);
  void Press(int button = 1);
  void Release(int button = 1);
  void Click(Point p, int button = 1);
  // A left click with keys held ("Shift_L", "Control_L").
  void ClickWith(Point p, const std::vector<std::string>& modifiers);
  void DoubleClick(Point p);
  // Press at `from`, move in steps to `to`, release there.
  void Drag(Point from, Point to);
  // A key by its X name ("Return", "Escape", "F4", "a"), with modifiers held ("Control_L",
  // "Shift_L", "Alt_L").
  void Key(const std::string& name, const std::vector<std::string>& modifiers = {});
  void Type(const std::string& ascii);
  Image Grab(const Rect& r);

 private:
  void Flush();
  void* display_ = nullptr;
};

// The built program with the probe in it, on the test's display.
class Program {
 public:
  // extraEnv: NAME=VALUE settings for the program alone; each replaces the driver's own of that name.
  explicit Program(const std::vector<std::string>& extraEnv = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  // Its exit status once it ended within the time, else -1 (then killed).
  int WaitExit(int ms);
  void Signal(int sig);

  // What the windows show now; nothing when the program does not answer in time.
  std::optional<Snapshot> Look(int ms = 10000);
  // Looks until `done` holds; the last snapshot (which may not hold) in *last.
  bool WaitFor(const std::function<bool(const Snapshot&)>& done, int ms = 10000, Snapshot* last = nullptr);
  // Waits for a control to be visible (and enabled when asked), then clicks its middle. With a
  // window (its title or object name), the control of that window.
  bool ClickNamed(const std::string& name, bool mustBeEnabled = true, int ms = 10000, const std::string& window = {});
  bool ClickText(const std::string& text, const std::string& className = "QAbstractButton", int ms = 10000);
  // Opens a menu of the main window's menu bar and chooses an entry of it.
  bool ChooseMenu(const std::string& menu, const std::string& entry, int ms = 10000);
  // Waits for a message box whose text holds `text` and presses its button `button`; the box's
  // text in *shown.
  bool Answer(const std::string& text, const std::string& button, int ms = 10000, std::string* shown = nullptr);
  // Clicks a command that stands in the menu bar itself.
  bool ClickMenuBar(const std::string& command, int ms = 10000);
  // Opens Import Tracks, reads the disc, waits until it lists `tracks` tracks, selects them all
  // and presses Import. False, with what the windows showed last in *last, when a step fails.
  bool ImportAllTracks(size_t tracks, Snapshot* last);

  XInput& Input() { return input_; }
  // The sound device's output so far, and where the program's sound test device reads from.
  const std::string& DeviceFile() const { return device_; }
  // Where the program's microphone hears from: a file of 16-bit stereo at 44100 Hz, written before
  // the program starts; without it there is no microphone.
  static std::string MicrophoneFile();
  std::string Dump() { auto s = Look(); return s ? Describe(*s) : "no answer from the program"; }
  static std::string Describe(const Snapshot& s);

 private:
  pid_t pid_ = -1;
  std::string socket_, device_;
  XInput input_;
};

}  // namespace e2e
