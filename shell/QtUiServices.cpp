/*
 * Shows UiServices requests with Qt widgets. Each call runs through OnUiThread, which runs its
 * lambda directly on this object's thread and otherwise blocks until that thread has run it.
 * Win-style type flags and icon ids become Qt icons and buttons, and clicked buttons become the ID
 * values callers test. Dialogs come from runners registered by id.
 */
#include "shell/QtUiServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QToolTip>
#include <optional>

#include "platform/shell/Shell.h"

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

QMessageBox::Icon IconForId(int id) {
  switch (id) {
    case IDI_HAND: return QMessageBox::Critical;
    case IDI_QUESTION: return QMessageBox::Question;
    case IDI_EXCLAMATION: return QMessageBox::Warning;
    case IDI_INFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}
}  // namespace

QtUiServices::QtUiServices(QObject* parent) : QObject(parent) {}

template <typename Fn>
auto QtUiServices::OnUiThread(Fn fn) -> decltype(fn()) {
  using R = decltype(fn());
  // From another thread, the lambda is queued to this object's thread and the caller blocks until
  // it has stored its result. std::optional lets R have no default constructor.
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
    // The pairs tie each Qt button shown to the ID returned when it is clicked; a type not listed
    // shows only OK.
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
    // exec returns the clicked standard button. With none clicked, MB_YESNO gives IDNO,
    // MB_ABORTRETRYIGNORE and MB_YESNOCANCEL give IDCANCEL, and a lone OK gives IDOK.
    for (auto& [b, id] : map)
      if (clicked == b) return static_cast<int>(id);
    // Closed without a button: what Escape gives.
    return static_cast<int>(map.size() == 1 ? IDOK : (map.back().second == IDNO ? IDNO : IDCANCEL));
  });
}

void QtUiServices::ShowBalloon(const BalloonRequest& request) {
  OnUiThread([&] {
    QWidget* anchor = ParentOf(request.anchor);
    QPoint at = anchor ? anchor->mapToGlobal(anchor->rect().center()) : QPoint(100, 100);
    // Title and text are HTML-escaped before the markup is added, and newlines in the text become
    // line breaks.
    QString text = "<b>" + Q(request.title).toHtmlEscaped() + "</b><br>" +
                   Q(request.text).toHtmlEscaped().replace("\n", "<br>");
    QToolTip::showText(at, text, anchor, QRect(), static_cast<int>(request.timeoutMs));
    // Returns a value only because OnUiThread keeps the result in a std::optional, which cannot
    // hold void.
    return 0;
  });
}

PromptResult QtUiServices::Prompt(const PromptRequest& request) {
  return OnUiThread([&] {
    QMessageBox box(IconForId(request.iconId), Q(request.caption), Q(request.text),
                    QMessageBox::NoButton, ParentOf(request.parent));
    std::vector<std::pair<QPushButton*, int>> buttons;
    for (auto& [id, label] : request.buttons) {
      QPushButton* b = box.addButton(Q(label), QMessageBox::ActionRole);
      buttons.emplace_back(b, id);
      if (id == request.defaultButton) box.setDefaultButton(b);
      if (id == request.escapeButton) box.setEscapeButton(b);
    }
    QCheckBox* check = nullptr;
    if (!request.checkBoxText.empty()) {
      check = new QCheckBox(Q(request.checkBoxText));
      check->setChecked(request.checkBoxState);
      box.setCheckBox(check);
    }
    box.exec();
    PromptResult result;
    // Closing the box without any listed button yields the escape button's id.
    result.button = request.escapeButton;
    for (auto& [b, id] : buttons)
      if (box.clickedButton() == b) result.button = id;
    // The box owns the check box, so its state is read before the lambda ends; with no check box
    // the requested state comes back.
    result.checked = check ? check->isChecked() : request.checkBoxState;
    return result;
  });
}

FolderResult QtUiServices::ChooseFolder(const FolderRequest& request) {
  return OnUiThread([&] {
    FolderResult r;
    QString chosen = QFileDialog::getExistingDirectory(ParentOf(request.parent), Q(request.title),
                                                       Q(request.initialFolder));
    // An empty choice, which Qt gives for a cancelled dialog, returns the default result; on
    // success the request's filter index is echoed back.
    if (chosen.isEmpty()) return r;
    r.ok = true;
    r.path = chosen.toStdString();
    r.filterIndex = request.filterIndex;
    return r;
  });
}

int QtUiServices::RunDialog(int dialogId, WindowRef parent, int argument) {
  return OnUiThread([&] {
    auto it = dialogs_.find(dialogId);
    if (it == dialogs_.end()) return static_cast<int>(IDCANCEL);
    // An unregistered id answers IDCANCEL. A null parent stays null instead of taking the main
    // window as the other calls do.
    return it->second(parent ? static_cast<QWidget*>(parent) : nullptr, argument);
  });
}

bool QtUiServices::PumpMessages(bool) {
  if (quitting_ || QCoreApplication::closingDown()) return false;
  // Events are processed only on this object's thread; from any other thread the call just reports
  // whether to go on, which is false once quitting or once Qt is closing down.
  if (QThread::currentThread() == thread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
  return !quitting_;
}

void QtUiServices::RegisterDialog(int dialogId, DialogRunner runner) {
  dialogs_[dialogId] = std::move(runner);
}
