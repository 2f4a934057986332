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
  platform::Event* abort = drives->GetAbortEvent();
  for (;;) {
    abort->ResetEvent();
    std::unique_ptr<DiscProgressView> view = progress_.Create(abort);
    relay_.Post("Preparing the duplication...", 0);
    const int source = reuse ? 0 : reader.index + 1;
    RunDiscWorker([&] { DuplicateWorker(source, writer.index + 1, test); }, relay_, view.get(), abort);
    view.reset();
    ++copies_;
    if (result_ != "OK") {
      if (sound_) sound_(0);
      ShowHintBalloon("Disc Duplication Incomplete",
                      "The disc duplication is incomplete due to the following cause:\n\n" + CapitalisedResult(result_),
                      test ? testAnchor_ : startAnchor_);
      break;
    }
    if (sound_) sound_(2);
    char question[256];
    std::snprintf(question, sizeof question, "%sDuplication complete. Would you like to make\n%s copy of this same disc?",
                  test ? "Test " : "", test ? "an actual" : "another");
    if (GetUiServices().MessageBox(question, "Duplicate Disc", MB_YESNO | MB_ICONQUESTION, startAnchor_) != IDYES) break;
    test = false;
    if (sameDrive) reuse = true;
  }
  g_current = nullptr;
  running_ = false;
  return true;
}
