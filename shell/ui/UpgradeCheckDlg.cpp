/*
 * Shows the progress of an upgrade check: the caller sets a status and a target percentage, a 50
 * ms timer walks the bar towards it, and Cancel only sets a flag the caller reads through
 * Cancelled. The window has a fixed size and is centred on the parent's top-level window.
 */
#include "shell/ui/UpgradeCheckDlg.h"

#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "resources/resource.h"
#include "shell/controls/FileDialogColumns.h"

CUpgradeCheckDlg::CUpgradeCheckDlg(const std::string& product, QWidget* parent) : QDialog(parent) {
  setObjectName("UpgradeCheckDlg");
  setWindowTitle(QString("Checking for %1 update...").arg(QString::fromStdString(product)));
  // The dialog units of the template at the usual 8-point font: 200 x 65.
  setFixedSize(300, 106);
  status_ = new QLabel("Status", this);
  status_->setObjectName(QString::number(IDC_UPGRADE_STATUS));
  status_->setGeometry(10, 11, 280, 16);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QString::number(IDC_UPGRADE_PROGRESS));
  bar_->setGeometry(10, 40, 280, 11);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName(QString::number(IDC_UPGRADE_CANCEL));
  cancel_->setGeometry(105, 68, 75, 23);
  connect(cancel_, &QPushButton::clicked, this, &CUpgradeCheckDlg::OnCancel);
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &CUpgradeCheckDlg::OnTimer);
  timer_->start(50);
  // Without a parent, the position is left to the window manager.
  if (parent) {
    const QRect p = parent->window()->geometry();
    move(p.center() - QPoint(width() / 2, height() / 2));
  }
}

void CUpgradeCheckDlg::ShowView(bool visible) {
  if (visible) {
    show();
    raise();
  } else {
    hide();
    // Hiding resets the bar, so the next showing starts from zero.
    bar_->setValue(0);
  }
}

void CUpgradeCheckDlg::SetStatus(const std::string& text, int percent) {
  // Updates that arrive after hiding or cancelling are dropped, so the "Canceled..." line stays.
  if (isHidden() || cancelled_) return;
  status_->setText(QString::fromStdString(text));
  target_ = percent;
}

void CUpgradeCheckDlg::OnTimer() {
  // The bar steps five points, so it can pass the target by up to four: from 0 towards 12 it shows
  // 5, 10, then 15. It never passes 100.
  if (bar_->value() < target_) bar_->setValue(std::min(100, bar_->value() + 5));
}

void CUpgradeCheckDlg::OnCancel() {
  // Cancelling leaves the dialog open with a full bar; closing it is left to Close.
  cancel_->setEnabled(false);
  bar_->setValue(100);
  status_->setText("Canceled...");
  cancelled_ = true;
}

void CUpgradeCheckDlg::reject() { OnCancel(); }

void CUpgradeCheckDlg::Close() {
  timer_->stop();
  hide();
}

std::string CUpgradeCheckDlg::AskSaveFile(const std::string& suggested) {
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  QFileDialog d(owner, "Save As", QString::fromStdString(suggested));
  d.setAcceptMode(QFileDialog::AcceptSave);
  FileDialogColumns::Attach(&d);
  // An empty string means no file was chosen.
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
  return d.selectedFiles().front().toStdString();
}

std::unique_ptr<UpgradeStatusView> MakeUpgradeCheckDialog(const std::string& product, WindowRef parent) {
  return std::make_unique<CUpgradeCheckDlg>(product, static_cast<QWidget*>(parent));
}
