/*
 * The main window restores its saved placement and hosts the playlist view. It builds a menu of
 * numbered commands whose handlers and state updaters are registered by id. Every command runs
 * through RunCommand, which then refreshes every action's state. A drive change triggers a device
 * rescan; while a drive is busy, the rescan and any drive-dialog request are kept and retried on
 * each one-second poll. The placement is saved when the window is destroyed.
 */
#include "shell/MainFrame.h"

#include <algorithm>

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

#include <QApplication>
#include <QTimer>

#include "drives/DeviceManager.h"
#include "drives/DriveWatcher.h"
#include "library/TabPlaylist.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"

namespace {
constexpr int kDrivePollMs = 1000;
}

CMainFrame::CMainFrame() : settings_(GetSettings()) {
  setObjectName("MainFrame");
  setWindowTitle("Melodane");
  setMinimumSize(872, 500);
}

// Polling stops first so no rescan runs during teardown. The normal geometry is saved when valid,
// so a maximised window keeps its restore size.
CMainFrame::~CMainFrame() {
  if (driveTimer_) driveTimer_->stop();
  WindowPlacementInfo placement;
  placement.maximized = isMaximized();
  QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
  placement.normal = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  settings_->SaveWindowPlacement(&placement);
}

bool CMainFrame::OnCreate() {
  BuildMenu();
  RECT rect;
  // The return value marks the window to be maximised when it first shows (see event).
  maximizeAtFirstPaint_ = settings_->LoadWindowPlacement(rect);
  QRect avail = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                  : QRect(0, 0, 1024, 768);
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  // A rectangle saved on a screen that is no longer there comes back at (100, 100).
  if (rect.left > avail.width() || rect.top > avail.height() || rect.right < 0 || rect.bottom < 0) {
    rect.left = 100;
    rect.top = 100;
  }
  width = std::max(width, minimumWidth());
  height = std::max(height, minimumHeight());
  // One larger than the screen (saved on a bigger one, or at another scale) is fitted onto it.
  if (avail.width() > 0 && avail.height() > 0) {
    width = std::min(width, avail.width());
    height = std::min(height, avail.height());
    // Example: available area 1920 x 1040 at (0, 0), width 1000, left 1500. Left is clamped to 920
    // so the right edge stays on the screen.
    rect.left = std::clamp(rect.left, avail.left(), avail.left() + avail.width() - width);
    rect.top = std::clamp(rect.top, avail.top(), avail.top() + avail.height() - height);
  }
  setGeometry(rect.left, rect.top, width, height);
  view_ = new CTabPlaylist(this);
  setCentralWidget(view_);

  // The device manager, with this window as the owner of the disc library's prompts.
  CDeviceManager* drives = GetDeviceManager(this);
  // With drives present, the drive dialog opens when the saved reader or writer is not found, or
  // when the settings say the drives need testing.
  if (drives->GetDriveCount() > 0) {
    DriveRecord r;
    const bool readerMissing = drives->FindDriveByName(settings_->GetReaderName().c_str(), &r) < 0;
    const bool writerMissing = drives->FindDriveByName(settings_->GetWriterName().c_str(), &r) < 0;
    if (readerMissing || writerMissing || settings_->GetDrivesNeedTesting()) OnDefaultDrives();
  }
  driveWatcher_ = std::make_unique<CDriveWatcher>();
  driveTimer_ = new QTimer(this);
  connect(driveTimer_, &QTimer::timeout, this, &CMainFrame::PollDrives);
  driveTimer_->start(kDrivePollMs);
  return true;
}

void CMainFrame::OnDefaultDrives() {
  GetUiServices().RunDialog(IDD_DEFAULT_DRIVES, this, 0);
}

void CMainFrame::PollDrives() {
  // A deferred rescan is retried first. While it keeps failing the watcher is not polled. The
  // pending flags are cleared before AfterRescan so each request opens the dialog once.
  if (rescanPending_) {
    if (!Rescan()) return;
    rescanPending_ = false;
    const bool open = pendingOpenDialog_, openIfUntested = pendingOpenIfUntested_;
    pendingOpenDialog_ = pendingOpenIfUntested_ = false;
    AfterRescan(open, openIfUntested);
  }
  if (!driveWatcher_) return;
  for (const DeviceChange& change : driveWatcher_->Poll()) OnDeviceChange(change);
}

bool CMainFrame::Rescan() {
  CDeviceManager* drives = GetDeviceManager();
  // A drive busy with a TOC read, a rip, a play or a write is not pulled away: try again later.
  if (!drives->Reset(0)) return false;
  drives->Init(nullptr);
  UpdateCommandUI();
  return true;
}

void CMainFrame::AfterRescan(bool openDialog, bool openIfUntested) {
  if (openDialog || (openIfUntested && settings_->GetDrivesNeedTesting())) OnDefaultDrives();
}

void CMainFrame::OnDeviceChange(const DeviceChange& change) {
  DeviceChangeAction action = DecideDeviceChange(change, *settings_);
  if (!action.rescan) return;
  // The wait cursor covers the synchronous rescan. On failure the dialog requests are OR-ed into
  // the pending ones, so several changes during a busy spell open the dialog once.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool done = Rescan();
  QApplication::restoreOverrideCursor();
  if (!done) {
    rescanPending_ = true;
    pendingOpenDialog_ = pendingOpenDialog_ || action.openDriveDialog;
    pendingOpenIfUntested_ = pendingOpenIfUntested_ || action.openDriveDialogIfUntested;
    return;
  }
  AfterRescan(action.openDriveDialog, action.openDriveDialogIfUntested);
}

QAction* CMainFrame::Action(int id) const {
  auto it = actions_.find(id);
  // Null for an id with no menu action.
  return it == actions_.end() ? nullptr : it->second;
}

// Registering again for an id replaces the handler.
void CMainFrame::SetCommandHandler(int id, CommandHandler handler) { commands_[id] = std::move(handler); }

void CMainFrame::SetUpdateHandler(int id, UpdateHandler handler) { updates_[id] = std::move(handler); }

void CMainFrame::UpdateCommandUI() {
  for (auto& [id, action] : actions_) {
    auto u = updates_.find(id);
    if (u != updates_.end()) {
      // An updater decides the state of its action.
      u->second(action);
    } else {
      // A command with no handler yet is shown greyed.
      action->setEnabled(commands_.count(id) != 0);
    }
  }
}

void CMainFrame::RunCommand(int id) {
  auto it = commands_.find(id);
  // An id with no handler does nothing, but the states are still refreshed.
  if (it != commands_.end()) it->second();
  UpdateCommandUI();
}

QAction* CMainFrame::AddCommand(QMenu* menu, int id, const char* text) {
  QAction* a = menu->addAction(QString::fromUtf8(text));
  a->setData(id);
  // The id keys actions_, so a second command with the same id replaces the map entry for the
  // first.
  actions_[id] = a;
  connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
  return a;
}

QAction* CMainFrame::AddBarCommand(int id, const char* text) {
  // The same as AddCommand, but the command sits directly on the menu bar with no drop-down.
  QAction* a = menuBar()->addAction(QString::fromUtf8(text));
  a->setData(id);
  actions_[id] = a;
  connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
  return a;
}

void CMainFrame::BuildMenu() {
  QMenuBar* bar = menuBar();
  // The bar is drawn inside the window on every platform.
  bar->setNativeMenuBar(false);

  QMenu* file = bar->addMenu("&File");
  AddCommand(file, ID_FILE_RENAME, "&Rename");
  AddCommand(file, ID_FILE_DELETE, "&Delete");
  file->addSeparator();
  AddCommand(file, ID_APP_EXIT, "E&xit              Alt+X");

  QMenu* tools = bar->addMenu("&Tools");
  AddCommand(tools, ID_DEFAULT_DRIVES, "&Default Drives...");
  AddCommand(tools, ID_DEFAULT_FOLDER, "Default &Folder...");
  AddCommand(tools, ID_DEFINE_FIELD_ORDER, "Define Field &Order...");
  AddCommand(tools, ID_RECORD_SETTINGS, "&Record Settings...");
  AddCommand(tools, ID_DATA_FOLDER, "Melodane Data Fo&lder...");
  tools->addSeparator();
  QMenu* display = tools->addMenu("&Customize Display");
  AddCommand(display, ID_SET_COLOR, "Set &Color...");
  AddCommand(display, ID_SET_FONT, "Set &Font...");
  AddCommand(tools, ID_ENABLE_DATABASE_LOOKUP, "&Enable Database Lookup")->setCheckable(true);
  AddCommand(tools, ID_SHOW_HIDDEN_MESSAGES, "&Show Hidden Messages");

  AddBarCommand(ID_IMPORT_TRACKS, "&Import Tracks");
  AddBarCommand(ID_WRITE_DISC, "&Write Disc");
  AddBarCommand(ID_DUPLICATE_DISC, "&Duplicate Disc");
  AddBarCommand(ID_BRISEL, "&Brisel");
  AddBarCommand(ID_TONMARK, "&Tonmark");
  AddBarCommand(ID_DALVOR, "D&alvor");
  AddBarCommand(ID_OSTRELIX, "&Ostrelix");

  QMenu* help = bar->addMenu("&Help");
  AddCommand(help, ID_CHECK_FOR_UPDATES, "&Check for Updates");
  AddCommand(help, ID_ONLINE_SUPPORT, "Online &Support");
  AddCommand(help, ID_ASK_COMMUNITY, "Ask the &ZAV Community");
  AddCommand(help, ID_VISIT_FACEBOOK, "Visit us on &Facebook");
  help->addSeparator();
  AddCommand(help, ID_SHOW_TOOL_TIPS, "Show &Tool Tips")->setCheckable(true);
  AddCommand(help, ID_APP_ABOUT, "&About Melodane...");

  AddBarCommand(ID_BUY_SONGS, "&Buy Songs");
  AddBarCommand(ID_MANUAL, "&Manual");

  // States are refreshed just before a drop-down opens. The bar commands have no drop-down and are
  // refreshed only by RunCommand and Rescan.
  for (QMenu* m : {file, tools, display, help})
    connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
}

void CMainFrame::RestoreAndRaise() {
  // Clears only the minimised bit, so a maximised state is kept, then brings the window to the
  // front.
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

bool CMainFrame::event(QEvent* e) {
  // The saved maximised state is applied once the window is first on the screen.
  if ((e->type() == QEvent::Show || e->type() == QEvent::Paint) && firstPaint_) {
    // Cleared on whichever of Show or Paint comes first, so this block runs only once.
    firstPaint_ = false;
    if (maximizeAtFirstPaint_) {
      maximizeAtFirstPaint_ = false;
      showMaximized();
    }
  }
  return QMainWindow::event(e);
}
