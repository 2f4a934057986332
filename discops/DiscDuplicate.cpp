#include "discops/DiscDuplicate.h"

#include <cstdio>

#include "shell/HintBalloon.h"
#include "discops/ZavDiscCalls.h"
#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "platform/audio/PcmFormat.h"
#include "platform/fs/Fs.h"
#include "platform/sync/Priority.h"
#include "shell/SettingsStore.h"

namespace {
std::atomic<CDiscDuplicate*> g_current{nullptr};
// Room left over beside the image for the engine's own files.
constexpr uint64_t kImageSlackBytes = 16 * 1024 * 1024;
}  // namespace

CDiscDuplicate::CDiscDuplicate(DiscProgressFactory& progress, std::function<void(int)> systemSound)
    : progress_(progress), sound_(std::move(systemSound)) {}

CDiscDuplicate::~CDiscDuplicate() {
  CDiscDuplicate* self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

void CDiscDuplicate::SetAnchor(int id, WindowRef window) {
  (id == kTestButton ? testAnchor_ : startAnchor_) = window;
}

std::string CDiscDuplicate::WorkFolder() const {
  std::string folder = platform::fs::WithTrailingSlash(GetSettings()->GetDupeDiscFolder());
  // A folder that cannot be made fails the image written into it, which says so.
  if (!platform::fs::FolderExists(folder)) (void)platform::fs::CreateFolders(folder);
  return folder;
}

void CDiscDuplicate::OnProgress(const char* text, int percent, int) {
  CDiscDuplicate* d = g_current.load();
  if (!d) return;
  if (text && *text)
    d->relay_.Post(text, percent);
  else
    d->relay_.Post("", 0, true);
}

bool CDiscDuplicate::EnoughSpaceForImage(int readIndex) {
  CDeviceManager* drives = GetDeviceManager();
  // Without a readable disc the library asks for one; its size is then not known here.
  if (drives->LoadToc(readIndex, false, false) <= 0) return true;
  const DiscToc toc = GetDiscTocCopy();
  if (toc.entries <= 0) return true;
  const uint64_t sectors = static_cast<uint64_t>(std::max(0, toc.block.start[toc.entries])) + 150;
  const uint64_t needed = sectors * pcm::kRawSectorBytes + kImageSlackBytes;
  const auto free = platform::fs::FreeDiskBytes(WorkFolder());
  if (!free || *free >= needed) return true;
  char text[512];
  std::snprintf(text, sizeof text,
                "There is not enough free space in the working folder for the disc image:\n\n%s\n\n"
                "The image needs %llu MB and %llu MB are free. Please free some space or\n"
                "select another working folder.",
                WorkFolder().c_str(), static_cast<unsigned long long>(needed >> 20),
                static_cast<unsigned long long>(*free >> 20));
  GetUiServices().MessageBox(text, "Duplicate Disc", MB_OK | MB_ICONEXCLAMATION, startAnchor_);
  return false;
}

void CDiscDuplicate::DuplicateWorker(int source, int destination, bool test) {
  CDeviceManager::DriveUse use(*GetDeviceManager());
  // The worker starts at the lowest priority and copies at the highest. A user who may not raise
  // a thread's priority would have it copy below normal, and a writer without under-run
  // protection fed late spoils the disc: for that user it starts at normal.
  const int start = platform::CanRaiseThreadPriority() ? platform::THREAD_PRIORITY_LOWEST
                                                       : platform::THREAD_PRIORITY_NORMAL;
  platform::SetThreadPriority(start);
  platform::SetThreadPriority(platform::THREAD_PRIORITY_HIGHEST);
  // The abort event was reset before Cancel was shown; resetting it here would lose a Cancel
  // pressed while the worker started.
  result_ = zavdisc::DupeDisc(source, destination, &CDiscDuplicate::OnProgress, ImagePath(), test,
                              GetDeviceManager()->GetAbortEvent());
  platform::SetThreadPriority(start);
}

// The copies: each on the worker with its own progress window, then the result and the offer of
// another copy.
class CDiscDuplicate::Job : public DiscJobSteps {
 public:
  Job(CDiscDuplicate& owner, platform::Event* abort, int reader, int writer, bool reuse, bool sameDrive, bool test)
      : d_(owner), abort_(abort), reader_(reader), writer_(writer), reuse_(reuse), sameDrive_(sameDrive), test_(test) {
    StartCopy();
  }

  bool Step(std::chrono::milliseconds budget) override {
    // A copy's first wait follows its start in the same step, before the windows are pumped.
    for (;; StartCopy()) {
      if (!worker_.Ended(budget)) return false;
      if (view_) d_.relay_.Apply(*view_);
      view_.reset();
      ++d_.copies_;
      if (d_.result_ != "OK") {
        if (d_.sound_) d_.sound_(0);
        ShowHintBalloon("Disc Duplication Incomplete",
                        "The disc duplication is incomplete due to the following cause:\n\n" + CapitalisedResult(d_.result_),
                        test_ ? d_.testAnchor_ : d_.startAnchor_);
        return true;
      }
      if (d_.sound_) d_.sound_(2);
      char question[256];
      std::snprintf(question, sizeof question, "%sDuplication complete. Would you like to make\n%s copy of this same disc?",
                    test_ ? "Test " : "", test_ ? "an actual" : "another");
      if (GetUiServices().MessageBox(question, "Duplicate Disc", MB_YESNO | MB_ICONQUESTION, d_.startAnchor_) != IDYES)
        return true;
      test_ = false;
      if (sameDrive_) reuse_ = true;
    }
  }

  void Quit() override {
    quitting_ = true;
    abort_->Set();
  }

  void ShowProgress() {
    if (view_) d_.relay_.Apply(*view_);
  }

 private:
  void StartCopy() {
    abort_->ResetEvent();
    // A program that is quitting makes no further copy.
    if (quitting_) abort_->Set();
    view_ = d_.progress_.Create(abort_);
    d_.relay_.Post("Preparing the duplication...", 0);
    ShowProgress();
    const int source = reuse_ ? 0 : reader_ + 1;
    worker_.Start([this, source] { d_.DuplicateWorker(source, writer_ + 1, test_); });
  }

  CDiscDuplicate& d_;
  platform::Event* abort_;
  const int reader_, writer_;
  bool reuse_;
  const bool sameDrive_;
  bool test_;
  bool quitting_ = false;
  std::unique_ptr<DiscProgressView> view_;
  DiscWorker worker_;
};

bool CDiscDuplicate::Duplicate(bool test) {
  if (running_) return false;
  bool reuse = false;
  const std::string image = ImagePath();
  CDeviceManager* drives = GetDeviceManager();
  CSettingsStore* settings = GetSettings();
  DriveRecord reader, writer;
  const std::string readName = settings->GetReadDriveName(), writeName = settings->GetWriteDriveName();
  const bool haveReader = drives->FindDriveByName(readName.c_str(), &reader) >= 0;
  // Device 0 is the engine's image device: a missing drive must never end up there.
  if (drives->FindDriveByName(writeName.c_str(), &writer) < 0) {
    GetUiServices().MessageBox("The writing drive \"" + writeName + "\" cannot be found.\n"
                               "Please choose a writing drive in Tools > Default Drives.",
                               "Duplicate Disc", MB_OK | MB_ICONEXCLAMATION, startAnchor_);
    return false;
  }
  if (platform::fs::FileExists(image)) {
    const int answer = GetUiServices().MessageBox(
        "There is an existing disc image file in the temp folder.\nWould you like to burn a disc using it? (Yes/No)\n"
        "Press 'Cancel' to abort at this time.",
        "Duplicate Disc", MB_YESNOCANCEL | MB_ICONQUESTION, startAnchor_);
    if (answer == IDCANCEL) return false;
    if (answer == IDYES)
      reuse = true;
    else
      std::remove(image.c_str());
  }
  if (!reuse && !haveReader) {
    GetUiServices().MessageBox("The reading drive \"" + readName + "\" cannot be found.\n"
                               "Please choose a reading drive in Tools > Default Drives.",
                               "Duplicate Disc", MB_OK | MB_ICONEXCLAMATION, startAnchor_);
    return false;
  }
  const bool sameDrive = haveReader && reader.index == writer.index;
  if (!reuse && sameDrive && !EnoughSpaceForImage(reader.index))
    return false;

  running_ = true;
  g_current = this;
  {
    Job job(*this, drives->GetAbortEvent(), reader.index, writer.index, reuse, sameDrive, test);
    DiscJobPace pace;
    pace.eachStep = [&job] { job.ShowProgress(); };
    DriveDiscJob(job, pace);
  }
  g_current = nullptr;
  running_ = false;
  return true;
}
