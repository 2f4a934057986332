/*
 * Runs one disc write as a job driven from the UI thread. Job's constructor starts a worker that
 * prepares the disc files into prepared_. Step waits on that worker, then starts a second worker
 * that calls the library's write with the prepared cue sheet, which leaves result_ and resultOk_.
 * Workers and the library's progress callback reach the window only through relay_: they Post, and
 * the UI thread Applies in Show and in the pace's eachStep. g_current names the running write from
 * just before the job until just after it, so the static OnProgress can find it.
 */
#include "discops/DiscWrite.h"

#include <atomic>

#include "discops/WriteList.h"
#include "discops/ZavDiscCalls.h"
#include "drives/DeviceManager.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"

namespace {
// Set by WriteDisc for the length of one write and read on the library's thread in OnProgress,
// hence atomic.
std::atomic<CDiscWrite*> g_current{nullptr};
}

CDiscWrite::CDiscWrite(CWriteList& list, DiscProgressFactory& progress, std::function<void(int)> systemSound)
    : list_(list), progress_(progress), sound_(std::move(systemSound)) {}

CDiscWrite::~CDiscWrite() {
  CDiscWrite* self = this;
  // Clears the pointer only if it still names this object, so destroying another CDiscWrite leaves
  // a running write's pointer in place.
  g_current.compare_exchange_strong(self, nullptr);
}

void CDiscWrite::OnProgress(const char* text, int percent, int) {
  // A null text posts as empty, and a report that arrives with no write running is dropped; the
  // third argument is ignored.
  if (CDiscWrite* w = g_current.load()) w->relay_.Post(text ? text : "", percent);
}

DiscFilesRequest CDiscWrite::FilesRequest(bool karaoke) const {
  DiscFilesRequest request;
  // Songs go in list order, so songs[i] is list row i.
  for (const WriteListRow& r : list_.Rows()) request.songs.push_back(r.path);
  request.karaoke = karaoke;
  request.preGap = list_.PreGap();
  request.tempFolder = GetSettings()->GetTempFolder();
  return request;
}

// One write: the disc files, then the library's write, again after a test when the user asks.
class CDiscWrite::Job : public DiscJobSteps {
 public:
  Job(CDiscWrite& owner, DiscProgressView* view, platform::Event* abort, int device, bool test, bool karaoke)
      : w_(owner), view_(view), abort_(abort), device_(device), test_(test) {
    w_.relay_.Post("Preparing files...", 0);
    Show();
    const DiscFilesRequest request = w_.FilesRequest(karaoke);
    // The worker gets its own copy of the request, captured by value, so it never reads the list
    // while it runs.
    worker_.Start([this, request] {
      w_.prepared_ = ::PrepareDiscFiles(request, abort_, [this](int p) { w_.relay_.PostPercent(p); });
    });
  }

  bool Step(std::chrono::milliseconds budget) override {
    // A worker's first wait follows its start in the same step, before the windows are pumped.
    for (;; StartWrite()) {
      // If the worker has not ended within budget, the step returns false so the pump loop runs,
      // and the state is unchanged; Ended rethrows an exception the worker threw.
      if (!worker_.Ended(budget)) return false;
      Show();
      if (state_ == State::Preparing) {
        if (!w_.prepared_.ok) {
          // A cancelled prepare ends the job with no message.
          if (!w_.prepared_.cancelled)
            GetUiServices().MessageBox(w_.prepared_.error, "Write Disc", MB_OK | MB_ICONEXCLAMATION,
                                       w_.list_.AnchorOf(CWriteList::kWriteButton));
          return true;
        }
        continue;
      }
      // Only the Writing state gets past this point.
      if (view_) view_->SetVisible(false);
      CWriteList& list = w_.list_;
      // Cleared first, so a failed write or a test write never leaves the list marked as written.
      list.SetWritten(false);
      if (!w_.resultOk_) {
        list.Balloon(test_ ? CWriteList::kTestButton : CWriteList::kWriteButton, "Write Disc Incomplete",
                     "The disc write is incomplete due to the following cause:\n\n" + CapitalisedResult(w_.result_));
        return true;
      }
      if (!test_) {
        list.SetWritten(true);
        list.Balloon(CWriteList::kWriteButton, "Write Disc Complete",
                     "The tracks have been successfully written to disc.\nYou may create another disc with these same tracks,\n"
                     "or delete the current tracks and add more to write\nanother disc.",
                     IDI_INFORMATION);
        if (w_.sound_) w_.sound_(2);
        return true;
      }
      // Any answer but Yes ends the job with the test result standing.
      if (GetUiServices().MessageBox("The test write is complete.  Would you like\nto burn a copy of this disc now?",
                                     "Write Disc", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST,
                                     list.AnchorOf(CWriteList::kWriteButton)) != IDYES)
        return true;
      test_ = false;
      // Cleared so the Cancel of the test write does not stop the real one; StartWrite sets it
      // again if the program is quitting.
      abort_->ResetEvent();
    }
  }

  void Quit() override {
    quitting_ = true;
    // The worker still has to end, so Step must go on being called until it returns true.
    abort_->Set();
  }

 private:
  enum class State { Preparing, Writing };

  void StartWrite() {
    state_ = State::Writing;
    // A program that is quitting burns no further disc.
    if (quitting_) abort_->Set();
    w_.relay_.Post("Preparing disc...", 0);
    Show();
    worker_.Start([this] { w_.WriteDiscWorker(device_, test_); });
  }
  void Show() {
    if (view_) w_.relay_.Apply(*view_);
  }

  CDiscWrite& w_;
  DiscProgressView* view_;
  platform::Event* abort_;
  const int device_;
  bool test_;
  State state_ = State::Preparing;
  bool quitting_ = false;
  DiscWorker worker_;
};

void CDiscWrite::WriteDiscWorker(int device, bool test) {
  // Holds a DriveUse on the device manager for the whole library call; resultOk_ is true only when
  // the text is exactly "OK".
  CDeviceManager::DriveUse use(*GetDeviceManager());
  ++writeCalls_;
  result_ = zavdisc::WriteDisc(device, &CDiscWrite::OnProgress, prepared_.cueSheet, test,
                               GetDeviceManager()->GetAbortEvent());
  resultOk_ = result_ == "OK";
}

void CDiscWrite::WriteDisc(bool test, int discType) {
  // A second call while a write runs does nothing. The result is cleared before the checks, so a
  // refused write reports an empty result, not the previous one.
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
  {
    // The library's device numbers are the manager's drive indexes plus one: drive index 0 is
    // device 1. The block ends the Job, and with it its DiscWorker, before the view is destroyed
    // and g_current is cleared.
    Job job(*this, view.get(), abort, writer.index + 1, test, discType == 0);
    DiscJobPace pace;
    // Captures view by reference, which holds because the job is driven entirely inside this
    // block.
    pace.eachStep = [this, &view] {
      if (view) relay_.Apply(*view);
    };
    DriveDiscJob(job, pace);
  }
  view.reset();
  g_current = nullptr;
  running_ = false;
}
