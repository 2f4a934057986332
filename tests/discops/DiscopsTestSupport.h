#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "discops/DiscJob.h"
#include "shell/ScriptedUiServices.h"

namespace discopstest {

// The scripted UI services of every case, with a hook that runs as a message box is shown.
class Ui : public ScriptedUiServices {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned type, WindowRef parent) override;
  bool PumpMessages(bool idle) override;
  std::function<void(const std::string& text, const std::string& caption)> onBox;
  std::function<void()> onPump;
  // Texts of the message boxes shown, in order.
  std::vector<std::string> BoxTexts() const;
  std::vector<std::string> BalloonTitles() const;
};
Ui& TheUi();

// A progress window that records what it was told; pressCancelAtOnce sets the cancel event as
// soon as the window exists, as a user quick on Cancel does.
class RecordingProgress : public DiscProgressFactory {
 public:
  std::unique_ptr<DiscProgressView> Create(platform::Event* cancel) override;
  bool pressCancelAtOnce = false;
  std::vector<std::string> texts;
  std::vector<int> percents;
  int created = 0;
};

// The case's folder + name.
std::string Case(const std::string& name);
// Settings with the case's data and temp folders and the write list in "project.prj".
void UseCaseFolders();
// A KMA-family file of the given duration text, kind and body.
std::string MakeKmaSong(const std::string& path, const std::string& duration, int kind = 0,
                        const std::vector<uint8_t>& body = {}, const std::string& title = "Title",
                        const std::string& artist = "Artist");
std::vector<uint8_t> Slurp(const std::string& path);

// Two emulated drives with blank discs ("drive1", "drive2"), the engine's image in the case's
// folder, and the case's data and temp folders (the drive tests' reset empties the settings
// too). Gives the drive folders.
std::vector<std::string> UseTwoBlankDrives();

}  // namespace discopstest
