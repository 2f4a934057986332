#pragma once

#include <QApplication>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/registry/Registry.h"
#include "playback/audio/AudioSongReader.h"
#include "shell/SettingsStore.h"

class CMainFrame;
class CoreServices;
class CMelodaneDoc;
class QSocketNotifier;
class QtUiServices;
class CSingleInstanceGuard;
namespace platform {
class ActivationServer;
}

// The application object: start-up, the message loop, shut-down and the application's commands.
class CTrellingApp : public QApplication {
  Q_OBJECT
 public:
  CTrellingApp(int& argc, char** argv, CSingleInstanceGuard& guard);
  ~CTrellingApp() override;

  // InitInstance, the message loop when it succeeded, then ExitInstance. The process's status.
  int Run();
  bool InitInstance();
  int ExitInstance();

  CMainFrame* MainFrame() const;

  // Ends the program as a closed main window would: for SIGTERM, SIGINT, SIGHUP and the end of
  // the desktop session.
  void RequestShutdown();

 private:
  // What the first paint does not need: the drives, My Songs, the start-up warnings, the field
  // order prompt and the upgrade check, with the media libraries loading meanwhile.
  void AfterFirstPaint();
  void StartActivationServer();
  bool ActivateRunningCopy();
  void InstallSignalHandlers();

  CSingleInstanceGuard& guard_;
  CAudioSongReader songReader_;
  std::unique_ptr<QtUiServices> services_;
  std::unique_ptr<CoreServices> core_;
  std::unique_ptr<CMelodaneDoc> doc_;
  QPointer<CMainFrame> mainFrame_;
  std::unique_ptr<platform::ActivationServer> activationServer_;
  QSocketNotifier* activationNotifier_ = nullptr;
  QSocketNotifier* signalNotifier_ = nullptr;
  std::optional<platform::reg::WriteBatch> startWrites_;
  std::thread mediaLoad_;
  std::string temp_;
  bool exited_ = false;
  bool shutdownRequested_ = false;
  int exitCode_ = 0;
};
