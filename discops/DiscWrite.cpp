#include "discops/DiscWrite.h"

#include <atomic>

#include "discops/WriteList.h"
#include "discops/ZavDiscCalls.h"
#include "drives/DeviceManager.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"

namespace {
std::atomic<CDiscWrite*> g_current{nullptr};
}

CDiscWrite::CDiscWrite(CWriteList& list, DiscProgressFactory& progress, std::function<void(int)> systemSound)
    : list_(list), progress_(progress), sound_(std::move(systemSound)) {}

CDiscWrite::~CDiscWrite() {
  CDiscWrite* self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

void CDiscWrite::OnProgress(const char* text, int percent, int) {
  if (CDiscWrite* w = g_current.load()) w->relay_.Post(text ? text : "", percent);
}

bool CDiscWrite::PrepareDiscFiles(DiscProgressView* view, bool karaoke) {
  DiscFilesRequest request;
  for (const WriteListRow& r : list_.Rows()) request.songs.push_back(r.path);
  request.karaoke = karaoke;
  request.preGap = list_.PreGap();
  request.tempFolder = GetSettings()->GetTempFolder();
  platform::Event* abort = GetDeviceManager()->GetAbortEvent();
  RunDiscWorker([&] {
    prepared_ = ::PrepareDiscFiles(request, abort, [this](int p) { relay_.PostPercent(p); });
  }, relay_, view, abort);
  if (prepared_.ok) return true;
  if (!prepared_.cancelled)
    GetUiServices().MessageBox(prepared_.error, "Write Disc", MB_OK | MB_ICONEXCLAMATION, list_.AnchorOf(CWriteList::kWriteButton));
  return false;
}

void CDiscWrite::WriteDiscWorker(int device, bool test) {
  CDeviceManager::DriveUse use(*GetDeviceManager());
  ++writeCalls_;
  result_ = zavdisc::WriteDisc(device, &CDiscWrite::OnProgress, prepared_.cueSheet, test,
                               GetDeviceManager()->GetAbortEvent());
  resultOk_ = result_ == "OK";
}

void CDiscWrite::WriteDisc(bool test, int discType) {
  if (running_) return;
  result_.clear();
  resultOk_ = false;
  if (discType < 0) {
    list_.Balloon(CWriteList::kMediaCombo, "Select Disc Type",
                  "Before you can write tracks to a CD,\nyou must select the disc type.\n");
    return;
  }
  CDeviceManager* drives = GetDeviceManager();
  DriveRecord writer;
  const std::string name = GetSettings()->GetWriteDriveName();
  // Device 0 is the engine's image device: a missing drive must never end up there.
  if (drives->FindDriveByName(name.c_str(), &writer) < 0) {
    GetUiServices().MessageBox("The writing drive \"" + name + "\" cannot be found.\n"
                               "Please choose a writing drive in Tools > Default Drives.",
                               "Write Disc", MB_OK | MB_ICONEXCLAMATION, list_.AnchorOf(CWriteList::kWriteButton));
    return;
  }
  running_ = true;
  g_current = this;
  platform::Event* abort = drives->GetAbortEvent();
  // Reset once, before Cancel can be pressed: a Cancel pressed at once still counts.
  abort->ResetEvent();
  std::unique_ptr<DiscProgressView> view = progress_.Create(abort);
  relay_.Post("Preparing files...", 0);
  if (PrepareDiscFiles(view.get(), discType == 0)) {
    for (;;) {
      relay_.Post("Preparing disc...", 0);
      RunDiscWorker([&] { WriteDiscWorker(writer.index + 1, test); }, relay_, view.get(), abort);
      if (view) view->SetVisible(false);
      list_.SetWritten(false);
      if (!resultOk_) {
        list_.Balloon(test ? CWriteList::kTestButton : CWriteList::kWriteButton, "Write Disc Incomplete",
                      "The disc write is incomplete due to the following cause:\n\n" + CapitalisedResult(result_));
        break;
      }
      if (!test) {
        list_.SetWritten(true);
        list_.Balloon(CWriteList::kWriteButton, "Write Disc Complete",
                      "The tracks have been successfully written to disc.\nYou may create another disc with these same tracks,\n"
                      "or delete the current tracks and add more to write\nanother disc.",
                      IDI_INFORMATION);
        if (sound_) sound_(2);
        break;
      }
      if (GetUiServices().MessageBox("The test write is complete.  Would you like\nto burn a copy of this disc now?",
                                     "Write Disc", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST,
                                     list_.AnchorOf(CWriteList::kWriteButton)) != IDYES)
        break;
      test = false;
      abort->ResetEvent();
    }
  }
  view.reset();
  g_current = nullptr;
  running_ = false;
}
