#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>


class CDriveWatcher;
class CSettingsStore;
class CTabPlaylist;
class QMenu;
class QTimer;
struct DeviceChange;

// The frame window: menu 128 around the main view.
class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Creates the window and its view; false when that fails.
  bool OnCreate();
  // What the window needs of the drives, done once it is up (the drives can take a while to
  // answer, and the drive dialog then opens over the window): the device manager with this frame
  // as the owner of the disc library's prompts, the drive dialog when a chosen drive is missing
  // or untested, the write-disc dialog with the saved write list, and the watch on drives coming
  // and going. Once only.
  void StartDrives();
  // The field-order prompt of a first start and the weekly upgrade check, after the start-up
  // messages.
  void OnFirstPaint();
  CTabPlaylist* View() const { return view_; }

  // Menu items by command id.
  QAction* Action(int id) const;
  // Command and update handlers by id; the frame calls them from the menus.
  using CommandHandler = std::function<void()>;
  using UpdateHandler = std::function<void(QAction*)>;
  void SetCommandHandler(int id, CommandHandler handler);
  void SetUpdateHandler(int id, UpdateHandler handler);
  // Runs every update handler, as before a menu opens; the disc commands stay grey while a song
  // plays or the microphone records alone.
  // Every command's enabled state as its update handler decides now.
  void UpdateCommandUI();
  // One command greyed until the next update.
  void DisableCommand(int id);

  void RestoreAndRaise();
  // The program is ending without the user (a termination signal): what would keep the window
  // from closing is stopped, as the user would first stop it: an upgrade check, a recording, a
  // song that plays.
  void StopForShutdown();

  // Moves the view's controls for the view's present size (the frame's layout rules).
  void LayoutView();
  // The sibling programs and the maker's pages.
  void LaunchSibling(const std::string& program, const std::string& product);
  static std::string WebPage(const std::string& path);
  // A page of the song shop.
  static std::string ShopPage(const std::string& path);
  static std::string NotFoundText(const std::string& product, const std::string& url);
  // Runs the drive dialog (when the program has one) with this frame as its owner.
  void OnDefaultDrives();
  // A drive or a disc came or went: rescan the drives as the change asks.
  void OnDeviceChange(const DeviceChange& change);
  // Looks for drive changes now (the frame also does so on a timer).
  void PollDrives();
  // A rescan that had to wait for a drive in use; done at a later poll.
  bool RescanPending() const { return rescanPending_; }

 signals:
  // Once, when the window has been painted on the screen for the first time (or, should the
  // screen never show it, a little while after it was shown): what the first paint does not
  // need follows then.
  void FirstPainted();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenu();
  QAction* AddCommand(QMenu* menu, int id, const char* text);
  QAction* AddBarCommand(int id, const char* text);
  void RunCommand(int id);
  void InstallFrameCommands();
  // The view's commands, bound once to the menu items and keys of their ids.
  void InstallViewCommands();
  void InstallAccelerators();
  void RunViewCommand(int id);
  bool ViewIdle() const;
  void AnnounceFirstPaint();

  CSettingsStore* settings_;
  QPointer<CTabPlaylist> view_;
  std::map<int, QAction*> actions_;
  std::map<int, CommandHandler> commands_;
  std::map<int, UpdateHandler> updates_;
  std::map<int, CommandHandler> viewCommands_;
  bool Rescan();
  void AfterRescan(bool openDialog, bool openIfUntested);

  std::unique_ptr<CDriveWatcher> driveWatcher_;
  QTimer* driveTimer_ = nullptr;
  bool rescanPending_ = false;
  bool pendingOpenDialog_ = false;
  bool pendingOpenIfUntested_ = false;
  bool maximizeAtFirstPaint_ = false;
  bool drivesStarted_ = false;
  bool firstShow_ = true;
  bool firstPaintAnnounced_ = false;
  int firstPlayListWidth_ = 0;
  bool playListFitted_ = false;
};
