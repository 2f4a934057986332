#include "shell/QtUiServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QToolTip>
#include <optional>

#include "platform/shell/Shell.h"
#include "shell/controls/BalloonHelp.h"
#include "shell/controls/FolderDialog.h"
#include "shell/controls/TcxMsgBox.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

QMessageBox::Icon IconFor(unsigned type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}
}  // namespace

QtUiServices::QtUiServices(QObject* parent) : QObject(parent) {}

template <typename Fn>
auto QtUiServices::OnUiThread(Fn fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (QThread::currentThread() == thread()) return fn();
  std::optional<R> result;
  QMetaObject::invokeMethod(this, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
  return *result;
}

QWidget* QtUiServices::ParentOf(WindowRef ref) const {
  if (ref) return static_cast<QWidget*>(ref);
  return mainWindow_.data();
}

int QtUiServices::MessageBox(const std::string& text, const std::string& caption, unsigned type,
                             WindowRef parent) {
  return OnUiThread([&] {
    QMessageBox box(IconFor(type), Q(caption), Q(text), QMessageBox::NoButton, ParentOf(parent));
    std::vector<std::pair<QMessageBox::StandardButton, int>> map;
    switch (type & MB_TYPEMASK) {
      case MB_OKCANCEL: map = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
      case MB_ABORTRETRYIGNORE:
        map = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
      case MB_YESNOCANCEL:
        map = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
      case MB_YESNO: map = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
      case MB_RETRYCANCEL: map = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
      default: map = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons buttons;
    for (auto& [b, id] : map) buttons |= b;
    box.setStandardButtons(buttons);
    if (type & (MB_SYSTEMMODAL | MB_TOPMOST)) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    int clicked = box.exec();
    for (auto& [b, id] : map)
      if (clicked == b) return static_cast<int>(id);
    // Closed without a button: what Escape gives.
    return static_cast<int>(map.size() == 1 ? IDOK : (map.back().second == IDNO ? IDNO : IDCANCEL));
  });
}

void QtUiServices::ShowBalloon(const BalloonRequest& request) {
  OnUiThread([&] {
    CBalloonHelp::ShowBalloonAt(request.title, request.text, ParentOf(request.anchor), request.anchorCode,
                                request.iconId, request.options, request.url, request.timeoutMs);
    return 0;
  });
}

PromptResult QtUiServices::Prompt(const PromptRequest& request) {
  return OnUiThread([&] {
    CTcxMsgBox box(ParentOf(request.parent));
    if (!request.caption.empty()) box.SetTitle(request.caption);
    box.SetMessage(request.text);
    if (request.iconId) box.SetIcon(request.iconId);
    for (auto& [id, label] : request.buttons)
      box.AddButton(id, id == request.defaultButton, id == request.escapeButton, label);
    if (!request.checkBoxText.empty()) {
      box.SetCheckBoxText(request.checkBoxText);
      box.SetCheckBoxState(request.checkBoxState ? 1 : 0);
    }
    PromptResult result;
    result.button = box.DoModal();
    result.checked = request.checkBoxText.empty() ? request.checkBoxState : box.GetCheckBoxState() != 0;
    return result;
  });
}

FolderResult QtUiServices::ChooseFolder(const FolderRequest& request) {
  return OnUiThread([&] {
    FolderResult r;
    std::string folder = request.initialFolder;
    CFolderDialog dialog(folder, request.filterText, ParentOf(request.parent),
                         QPoint(request.offsetX, request.offsetY));
    dialog.SetInitialDir(request.initialFolder);
    dialog.SetFilterIndex(request.filterIndex);
    if (dialog.DoModal() != IDOK) return r;
    r.ok = true;
    // A file opened by a double click stands for the folder it lies in.
    std::string file = dialog.GetPathName();
    r.path = file.empty() ? folder : QFileInfo(QString::fromStdString(file)).absolutePath().toStdString();
    r.filterIndex = dialog.GetFilterIndex();
    return r;
  });
}

int QtUiServices::RunDialog(int dialogId, WindowRef parent, int argument) {
  return OnUiThread([&] {
    auto it = dialogs_.find(dialogId);
    if (it == dialogs_.end()) return static_cast<int>(IDCANCEL);
    return it->second(parent ? static_cast<QWidget*>(parent) : nullptr, argument);
  });
}

bool QtUiServices::PumpMessages(bool) {
  if (quitting_ || QCoreApplication::closingDown()) return false;
  if (QThread::currentThread() == thread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  return !quitting_;
}

void QtUiServices::RegisterDialog(int dialogId, DialogRunner runner) {
  dialogs_[dialogId] = std::move(runner);
}
