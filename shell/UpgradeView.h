#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/UiServices.h"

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
// Makes the status window of one check; empty, or giving null: the check runs without a window.
using UpgradeViewFactory =
    std::function<std::unique_ptr<UpgradeStatusView>(const std::string& product, WindowRef parent)>;
