#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "shell/UiServices.h"

// UiServices for tests and for programs without windows: records every request and answers from
// queues the test fills, else with a default answer.
class ScriptedUiServices : public UiServices {
 public:
  struct ShownBox {
    std::string text;
    std::string caption;
    unsigned type = 0;
  };

  int MessageBox(const std::string& text, const std::string& caption, unsigned type,
                 WindowRef parent) override;
  void ShowBalloon(const BalloonRequest& request) override;
  PromptResult Prompt(const PromptRequest& request) override;
  FolderResult ChooseFolder(const FolderRequest& request) override;
  int RunDialog(int dialogId, WindowRef parent, int argument) override;
  bool PumpMessages(bool idle) override;
  WindowRef MainWindow() override { return nullptr; }

  // Answers, taken in order; when a queue is empty the default answer is used.
  void QueueMessageBoxAnswer(int answer);
  void QueuePromptAnswer(PromptResult answer);
  void QueueFolderAnswer(FolderResult answer);
  void QueueDialogAnswer(int dialogId, int answer);
  void SetQuitting(bool quitting);

  std::vector<ShownBox> Boxes() const;
  std::vector<BalloonRequest> Balloons() const;
  std::vector<PromptRequest> Prompts() const;
  std::vector<FolderRequest> FolderRequests() const;
  std::vector<std::pair<int, int>> DialogsRun() const;  // (id, argument)
  int PumpCount() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<ShownBox> boxes_;
  std::vector<BalloonRequest> balloons_;
  std::vector<PromptRequest> prompts_;
  std::vector<FolderRequest> folders_;
  std::vector<std::pair<int, int>> dialogs_;
  std::deque<int> boxAnswers_;
  std::deque<PromptResult> promptAnswers_;
  std::deque<FolderResult> folderAnswers_;
  std::deque<std::pair<int, int>> dialogAnswers_;
  bool quitting_ = false;
  int pumps_ = 0;
};
