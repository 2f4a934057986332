/*
 * Wraps a CDlgProgress window as a DiscProgressView: Create makes one per call, giving it the
 * owner and cancel event, and the View forwards visibility, title text and percent to the dialog,
 * then destroys it when the View is deleted.
 */
#include "discops/ui/DiscProgressDialog.h"

#include <QProgressBar>

#include "shell/controls/DlgProgress.h"

namespace {

class View : public DiscProgressView {
 public:
  View(QWidget* owner, platform::Event* cancel) : dialog_(new CDlgProgress(owner, false)) {
    dialog_->SetCancelEvent(cancel);
    dialog_->Create(owner);
  }
  ~View() override {
    if (dialog_) dialog_->DestroyWindow();
  }
  void SetVisible(bool visible) override {
    if (dialog_) dialog_->setVisible(visible);
  }
  void SetText(const std::string& text) override {
    if (dialog_) dialog_->setWindowTitle(QString::fromStdString(text));
  }
  void SetPos(int percent) override {
    if (dialog_) dialog_->ProgressBar()->setValue(percent);
  }

 private:
  // QPointer turns null if the dialog is destroyed elsewhere, so each method checks it first.
  QPointer<CDlgProgress> dialog_;
};

}  // namespace

std::unique_ptr<DiscProgressView> QtDiscProgress::Create(platform::Event* cancelEvent) {
  return std::make_unique<View>(owner_.data(), cancelEvent);
}
