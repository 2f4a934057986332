#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "shell/UiPump.h"
#include "shell/UiServices.h"
#include "shell/UpgradeView.h"
#include "platform/net/HttpsTransfer.h"

// One check for a newer version of the program: the request runs on a worker thread, which only
// fetches; every question and message is asked on the calling (UI) thread, which keeps the
// screen alive while it waits.
class CUpgradeCheck {
 public:
  // view makes the status window (the program's is a dialog); without one the check shows none.
  CUpgradeCheck(bool interactive, std::string product, WindowRef parent = nullptr, UpgradeViewFactory view = {});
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
  UpgradeViewFactory makeView_;
  std::unique_ptr<UpgradeStatusView> view_;
  std::unique_ptr<Shared> shared_;
  platform::net::DownloadLimits downloadLimits_;
};
