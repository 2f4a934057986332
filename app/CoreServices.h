#pragma once

#include <functional>
#include <string>

#include "app/Startup.h"
#include "platform/dll/Dll.h"
#include "platform/registry/Registry.h"
#include "shell/Util.h"

class DriveProvider;
class UiServices;

// What the process's services are made with: the program's own parts, or a tool's or a test's.
struct CoreParts {
  // Every message box, prompt and pump goes through it; null: the default scripted one, which
  // shows nothing.
  UiServices* ui = nullptr;
  // Where the drive layer finds the drives (the program's: SystemDriveProvider); null: none.
  DriveProvider* drives = nullptr;
  // The utility object's reader of song headers and MP3+G archives; null: songs are measured and
  // named without one.
  SongMediaReader* mediaReader = nullptr;
  // The window of an upgrade check; empty: checks run without one.
  UpgradeViewFactory upgradeView;
  // Told when the settings cannot be written to their file; empty: nobody is.
  platform::reg::WriteFailureHandler settingsWriteFailed;
  // Shows a start-up message (text, MB_ type) where start-up meets it; empty: through `ui`.
  std::function<void(const std::string& text, unsigned type)> tell;
  // The primary screen's size in pixels, for the settings' default viewer rectangle; 0: the
  // store's own default.
  int screenWidth = 0;
  int screenHeight = 0;
};

// The one place that makes the process's services, bottom-up in one order, and ends them again
// top-down: UiServices, the drives, the disc libraries, the profile, the utility object, the
// AutoRun hold, the settings store with the program's folders. The device manager and the CD+G engine are made
// on first use (after the first paint, and when a song first plays) and ended here before what
// they use. The program and every tool that starts as the program does go through it.
class CoreServices {
 public:
  enum class Kind {
    // The program: loads the disc libraries, holds AutoRun while it runs, saves the settings at
    // the end.
    Program,
    // A tool: the program's profile, settings and folders, nothing held, nothing saved.
    Tool,
  };

  CoreServices(Kind kind, CoreParts parts);
  // Ends what is still there.
  ~CoreServices();
  CoreServices(const CoreServices&) = delete;
  CoreServices& operator=(const CoreServices&) = delete;

  // Makes the services in their order; the folders start-up prepared.
  const startup::StartFolders& Start();
  // Ends them in reverse order; a second call does nothing. The program's end gives AutoRun
  // back and saves the settings.
  void End();

  bool Started() const { return started_; }
  const startup::StartFolders& Folders() const { return folders_; }
  const platform::Dll& Zav() const { return zav_; }

 private:
  void Tell(const std::string& text, unsigned type);

  Kind kind_;
  CoreParts parts_;
  platform::Dll pfc_;
  platform::Dll zav_;
  startup::StartFolders folders_;
  bool started_ = false;
  bool heldAutoRun_ = false;
  bool ended_ = false;
};
