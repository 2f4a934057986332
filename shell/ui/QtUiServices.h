#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <utility>
#include <map>

#include "shell/UiServices.h"

// UiServices on Qt widgets. Calls from worker threads run on the UI thread; the worker waits for
// the answer. A UI thread that does not take the call within the pick-up time (it is blocked,
// or gone) gives the worker the answer of a dialog closed without a button instead; once the call
// runs, the worker waits for the user's answer.
class QtUiServices : public QObject, public UiServices {
  Q_OBJECT
 public:
  using DialogRunner = std::function<int(QWidget* parent, int argument)>;

  explicit QtUiServices(QObject* parent = nullptr);

  int MessageBox(const std::string& text, const std::string& caption, unsigned type,
                 WindowRef parent) override;
  void ShowBalloon(const BalloonRequest& request) override;
  PromptResult Prompt(const PromptRequest& request) override;
  FolderResult ChooseFolder(const FolderRequest& request) override;
  int RunDialog(int dialogId, WindowRef parent, int argument) override;
  bool PumpMessages(bool idle) override;
  WindowRef MainWindow() override { return mainWindow_.data(); }

  void SetMainWindow(QWidget* w) { mainWindow_ = w; }
  // Screens register their dialogs by resource id as they are built.
  void RegisterDialog(int dialogId, DialogRunner runner);
  bool HasDialog(int dialogId) const { return dialogs_.count(dialogId) != 0; }
  void SetQuitting() { quitting_ = true; }
  void SetPickUpMs(int ms) { pickUpMs_ = ms; }
  static constexpr int kDefaultPickUpMs = 30000;

 private:
  template <typename Fn, typename R = decltype(std::declval<Fn&>()())>
  R OnUiThread(Fn fn, R unanswered);
  QWidget* ParentOf(WindowRef ref) const;
  // The window a box belongs to: the caller's, else the dialog that is up, else the main window.
  QWidget* OwnerOf(WindowRef ref) const;

  QPointer<QWidget> mainWindow_;
  std::map<int, DialogRunner> dialogs_;
  std::atomic<bool> quitting_{false};
  std::atomic<int> pickUpMs_{kDefaultPickUpMs};
};
