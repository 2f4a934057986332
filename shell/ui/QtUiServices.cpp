/*
 * Runs each user-interface request on the widget thread through OnUiThread, which calls directly
 * when already there and otherwise queues the call and blocks the worker. MessageBox maps the box
 * type's button set onto standard buttons and back to the IDs, Prompt drives a CTcxMsgBox,
 * ChooseFolder a CFolderDialog, and RunDialog a runner registered by id. Each request passes the
 * answer a box closed without a button would give, which is returned when the program is ending or
 * the UI thread does not pick up the call.
 */
#include "shell/ui/QtUiServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QToolTip>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/log/Log.h"
#include "platform/shell/Shell.h"
#include "shell/controls/BalloonHelp.h"
#include "shell/controls/FolderDialog.h"
#include "shell/controls/TcxMsgBox.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

QMessageBox::Icon IconFor(unsigned type) {
  // Only the icon bits of type count; any other icon value shows no icon.
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}
// What a message box closed without a button gives.
int ClosedAnswer(unsigned type) {
  switch (type & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    default: return IDCANCEL;
  }
}

}  // namespace

QtUiServices::QtUiServices(QObject* parent) : QObject(parent) {}

template <typename Fn, typename R>
R QtUiServices::OnUiThread(Fn fn, R unanswered) {
  // A program that is ending asks the user nothing more.
  if (quitting_ || QCoreApplication::closingDown()) return unanswered;
  // On the UI thread the call runs directly, with no queue and no wait.
  if (QThread::currentThread() == thread()) return fn();
  // Shared with the queued call, which may run after this wait gave up: it then does nothing.
  struct Call {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, done = false, abandoned = false;
    std::optional<R> result;
  };
  // The state is shared so that the queued lambda can still read it after a worker that gave up
  // has returned.
  auto call = std::make_shared<Call>();
  QMetaObject::invokeMethod(
      this,
      [call, &fn] {
        {
          // started and abandoned are set under one lock: either the worker gives up first and fn
          // never runs, or the call has started and the worker waits on.
          std::lock_guard<std::mutex> g(call->lock);
          if (call->abandoned) return;
          call->started = true;
        }
        R r = fn();
        {
          std::lock_guard<std::mutex> g(call->lock);
          call->result = std::move(r);
          call->done = true;
        }
        call->changed.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lk(call->lock);
  // Only the pick-up is timed; the wait for done below has no limit.
  if (!call->changed.wait_for(lk, std::chrono::milliseconds(pickUpMs_.load()), [&] { return call->started; })) {
    call->abandoned = true;
    platform::DebugTrace("UI call not taken by the UI thread in time; answered as closed\n");
    return unanswered;
  }
  // The dialog is open: its answer is the user's to give.
  call->changed.wait(lk, [&] { return call->done; });
  return std::move(*call->result);
}

QWidget* QtUiServices::ParentOf(WindowRef ref) const {
  // A caller's window is used as given; without one it is the main window, which is null once that
  // window is gone.
  if (ref) return static_cast<QWidget*>(ref);
  return mainWindow_.data();
}

QWidget* QtUiServices::OwnerOf(WindowRef ref) const {
  if (ref) return static_cast<QWidget*>(ref);
  // A box asked for while a dialog is up belongs to that dialog: owned by the main window, the
  // window manager would raise the main window with it and hide the dialog behind it.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return mainWindow_.data();
}

int QtUiServices::MessageBox(const std::string& text, const std::string& caption, unsigned type,
                             WindowRef parent) {
  return OnUiThread([&] {
    QMessageBox box(IconFor(type), Q(caption), Q(text), QMessageBox::NoButton, OwnerOf(parent));
    std::vector<std::pair<QMessageBox::StandardButton, int>> map;
    // The button set comes from the type's low bits; an unknown set shows OK alone.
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
    // Both system-modal and topmost boxes are kept above other windows.
    if (type & (MB_SYSTEMMODAL | MB_TOPMOST)) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    int clicked = box.exec();
    // exec returns the standard button that was clicked, so it is looked up to give the matching
    // ID.
    for (auto& [b, id] : map)
      if (clicked == b) return static_cast<int>(id);
    // Closed without a button: what Escape gives.
    return static_cast<int>(map.size() == 1 ? IDOK : (map.back().second == IDNO ? IDNO : IDCANCEL));
  }, ClosedAnswer(type));
}

void QtUiServices::ShowBalloon(const BalloonRequest& request) {
  OnUiThread([&] {
    CBalloonHelp::ShowBalloonAt(request.title, request.text, ParentOf(request.anchor), request.anchorCode,
                                request.iconId, request.options, request.url, request.timeoutMs);
    return 0;
  }, 0);
}

PromptResult QtUiServices::Prompt(const PromptRequest& request) {
  return OnUiThread([&] {
    CTcxMsgBox box(OwnerOf(request.parent));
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
    // Without a check box, the request's own state is returned unchanged.
    result.checked = request.checkBoxText.empty() ? request.checkBoxState : box.GetCheckBoxState() != 0;
    return result;
  }, PromptResult{request.escapeButton, request.checkBoxState});
}

FolderResult QtUiServices::ChooseFolder(const FolderRequest& request) {
  return OnUiThread([&] {
    FolderResult r;
    std::string folder = request.initialFolder;
    CFolderDialog dialog(folder, request.filterText, OwnerOf(request.parent),
                         QPoint(request.offsetX, request.offsetY));
    dialog.SetInitialDir(request.initialFolder);
    dialog.SetFilterIndex(request.filterIndex);
    // Anything but OK gives a result with ok false and no path.
    if (dialog.DoModal() != IDOK) return r;
    r.ok = true;
    // A file opened by a double click stands for the folder it lies in.
    std::string file = dialog.GetPathName();
    r.path = file.empty() ? folder : QFileInfo(QString::fromStdString(file)).absolutePath().toStdString();
    r.filterIndex = dialog.GetFilterIndex();
    return r;
  }, FolderResult{});
}

int QtUiServices::RunDialog(int dialogId, WindowRef parent, int argument) {
  return OnUiThread([&] {
    auto it = dialogs_.find(dialogId);
    // An id that no screen registered answers as cancelled.
    if (it == dialogs_.end()) return static_cast<int>(IDCANCEL);
    // The parent goes to the runner as given, null included, not through OwnerOf.
    return it->second(parent ? static_cast<QWidget*>(parent) : nullptr, argument);
  }, static_cast<int>(IDCANCEL));
}

bool QtUiServices::PumpMessages(bool) {
  if (quitting_ || QCoreApplication::closingDown()) return false;
  // Events are pumped only on the UI thread; from a worker the call only reports whether the
  // program is quitting.
  if (QThread::currentThread() == thread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  return !quitting_;
}

void QtUiServices::RegisterDialog(int dialogId, DialogRunner runner) {
  // A second registration for an id replaces the first.
  dialogs_[dialogId] = std::move(runner);
}
