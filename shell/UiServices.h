#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "resources/StockIcons.h"

// What engine code may ask of the screen. The program's start-up (CoreServices) puts the Qt
// implementation in place; tests put ScriptedUiServices, which records every request and answers as told. A worker
// thread may call any of these: the Qt side runs the request on the UI thread and blocks the
// worker until it is answered.

// Message box types, icons and answers, with the Win32 values the program's code is written in.
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONERROR = 0x10,
  MB_ICONHAND = 0x10,
  MB_ICONSTOP = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_ICONASTERISK = 0x40,
  MB_TYPEMASK = 0xF,
  MB_ICONMASK = 0xF0,
  MB_SYSTEMMODAL = 0x1000,
  MB_TOPMOST = 0x40000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };


// An opaque window: a QWidget* on the Qt side, null for "no window".
using WindowRef = void*;

struct BalloonRequest {
  std::string title;
  std::string text;
  WindowRef anchor = nullptr;  // null: the main window
  int anchorCode = 0;          // 0-8
  int iconId = 0;
  unsigned options = 0;
  std::string url;
  unsigned timeoutMs = 0;
};

// A prompt with the caller's own buttons and an optional check box.
struct PromptRequest {
  std::string caption;
  std::string text;
  int iconId = 0;
  std::vector<std::pair<int, std::string>> buttons;  // (id, label) in order
  int defaultButton = 0;
  int escapeButton = 0;
  std::string checkBoxText;  // empty: no check box
  bool checkBoxState = false;
  std::string launchUrl;     // opened when the user asks for it (http, https or mailto only)
  WindowRef parent = nullptr;
};
struct PromptResult {
  int button = 0;
  bool checked = false;
};

struct FolderRequest {
  std::string title;
  std::string initialFolder;
  std::string filterText;
  int filterIndex = 0;
  WindowRef parent = nullptr;
  int offsetX = 0;
  int offsetY = 0;
};
struct FolderResult {
  bool ok = false;
  std::string path;  // the chosen folder
  int filterIndex = 0;
};

class UiServices {
 public:
  virtual ~UiServices() = default;

  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned type,
                         WindowRef parent = nullptr) = 0;
  virtual void ShowBalloon(const BalloonRequest& request) = 0;
  virtual PromptResult Prompt(const PromptRequest& request) = 0;
  virtual FolderResult ChooseFolder(const FolderRequest& request) = 0;
  // Runs a dialog of a later screen by its resource id; IDCANCEL when there is none to run.
  virtual int RunDialog(int dialogId, WindowRef parent, int argument) = 0;
  // Handles waiting events; false once the application has begun to quit. Engine code pumps
  // through uipump (shell/UiPump.h), which calls this on the UI thread only.
  virtual bool PumpMessages(bool idle) = 0;
  virtual WindowRef MainWindow() = 0;
};

// The installed services; a scripted one when nothing was installed (tests, tools).
UiServices& GetUiServices();
// Installs the services; the caller keeps ownership. Null restores the default scripted one.
void SetUiServices(UiServices* services);

// The message box the program's code calls, through the installed services, with the program's
// name as caption.
int AfxMessageBox(const std::string& text, unsigned type = MB_OK);
