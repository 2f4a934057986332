/*
 * Answers every UiServices call without a window. Each call is recorded under one mutex, then
 * answered from the front of its own queue, which tests fill beforehand, or with a fixed default
 * once that queue is empty. Accessors hand back copies of the records.
 */
#include "shell/ScriptedUiServices.h"

namespace {
// What a plain click on the first button gives for each box type.
int DefaultAnswer(unsigned type) {
  switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
  }
}
}  // namespace

int ScriptedUiServices::MessageBox(const std::string& text, const std::string& caption,
                                   unsigned type, WindowRef) {
  std::lock_guard<std::mutex> g(mutex_);
  boxes_.push_back({text, caption, type});
  // The box is recorded before its answer is chosen, so Boxes lists it even when the queue has run
  // dry. Queued answers come back exactly as queued.
  if (boxAnswers_.empty()) return DefaultAnswer(type);
  int a = boxAnswers_.front();
  boxAnswers_.pop_front();
  return a;
}

void ScriptedUiServices::ShowBalloon(const BalloonRequest& request) {
  std::lock_guard<std::mutex> g(mutex_);
  balloons_.push_back(request);
}

PromptResult ScriptedUiServices::Prompt(const PromptRequest& request) {
  std::lock_guard<std::mutex> g(mutex_);
  prompts_.push_back(request);
  if (promptAnswers_.empty()) {
    // The default is the request's default button when nonzero, else the first listed button, else
    // IDOK; the check box keeps its requested state.
    int first = request.buttons.empty() ? IDOK : request.buttons.front().first;
    return {request.defaultButton ? request.defaultButton : first, request.checkBoxState};
  }
  PromptResult a = promptAnswers_.front();
  promptAnswers_.pop_front();
  return a;
}

FolderResult ScriptedUiServices::ChooseFolder(const FolderRequest& request) {
  std::lock_guard<std::mutex> g(mutex_);
  folders_.push_back(request);
  // With no queued answer, a value-initialised FolderResult comes back.
  if (folderAnswers_.empty()) return {};
  FolderResult a = folderAnswers_.front();
  folderAnswers_.pop_front();
  return a;
}

int ScriptedUiServices::RunDialog(int dialogId, WindowRef, int argument) {
  std::lock_guard<std::mutex> g(mutex_);
  dialogs_.emplace_back(dialogId, argument);
  // Dialog answers are matched by id: the first answer queued for this id is used and removed,
  // answers for other ids stay queued, and an id with none gives IDCANCEL.
  for (auto it = dialogAnswers_.begin(); it != dialogAnswers_.end(); ++it) {
    if (it->first == dialogId) {
      int a = it->second;
      dialogAnswers_.erase(it);
      return a;
    }
  }
  return IDCANCEL;
}

bool ScriptedUiServices::PumpMessages(bool) {
  std::lock_guard<std::mutex> g(mutex_);
  // Each pump is counted, and the result is false once SetQuitting(true) has been called.
  ++pumps_;
  return !quitting_;
}

void ScriptedUiServices::QueueMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> g(mutex_);
  boxAnswers_.push_back(answer);
}
void ScriptedUiServices::QueuePromptAnswer(PromptResult answer) {
  std::lock_guard<std::mutex> g(mutex_);
  promptAnswers_.push_back(answer);
}
void ScriptedUiServices::QueueFolderAnswer(FolderResult answer) {
  std::lock_guard<std::mutex> g(mutex_);
  folderAnswers_.push_back(std::move(answer));
}
void ScriptedUiServices::QueueDialogAnswer(int dialogId, int answer) {
  std::lock_guard<std::mutex> g(mutex_);
  // Answers for one id are used in the order they were queued.
  dialogAnswers_.emplace_back(dialogId, answer);
}
void ScriptedUiServices::SetQuitting(bool quitting) {
  std::lock_guard<std::mutex> g(mutex_);
  quitting_ = quitting;
}

std::vector<ScriptedUiServices::ShownBox> ScriptedUiServices::Boxes() const {
  std::lock_guard<std::mutex> g(mutex_);
  return boxes_;
}
std::vector<BalloonRequest> ScriptedUiServices::Balloons() const {
  std::lock_guard<std::mutex> g(mutex_);
  return balloons_;
}
std::vector<PromptRequest> ScriptedUiServices::Prompts() const {
  std::lock_guard<std::mutex> g(mutex_);
  return prompts_;
}
std::vector<FolderRequest> ScriptedUiServices::FolderRequests() const {
  std::lock_guard<std::mutex> g(mutex_);
  return folders_;
}
std::vector<std::pair<int, int>> ScriptedUiServices::DialogsRun() const {
  std::lock_guard<std::mutex> g(mutex_);
  return dialogs_;
}
int ScriptedUiServices::PumpCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return pumps_;
}
void ScriptedUiServices::Clear() {
  std::lock_guard<std::mutex> g(mutex_);
  boxes_.clear();
  balloons_.clear();
  prompts_.clear();
  folders_.clear();
  dialogs_.clear();
  boxAnswers_.clear();
  promptAnswers_.clear();
  folderAnswers_.clear();
  dialogAnswers_.clear();
  // Clear also drops the quitting flag and the pump count, so each test starts like a new object.
  quitting_ = false;
  pumps_ = 0;
}
