#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "shell/UiPump.h"
#include "shell/UiServices.h"
#include "platform/net/HttpsTransfer.h"

// The status window of an upgrade check: shown while the user waits for a check he asked for,
// hidden during the weekly one. Called on the UI thread only.
class UpgradeStatusView {
 public:
  virtual ~UpgradeStatusView() = default;
  virtual void ShowView(bool visible) = 0;
  // The text of the status line and the percentage the bar moves towards.
  virtual void SetStatus(const std::string& text, int percent) = 0;
  // The user pressed Cancel.
  virtual bool Cancelled() const = 0;
  virtual void Close() = 0;
  // The file a download is saved as, starting from `suggested`; empty when the user cancels.
  virtual std::string AskSaveFile(const std::string& suggested) = 0;
};
using UpgradeViewFactory =
    std::function<std::unique_ptr<UpgradeStatusView>(const std::string& product, WindowRef parent)>;
// The program installs its status window; without one, checks run without a window.
void SetUpgradeViewFactory(UpgradeViewFactory factory);

// One check for a newer version of the program: the request runs on a worker thread, which only
// fetches; every question and message is asked on the calling (UI) thread, which keeps the
// screen alive while it waits.
class CUpgradeCheck {
 public:
  CUpgradeCheck(bool interactive, std::string product, WindowRef parent = nullptr);
  ~CUpgradeCheck();

  // The whole check; returns when it and its prompts are over.
  void Run();
  // What an installer download may bring and how long it may take (tests make them small).
  void SetDownloadLimits(const platform::net::DownloadLimits& limits) { downloadLimits_ = limits; }

  // The upgrade server of this installation ("UpgradeServer" of the machine's install values);
  // empty when none is set up: then no check is made.
  static std::string ServerAddress(const std::string& product);
  // Cancels the check that runs, if one does; true when one was running. Its Run returns soon.
  static bool CancelRunning();
  static bool IsRunning();

 private:
  struct Shared;
  bool Request(const std::string& url, const std::string& form, struct ReplyResult& result);
  void OfferUpgrade(const struct ReplyResult& result);
  void DownloadUpgrade(const std::string& url);
  void AskAboutNewSongs();
  // Runs job on a worker while the screen stays alive; the view's Cancel, closing the program,
  // CancelRunning or the deadline cancel it.
  uipump::End RunWorker(const std::function<void()>& job, std::chrono::milliseconds deadline);
  void Status(const std::string& text, int percent);

  bool interactive_;
  std::string product_;
  WindowRef parent_;
  std::unique_ptr<UpgradeStatusView> view_;
  std::unique_ptr<Shared> shared_;
  platform::net::DownloadLimits downloadLimits_;
};
