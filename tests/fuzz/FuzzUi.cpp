/*
 * A UiServices that never shows anything: yes/no boxes answer no, other boxes OK, dialogs cancel,
 * and prompts and folder choices return empty results.
 */
#include "tests/fuzz/FuzzUi.h"

namespace fuzz {

namespace {

class SilentUi : public UiServices {
 public:
  int MessageBox(const std::string&, const std::string&, unsigned type, WindowRef) override {
    // The low four bits of type select the button set.
    return (type & 0x0F) == MB_YESNO ? IDNO : IDOK;
  }
  void ShowBalloon(const BalloonRequest&) override {}
  PromptResult Prompt(const PromptRequest&) override { return {}; }
  FolderResult ChooseFolder(const FolderRequest&) override { return {}; }
  int RunDialog(int, WindowRef, int) override { return IDCANCEL; }
  bool PumpMessages(bool) override { return true; }
  WindowRef MainWindow() override { return nullptr; }
};

}  // namespace

void InstallSilentUi() {
  static SilentUi ui;
  SetUiServices(&ui);
}

}  // namespace fuzz
