#include "app/TrellingApp.h"
#include "app/CoreServices.h"
#include "app/DiscCommands.h"
#include "shell/controls/DropListStyle.h"

#include <QAction>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/fs/Fs.h"
#include "platform/media/MediaModule.h"
#include "platform/registry/Registry.h"
#include "platform/sync/ActivationChannel.h"
#include "platform/sync/Priority.h"
#include "discops/import/ui/TabImport.h"
#include "drives/ui/DefaultDrives.h"
#include "drives/DeviceManager.h"
#include "drives/SystemDrives.h"
#include "drives/UiThread.h"
#include "library/ui/LibraryDialogs.h"
#include "shell/ui/UpgradeCheckDlg.h"
#include "library/ui/MySongsPane.h"
#include "library/ui/TabPlaylist.h"
#include "playback/audio/AudioSongReader.h"
#include "shell/UiThread.h"
#include "resources/Images.h"
#include "resources/resource.h"
#include "app/AppCommands.h"
#include "app/MainFrame.h"
#include "shell/ui/MelodaneDoc.h"
#include "library/ui/RecordingDialogs.h"
#include "shell/ui/QtUiServices.h"
#include "app/SingleInstanceGuard.h"
#include "app/SettingsWriteNotice.h"
#include "app/Startup.h"
#include "shell/Util.h"

namespace {

int g_signalFds[2] = {-1, -1};
CTrellingApp* g_app = nullptr;

void OnSignal(int) {
  char c = 1;
  ssize_t ignored = write(g_signalFds[1], &c, 1);
  (void)ignored;
}

// Should the process end without returning from the message loop (the X server went away and
// the platform plugin called exit), the settings are still saved and AutoRun given back.
void ExitInstanceAtExit() {
  if (g_app) g_app->ExitInstance();
}

}  // namespace

CTrellingApp::CTrellingApp(int& argc, char** argv, CSingleInstanceGuard& guard)
    : QApplication(argc, argv), guard_(guard) {
  setApplicationName(startup::kAppName);
  setOrganizationName(startup::kCompanyKey);
  setWindowIcon(MelodaneIcon());
  InstallProgramStyle();
  g_app = this;
}

CTrellingApp::~CTrellingApp() {
  if (g_app == this) g_app = nullptr;
  // Its socket goes with the server.
  delete activationNotifier_;
}

CMainFrame* CTrellingApp::MainFrame() const { return mainFrame_.data(); }

int CTrellingApp::Run() {
  bool ok = InitInstance();
  // A shutdown asked for during start-up (while My Songs was gathered) is not lost.
  if (ok && !shutdownRequested_) exec();
  // The frame goes first: destroying it saves the window placement.
  delete mainFrame_.data();
  return ExitInstance();
}

bool CTrellingApp::ActivateRunningCopy() {
  const std::string path = guard_.SocketPath();
  // Waits for the running copy to take the request before going away.
  return !path.empty() && platform::RequestActivation(path, 2000);
}

void CTrellingApp::StartActivationServer() {
  const std::string path = guard_.SocketPath();
  activationServer_ = std::make_unique<platform::ActivationServer>();
  if (path.empty() || !activationServer_->Listen(path)) return;
  activationNotifier_ = new QSocketNotifier(activationServer_->Fd(), QSocketNotifier::Read, this);
  connect(activationNotifier_, &QSocketNotifier::activated, this, [this] {
    if (activationServer_->TakeRequests() > 0 && mainFrame_) mainFrame_->RestoreAndRaise();
  });
}

void CTrellingApp::InstallSignalHandlers() {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0) return;
  signalNotifier_ = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, this);
  connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
    char buf[16];
    ssize_t ignored = read(g_signalFds[0], buf, sizeof buf);
    (void)ignored;
    RequestShutdown();
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // The desktop session is ending: leave as the user would, so nothing set in this run is lost.
  connect(this, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { RequestShutdown(); });
}

void CTrellingApp::RequestShutdown() {
  shutdownRequested_ = true;
  // From here no message box or dialog is shown: each gives the answer of one closed unanswered.
  if (services_) services_->SetQuitting();
  if (mainFrame_) {
    mainFrame_->StopForShutdown();
    mainFrame_->hide();
  }
  // Ends every event loop that runs, the main one and those of an open message box or dialog
  // alike (a box that would refuse to be closed, or one shown before the main loop started,
  // included), and makes any loop started after this return at once; the shut-down follows.
  exit(0);
}

bool CTrellingApp::InitInstance() {
  // Without its private runtime folder the program cannot tell whether another copy runs.
  if (guard_.RuntimeFolderFailed()) {
    std::fprintf(stderr, "%s\n",
                 startup::RuntimeFolderMessage(platform::fs::PrivateRuntimeFolderPath(),
                                               guard_.RuntimeFolderError()).c_str());
    exitCode_ = 1;
    return false;
  }
  // 1. A copy of the program already runs: bring it forward and end.
  if (guard_.AlreadyRunning()) {
    ActivateRunningCopy();
    return false;
  }

  // What start-up writes to the settings file is written once, after the first paint (the file is
  // synced to the disk at every write), or before, when start-up has to wait for the user.
  startWrites_.emplace();
  auto tell = [this](const std::string& text, unsigned type) {
    startWrites_.reset();
    return GetUiServices().MessageBox(text, startup::kAppName, type, nullptr);
  };

  services_ = std::make_unique<QtUiServices>();
  RegisterDefaultDrivesDialog(*services_);
  services_->RegisterDialog(IDD_IMPORT,
                            [](QWidget* parent, int) { return CTabImport(parent, disccommands::WriteList()).DoModal(); });
  InstallLibraryDialogs(*services_);
  RegisterRecordingDialogs(services_.get());
  // Should the process end from here on without returning from the message loop, what start-up
  // set is still undone.
  std::atexit(ExitInstanceAtExit);
  InstallSignalHandlers();

  // 2-11. The process's services in their order: the disc libraries, the profile key, AutoRun
  // held, the settings and folders as every tool of the program prepares them too.
  CoreParts parts;
  parts.ui = services_.get();
  parts.drives = &SystemDriveProvider();
  parts.mediaReader = &songReader_;
  parts.upgradeView = &MakeUpgradeCheckDialog;
  parts.settingsWriteFailed = SettingsWriteNotice();
  parts.tell = [tell](const std::string& text, unsigned type) { tell(text, type); };
  if (QScreen* screen = primaryScreen()) {
    parts.screenWidth = screen->geometry().width();
    parts.screenHeight = screen->geometry().height();
  }
  core_ = std::make_unique<CoreServices>(CoreServices::Kind::Program, std::move(parts));
  const startup::StartFolders& folders = core_->Start();
  if (folders.tempCreateFailed) tell("Error creating temporary folder.", MB_OK);

  // 12. Document, frame and view.
  doc_ = std::make_unique<CMelodaneDoc>();
  if (!doc_->OnNewDocument()) return false;
  mainFrame_ = new CMainFrame;
  if (!mainFrame_->OnCreate()) return false;
  services_->SetMainWindow(mainFrame_);
  mainFrame_->View()->OnInitialUpdate();
  disccommands::RegisterDialogs(*services_);
  InstallApplicationCommands(mainFrame_, services_.get());

  // 13-14. Title and menu texts; the disc commands stay grey while no drive is known, which is
  // until the drives are looked at after the first paint.
  mainFrame_->setWindowTitle(startup::kAppName);
  if (QAction* a = mainFrame_->Action(ID_APP_ABOUT)) a->setText(QString("About ") + startup::kAppName + "...");
  if (QAction* a = mainFrame_->Action(ID_VISIT_FACEBOOK)) a->setIcon(FacebookMenuIcon());
  if (QAction* a = mainFrame_->Action(ID_DATA_FOLDER)) a->setText(QString(startup::kAppName) + " Data Fo&lder...");
  mainFrame_->UpdateCommandUI();
  connect(mainFrame_, &CMainFrame::FirstPainted, this, &CTrellingApp::AfterFirstPaint);
  mainFrame_->show();
  StartActivationServer();

  // 15. Priorities.
  if (!platform::SetPriorityClass(platform::HIGH_PRIORITY_CLASS))
    tell("Error: could not increase program priority class\n", MB_OK);
  if (!platform::SetThreadPriority(platform::THREAD_PRIORITY_BELOW_NORMAL))
    tell("Error: could not lower main thread priority\n", MB_OK);
  temp_ = folders.temp;
  return true;
}

void CTrellingApp::AfterFirstPaint() {
  if (shutdownRequested_ || !mainFrame_) return;
  startWrites_.reset();
  // The sound and media libraries load meanwhile; whatever needs them first waits for them.
  mediaLoad_ = std::thread([this] {
    if (platform::GetMediaModule()) return;
    const std::string why = platform::MediaModuleError();
    QMetaObject::invokeMethod(this, [why] { AfxMessageBox(startup::MediaModuleMessage(why), MB_ICONERROR); },
                              Qt::QueuedConnection);
  });
  mainFrame_->StartDrives();
  if (shutdownRequested_) return;
  const std::string& temp = temp_;

  // 16. My Songs, in the file mode of the last run.
  if (CTabPlaylist* view = GetMainView()) {
    int mode = view->State().GetSourceMode();
    if (mode == 1) mode = 0;
    if (mode == 3) mode = 2;
    if (mode == 0 || mode == 2) view->MySongsPane().RefreshMySongs(mode, false);
  }

  // 17-18. Memory and disk space.
  if (auto m = startup::LowMemoryMessage(platform::fs::AvailableMemoryBytes())) AfxMessageBox(*m);
  if (!temp.empty()) {
    if (auto d = startup::LowDiskMessage(platform::fs::FreeDiskBytes(temp), startup::DriveOf(temp)))
      AfxMessageBox(*d);
  }
  if (shutdownRequested_ || !mainFrame_) return;
  mainFrame_->OnFirstPaint();
}

int CTrellingApp::ExitInstance() {
  if (exited_) return exitCode_;
  exited_ = true;
  if (services_) services_->SetQuitting();
  startWrites_.reset();
  if (mediaLoad_.joinable()) mediaLoad_.join();
  // The engines and the device manager end before the settings store and the utility object
  // they use, and before the disc libraries they reach the drives through.
  if (core_) core_->End();
  return exitCode_;
}
