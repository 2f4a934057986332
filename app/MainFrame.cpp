#include "app/MainFrame.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <optional>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include <QApplication>
#include <QTimer>

#include "app/DiscCommands.h"
#include "drives/DeviceManager.h"
#include "drives/DriveWatcher.h"
#include "library/ui/DiscModesPane.h"
#include "library/ui/MySongsPane.h"
#include "library/ui/PlayListPane.h"
#include "library/ui/RecorderPane.h"
#include "library/ui/TabPlaylist.h"
#include "playback/ui/PlayerViewerWindow.h"
#include "resources/resource.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "app/MainFrameLayout.h"
#include "shell/SettingsStore.h"
#include "shell/TempFiles.h"
#include "shell/UiServices.h"
#include "shell/UpgradeCheck.h"
#include "shell/Util.h"
#include "shell/controls/SuperList.h"
#include "shell/controls/ListCtrl_Column_Picker.h"

namespace {
constexpr int kDrivePollMs = 1000;

// A list's title and artist columns share what its other columns leave, so every heading shows
// beside a vertical scroll bar too.
void ShareTitleAndArtist(CListCtrl* list, int title, int artist) {
  int rest = list->width() - 2 * list->frameWidth() - list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
  for (int c = 0; c < list->GetColumnCount(); ++c)
    if (c != title && c != artist) rest -= list->GetColumnWidth(c);
  rest = std::max(80, rest);
  list->SetColumnWidth(title, rest - rest / 2);
  list->SetColumnWidth(artist, rest / 2);
}

// The disc commands run only while the main view is idle: no song plays and nothing records.
bool NeedsIdleView(int id) { return id == ID_IMPORT_TRACKS || id == ID_WRITE_DISC || id == ID_DUPLICATE_DISC; }

// A window the screen does not show (started minimised, on a screen that is off) announces its
// first paint all the same after this long.
constexpr int kFirstPaintFallbackMs = 2000;
}  // namespace

CMainFrame::CMainFrame() : settings_(GetSettings()) {
  // What the last run unpacked or prepared there is not needed by this one.
  tempfiles::EmptyFolder(settings_->GetTempFolder());
  setObjectName("MainFrame");
  setWindowTitle("Melodane");
  setMinimumSize(872, 500);
}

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
    rect.left = std::clamp(rect.left, avail.left(), avail.left() + avail.width() - width);
    rect.top = std::clamp(rect.top, avail.top(), avail.top() + avail.height() - height);
  }
  setGeometry(rect.left, rect.top, width, height);
  view_ = new CTabPlaylist(
      MainViewHost{{[this] { UpdateCommandUI(); }, [this](int id) { DisableCommand(id); }},
                   disccommands::WriteListForView(), &MakePlayerViewerWindow},
      this);
  SetMainView(view_);
  setCentralWidget(view_);
  view_->installEventFilter(this);
  InstallFrameCommands();
  InstallViewCommands();
  InstallAccelerators();
  return true;
}

void CMainFrame::StartDrives() {
  if (drivesStarted_) return;
  drivesStarted_ = true;
  // The device manager, with this window as the owner of the disc library's prompts.
  CDeviceManager* drives = GetDeviceManager(this);
  if (drives->GetDriveCount() > 0) {
    DriveRecord r;
    const bool readerMissing = drives->FindDriveByName(settings_->GetReaderName().c_str(), &r) < 0;
    const bool writerMissing = drives->FindDriveByName(settings_->GetWriterName().c_str(), &r) < 0;
    if (readerMissing || writerMissing || settings_->GetDrivesNeedTesting()) OnDefaultDrives();
  }
  disccommands::OnFrameCreated(this);
  driveWatcher_ = std::make_unique<CDriveWatcher>();
  driveTimer_ = new QTimer(this);
  connect(driveTimer_, &QTimer::timeout, this, &CMainFrame::PollDrives);
  driveTimer_->start(kDrivePollMs);
  UpdateCommandUI();
  if (view_) view_->DiscModesPane().UpdateDriveControls();
}

void CMainFrame::OnDefaultDrives() {
  const int result = GetUiServices().RunDialog(IDD_DEFAULT_DRIVES, this, 0);
  // A listed disc may no longer be in the reading drive.
  const int mode = view_ ? view_->State().GetSourceMode() : kModeNone;
  if (result == IDOK && view_ && (mode == kModeCdgTracks || mode == kModeCdTracks)) view_->MySongs()->DeleteAllItems();
  if (view_) view_->DiscModesPane().UpdateDriveControls();
}

void CMainFrame::PollDrives() {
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
  // Not while a song plays: the player may be reading a drive. Tried again at a later poll.
  if (settings_->IsPlaying() || (view_ && !view_->State().IsIdle())) return false;
  // A drive busy with a TOC read, a rip, a play or a write is not pulled away: try again later.
  if (!drives->Reset(0)) return false;
  drives->Init(nullptr);
  UpdateCommandUI();
  if (view_) {
    view_->DiscModesPane().UpdateDriveControls();
    view_->DiscModesPane().OnDrivesChanged();
  }
  return true;
}

void CMainFrame::AfterRescan(bool openDialog, bool openIfUntested) {
  if (openDialog || (openIfUntested && settings_->GetDrivesNeedTesting())) OnDefaultDrives();
}

void CMainFrame::OnDeviceChange(const DeviceChange& change) {
  DeviceChangeAction action = DecideDeviceChange(change, *settings_);
  if (!action.rescan) return;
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
  return it == actions_.end() ? nullptr : it->second;
}

void CMainFrame::SetCommandHandler(int id, CommandHandler handler) { commands_[id] = std::move(handler); }

void CMainFrame::SetUpdateHandler(int id, UpdateHandler handler) { updates_[id] = std::move(handler); }

bool CMainFrame::ViewIdle() const { return !view_ || view_->State().IsIdle(); }

void CMainFrame::UpdateCommandUI() {
  const bool idle = ViewIdle();
  for (auto& [id, action] : actions_) {
    auto u = updates_.find(id);
    if (u != updates_.end()) {
      u->second(action);
    } else {
      // A command with no handler yet is shown greyed.
      action->setEnabled(commands_.count(id) != 0);
    }
    if (!idle && NeedsIdleView(id)) action->setEnabled(false);
  }
  menuBar()->update();
}

void CMainFrame::DisableCommand(int id) {
  if (QAction* a = Action(id)) a->setEnabled(false);
  menuBar()->update();
}

void CMainFrame::RunCommand(int id) {
  if (NeedsIdleView(id) && !ViewIdle()) {
    UpdateCommandUI();
    return;
  }
  auto it = commands_.find(id);
  if (it != commands_.end()) it->second();
  UpdateCommandUI();
}

QAction* CMainFrame::AddCommand(QMenu* menu, int id, const char* text) {
  QAction* a = menu->addAction(QString::fromUtf8(text));
  a->setData(id);
  actions_[id] = a;
  connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
  return a;
}

QAction* CMainFrame::AddBarCommand(int id, const char* text) {
  QAction* a = menuBar()->addAction(QString::fromUtf8(text));
  a->setData(id);
  actions_[id] = a;
  connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
  return a;
}

void CMainFrame::BuildMenu() {
  QMenuBar* bar = menuBar();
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

  for (QMenu* m : {file, tools, display, help})
    connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
}

void CMainFrame::RestoreAndRaise() {
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void CMainFrame::StopForShutdown() {
  CUpgradeCheck::CancelRunning();
  if (!view_) return;
  if (view_->State().GetPlayState() == kStateRecordingAlone) view_->RecorderPane().StopRecordingAlone();
  if (settings_->IsPlaying() || !view_->State().IsIdle()) view_->PlayListPane().StopPlaying();
}

bool CMainFrame::event(QEvent* e) {
  // The saved maximised state is applied once the window is first on the screen.
  if (e->type() == QEvent::Show && firstShow_) {
    firstShow_ = false;
    if (maximizeAtFirstPaint_) {
      maximizeAtFirstPaint_ = false;
      showMaximized();
    }
    // The screen paints the window when it exposes it; the window is watched for that.
    if (QWindow* w = windowHandle()) w->installEventFilter(this);
    QTimer::singleShot(kFirstPaintFallbackMs, this, &CMainFrame::AnnounceFirstPaint);
  }
  return QMainWindow::event(e);
}

void CMainFrame::AnnounceFirstPaint() {
  if (firstPaintAnnounced_) return;
  firstPaintAnnounced_ = true;
  if (QWindow* w = windowHandle()) w->removeEventFilter(this);
  emit FirstPainted();
}

void CMainFrame::OnFirstPaint() {
  if (platform::reg::GetProfileString("Default", "DFO Field 1", "Uninitialized") == "Uninitialized")
    GetUiServices().RunDialog(IDD_FIELD_ORDER, nullptr, 0);
  GetUtil()->StartUpgradeCheck(false);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* e) {
  if (watched == view_ && e->type() == QEvent::Resize) LayoutView();
  // The expose is handled, and the window painted, before the queued call runs.
  if (watched == windowHandle() && e->type() == QEvent::Expose && windowHandle()->isExposed() && !firstPaintAnnounced_)
    QTimer::singleShot(0, this, &CMainFrame::AnnounceFirstPaint);
  return QMainWindow::eventFilter(watched, e);
}

void CMainFrame::closeEvent(QCloseEvent* e) {
  // An upgrade check waits for the server: it is cancelled, and the window closes once it has ended.
  if (CUpgradeCheck::CancelRunning()) {
    e->ignore();
    QTimer::singleShot(50, this, [this] { close(); });
    return;
  }
  // Recording alone: the recorder stops and the take is kept.
  if (view_ && view_->State().GetPlayState() == kStateRecordingAlone) view_->RecorderPane().StopRecordingAlone();
  // A song plays: the window stays.
  if (settings_->IsPlaying() || (view_ && !view_->State().IsIdle())) {
    e->ignore();
    return;
  }
  // Songs are being gathered: the gathering is cancelled and the window closes when it has ended.
  if (view_ && view_->State().IsGathering()) {
    view_->MySongsPane().CancelGatheringAndClose();
    e->ignore();
    return;
  }
  disccommands::OnFrameClosing();
  QMainWindow::closeEvent(e);
}

void CMainFrame::LayoutView() {
  if (!view_) return;
  framelayout::Input in;
  // The frame's client area as the layout rules count it: the view sits 2 pixels inside it.
  in.width = view_->width() + 4;
  in.height = view_->height() + 4;
  for (auto& [id, w] : view_->Controls()) {
    QRect g = w->geometry();
    in.controls[id] = {g.x() + 2, g.y() + 2, g.width(), g.height()};
  }
  in.firstPlayListWidth = firstPlayListWidth_;
  in.firstLayoutFlag = view_->PlayListPane().FirstLayoutFlag();
  in.maximising = isMaximized();
  framelayout::Output out = framelayout::Layout(in);
  firstPlayListWidth_ = out.firstPlayListWidth;
  for (auto& [id, r] : out.controls)
    if (QWidget* w = view_->Control(id)) w->setGeometry(r.x, r.y, r.w, r.h);
  if (out.sizeColumns) {
    CListCtrl* my = view_->MySongs();
    CListCtrl* pl = view_->PlayList();
    ShareTitleAndArtist(my, 1, 2);
    ShareTitleAndArtist(pl, 3, 4);
    view_->PlayListPane().ClearFirstLayoutFlag();
  }  else if (in.firstLayoutFlag && !playListFitted_) {
    // A first run at its first size: the Play List's title and artist share what its rows show,
    // so neither starts cut off behind a scroll bar. The first maximise still shares them out.
    CListCtrl* pl = view_->PlayList();
    // The width it was just given, less its frame: its viewport may not have followed yet.
    const int rest = pl->width() - 2 * pl->frameWidth() - pl->GetColumnWidth(0) - pl->GetColumnWidth(1) -
                     pl->GetColumnWidth(2);
    if (rest > 0) {
      pl->SetColumnWidth(3, std::max(40, rest - rest / 2));
      pl->SetColumnWidth(4, std::max(40, rest / 2));
      playListFitted_ = true;
    }
  }
  view_->update();
}

std::string CMainFrame::WebPage(const std::string& path) {
  // The maker's web site is configuration; the paths are the program's.
  std::string host = platform::reg::GetProfileString("Settings", "WebSite", "https://www.brelvane.com/");
  if (!host.empty() && host.back() != '/') host += '/';
  return host + path;
}

std::string CMainFrame::ShopPage(const std::string& path) {
  // The song shop has a host of its own, the same one the new-songs prompt opens.
  std::string host = platform::reg::GetProfileString("Settings", "SongShop", "https://www.brelvane.com/");
  if (!host.empty() && host.back() != '/') host += '/';
  return host + path;
}

std::string CMainFrame::NotFoundText(const std::string& product, const std::string& url) {
  std::string lower = product;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string named = lower == "brisel" || lower == "tonmark" ? product + " Full" : product;
  return "Brisel\u2122 Zazud and Tonmark\u2122 Halvent are built into Melodane\u2122 4.\nThey are in the lower left "
         "corner of the main screen.  Click Manual\nin the menu for instructions for their use.\n\n" +
         named +
         " is not currently installed on your PC.  In order to access\nthis you must purchase a copy of it from "
         "Brelvane.\n\nClick anywhere on this message to be directed to the following URL:\n\n" +
         url;
}

void CMainFrame::LaunchSibling(const std::string& program, const std::string& product) {
  auto key = platform::reg::RegKey::Open(platform::reg::Hive::LocalMachine,
                                         "Software\\Brelvane\\" + product + "\\User");
  std::optional<std::string> folder;
  if (key) folder = key->QueryString("InstallFolder");
  if (folder && !folder->empty()) {
    std::string dir = folder->substr(0, 1024);
    if (dir.back() != '/') dir += '/';
    // The program is started directly with the song folder as its one argument: no shell sees
    // either path.
    platform::shell::Spawn(dir + program, {settings_->GetDefaultSongFolder()}, dir);
    return;
  }
  std::string lower = product;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::map<std::string, int> anchors = {{"brisel", IDC_BRISEL_LABEL},
                                                     {"tonmark", IDC_TONMARK_LABEL},
                                                     {"dalvor", IDC_DALVOR_LABEL},
                                                     {"ostrelix", IDC_OSTRELIX_LABEL}};
  auto it = anchors.find(lower);
  if (it == anchors.end()) return;
  const std::string url = WebPage("upgrades/" + lower + ".htm");
  BalloonRequest b;
  b.title = product + " Not Found";
  b.text = NotFoundText(product, url);
  b.anchor = view_ ? view_->Control(it->second) : nullptr;
  b.anchorCode = 0;
  b.iconId = IDI_APPLICATION;
  b.options = 0x801;
  b.url = url;
  b.timeoutMs = 5000;
  GetUiServices().ShowBalloon(b);
}

void CMainFrame::InstallFrameCommands() {
  auto open = [](std::string url) { return [url] { CUtil::OpenWebPage(url); }; };
  SetCommandHandler(ID_BUY_SONGS, [] { CUtil::OpenWebPage(ShopPage("buy-mp3g-songs-melodane.htm")); });
  SetCommandHandler(ID_ONLINE_SUPPORT, open(WebPage("support/support-frame.htm")));
  SetCommandHandler(ID_ASK_COMMUNITY,
                    open(platform::reg::GetProfileString("Settings", "ForumSite", "https://forum.brelvane.com/")));
  SetCommandHandler(ID_VISIT_FACEBOOK, open(platform::reg::GetProfileString(
                                           "Settings", "SocialPage", "https://www.facebook.com/brelvane")));
  SetCommandHandler(ID_MANUAL, [] { GetUtil()->OpenManual(); });
  SetCommandHandler(ID_BRISEL, [this] { LaunchSibling("Brisel.exe", "Brisel"); });
  SetCommandHandler(ID_TONMARK, [this] { LaunchSibling("Tonmark.exe", "Tonmark"); });
  SetCommandHandler(ID_DALVOR, [this] { LaunchSibling("Dalvor.exe", "Dalvor"); });
  SetCommandHandler(ID_OSTRELIX, [this] { LaunchSibling("Ostrelix.exe", "Ostrelix"); });
  // A settings write that fails is told once by the settings-file notice.
  SetCommandHandler(ID_SHOW_HIDDEN_MESSAGES, [] { (void)platform::reg::WriteProfileInt("Default", "HideCDGMessage", 0); });
  SetCommandHandler(ID_APP_EXIT, [this] { close(); });
  SetCommandHandler(ID_CHECK_FOR_UPDATES, [] { GetUtil()->StartUpgradeCheck(true); });
}

void CMainFrame::InstallViewCommands() {
  for (const ViewCommand& c : view_->Commands()) {
    CommandHandler run = [this, run = c.run] {
      if (view_) run();
    };
    viewCommands_[c.id] = run;
    if (!Action(c.id)) continue;
    SetCommandHandler(c.id, run);
    if (c.enabled)
      SetUpdateHandler(c.id, [this, enabled = c.enabled](QAction* a) { a->setEnabled(view_ && enabled()); });
  }
}

void CMainFrame::RunViewCommand(int id) {
  auto it = viewCommands_.find(id);
  if (it != viewCommands_.end()) it->second();
}

void CMainFrame::InstallAccelerators() {
  struct Accel {
    QKeySequence keys;
    std::function<void()> run;
  };
  auto view = [this](int id) { return [this, id] { RunViewCommand(id); }; };
  const Accel accels[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_P), view(IDC_PLAY_STOP)},
      {QKeySequence(Qt::CTRL | Qt::Key_R), view(IDC_RESTART)},
      {QKeySequence(Qt::CTRL | Qt::Key_Insert), view(IDC_ADD)},
      {QKeySequence(Qt::CTRL | Qt::Key_Delete), view(ID_EDIT_CUT)},
      {QKeySequence(Qt::CTRL | Qt::Key_X), view(ID_EDIT_CUT)},
      {QKeySequence(Qt::CTRL | Qt::Key_Equal), view(IDC_ADD)},
      {QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)), view(IDC_ADD)},
      {QKeySequence(Qt::CTRL | Qt::Key_Space), view(IDC_NEXT)},
      {QKeySequence(Qt::Key_Escape), view(IDCANCEL)},
      {QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { RunCommand(ID_APP_EXIT); }},
      // The Exit item shows Alt+X: it works as shown.
      {QKeySequence(Qt::ALT | Qt::Key_X), [this] { RunCommand(ID_APP_EXIT); }},
  };
  for (const Accel& a : accels) {
    auto* s = new QShortcut(a.keys, this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, a.run);
  }
}
