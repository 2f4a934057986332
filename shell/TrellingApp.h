#pragma once

#include <QApplication>
#include <QPointer>
#include <array>
#include <memory>

#include "platform/dll/Dll.h"
#include "shell/SettingsStore.h"

class CMainFrame;
class CMelodaneDoc;
class QLocalServer;
class QSocketNotifier;
class QtUiServices;
class CSingleInstanceGuard;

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
  void StartActivationServer();
  bool ActivateRunningCopy();
  void InstallSignalHandlers();

  CSingleInstanceGuard& guard_;
  platform::Dll pfc_;
  platform::Dll zav_;
  std::unique_ptr<QtUiServices> services_;
  std::unique_ptr<CMelodaneDoc> doc_;
  QPointer<CMainFrame> mainFrame_;
  QLocalServer* activationServer_ = nullptr;
  QSocketNotifier* signalNotifier_ = nullptr;
  bool heldAutoRun_ = false;
  bool initialised_ = false;
  bool exited_ = false;
  bool shutdownRequested_ = false;
  int exitCode_ = 0;
};
