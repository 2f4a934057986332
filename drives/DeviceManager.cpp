#include "drives/DeviceManager.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "drives/DiscToc.h"
#include "drives/DriveLayer.h"
#include "platform/registry/Registry.h"
#include "shell/UiPump.h"
#include "shell/ProcessObject.h"
#include "shell/SettingsStore.h"

namespace {
// The drive layer asks for the manager while the manager's Init runs: the holder's read of a made
// object takes no lock, so the two never wait for each other.
using DeviceManagerObject = ProcessObject<CDeviceManager>;

constexpr int kNoProfileFlags = 0x8000;
constexpr uint32_t kRescanWaitMs = 30000;
constexpr uint32_t kTocWaitMs = 120000;
// An enumeration probes every drive, each command with its own deadline; a second one waits this
// long for it before it gives up.
constexpr uint32_t kEnumerateWaitMs = 120000;
}  // namespace

CDeviceManager::CDeviceManager() : settings_(GetSettings()) {}

CDeviceManager::~CDeviceManager() { CloseDriveHandles(); }

void CDeviceManager::Init(void* ownerWindow) {
  // An abort left from an earlier operation (a stopped drive song, a Cancel) must not end the
  // next lookup or drive wait at once.
  if (!abort_) abort_ = std::make_unique<platform::Event>(platform::Event::Reset::Manual, false);
  abort_->ResetEvent();
  Enumerate(ownerWindow);
}

void CDeviceManager::Enumerate(void* ownerWindow) {
  if (ownerWindow) SetDriveOwnerWindow(ownerWindow);
  std::unique_lock<platform::TimedMutex> one(enumerateLock_, std::chrono::milliseconds(kEnumerateWaitMs));
  if (!one.owns_lock()) return;
  if (!initialised_) {
    initialised_ = true;
    // The drives are probed and opened without the list's lock: the window and other threads
    // read the drives of the last enumeration meanwhile.
    EnumerateDrives();
    std::vector<int> opened;
    const int n = ::GetDriveCount();
    if (n < 1) {
      settings_->SetReadDriveName("");
      settings_->SetWriteDriveName("");
    } else {
      for (int i = 0; i < n; ++i) {
        std::vector<char> name(2048, 0);
        const bool drive = GetDriveConfig(name.data(), static_cast<int>(name.size()), i);
        int state = 0;
        if (name[0] && !settings_->GetKnownDriveState(name.data(), state)) settings_->SetDrivesNeedTesting(1);
        if (drive) {
          ClearTableProfileFlagsLoaded(i);
          opened.push_back(i);
        }
      }
    }
    {
      std::lock_guard<std::mutex> g(drivesLock_);
      opened_ = opened;
      openedCount_ = static_cast<int>(opened_.size());
    }
    for (int table : opened) {
      const std::string name = GetTableRecord(table).displayName;
      const std::string reader = settings_->GetReadDriveName();
      if (reader == name || reader.empty()) SelectReadDrive(name);
      const std::string writer = settings_->GetWriteDriveName();
      if (writer == name || writer.empty()) SelectWriteDrive(name);
    }
    for (int k = 1; !opened.empty(); ++k) {
      char entry[32];
      std::snprintf(entry, sizeof entry, "DeviceSettings%02d", k);
      const std::string value = platform::reg::GetProfileString("Default", entry, "");
      if (value.empty()) break;
      const std::string name = value.substr(0, value.find('#'));
      DriveRecord r;
      if (FindDriveByName(name.c_str(), &r) < 0) continue;
      const int flags = platform::reg::GetProfileInt("Drives", name, kNoProfileFlags);
      if (flags >= kNoProfileFlags || flags < 0) continue;
      SetTableProfileFlags(r.index, flags & 1, (flags >> 1) & 1, true);
    }
  }
  CloseDriveHandles();
}

bool CDeviceManager::Reset(uint32_t waitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  std::unique_lock<platform::TimedMutex> one(enumerateLock_, std::defer_lock);
  if (!one.try_lock_until(until)) return false;
  std::unique_lock<std::mutex> u(useLock_);
  if (!useDone_.wait_until(u, until, [this] { return uses_ == 0; })) return false;
  CloseDriveHandles();
  ResetDriveCount();
  {
    std::lock_guard<std::mutex> g(drivesLock_);
    opened_.clear();
    openedCount_ = 0;
  }
  initialised_ = false;
  return true;
}

std::vector<int> CDeviceManager::Opened() const {
  std::lock_guard<std::mutex> g(drivesLock_);
  return opened_;
}

int CDeviceManager::GetDriveCount() const { return openedCount_.load(); }

int CDeviceManager::GetDrive(int index, DriveRecord* out) const {
  const std::vector<int> opened = Opened();
  if (index < 0 || index >= static_cast<int>(opened.size())) return -1;
  DriveRecord r = GetTableRecord(opened[static_cast<size_t>(index)]);
  if (out) *out = r;
  return r.index;
}

int CDeviceManager::FindDriveByName(const char* displayName, DriveRecord* out) const {
  if (!displayName) return -1;
  for (int table : Opened()) {
    DriveRecord r = GetTableRecord(table);
    if (std::strcmp(r.displayName, displayName) == 0) {
      if (out) *out = r;
      return r.index;
    }
  }
  return -1;
}

int CDeviceManager::GetReadDrive(DriveRecord* out) const {
  const std::string name = settings_->GetReadDriveName();
  return FindDriveByName(name.c_str(), out);
}

bool CDeviceManager::SelectReadDrive(const std::string& name) {
  const int n = ::GetDriveCount();
  for (int i = 0; i < n; ++i)
    if (name == GetTableRecord(i).displayName) {
      settings_->SetReadDriveName(name);
      return true;
    }
  return false;
}

bool CDeviceManager::SelectWriteDrive(const std::string& name) {
  const int n = ::GetDriveCount();
  for (int i = 0; i < n; ++i)
    if (name == GetTableRecord(i).displayName) {
      settings_->SetWriteDriveName(name);
      return true;
    }
  return false;
}

void CDeviceManager::SaveDriveSettings() {
  int k = 1;
  for (int table : Opened()) {
    char entry[32], value[160];
    std::snprintf(entry, sizeof entry, "DeviceSettings%02d", k++);
    std::snprintf(value, sizeof value, "%s#%02d", GetTableRecord(table).displayName, 0);
    // A settings write that fails is told once by the settings-file notice.
    (void)platform::reg::WriteProfileString("Default", entry, value);
  }
}

int CDeviceManager::LoadToc(int driveIndex, bool lookup, bool flag) {
  if (driveIndex < 0) return 0;
  // One TOC read at a time: a second caller gets no result rather than a second thread.
  bool expected = false;
  if (!tocRunning_.compare_exchange_strong(expected, true)) return 0;
  requestedDrive_ = driveIndex;
  lookup_ = lookup;
  tocFlag_ = flag;
  // The UI thread keeps handling messages meanwhile; other threads just wait. A read that takes
  // longer than any drive or lookup should is ended through the abort event, which the drive
  // waits and the online lookup watch; its result is then that of an aborted read. The read holds
  // the drive, so a program that quits still waits for it.
  uipump::Wait wait{std::chrono::milliseconds(kTocWaitMs)};
  wait.idle = true;
  wait.endOnQuit = false;
  const uipump::End end = uipump::RunWhilePumping([this](const std::atomic<bool>&) { TocThread(); }, wait, [this] {
    if (abort_) abort_->Set();
  });
  if (end == uipump::End::NotStarted) {
    tocOk_ = false;
    trackCount_ = 0;
    tocRunning_ = false;
    return 0;
  }
  const int count = trackCount_.load();
  tocRunning_ = false;
  return count;
}

void CDeviceManager::TocThread() {
  TocRead read;
  bool ok = false;
  {
    DriveUse use(*this);
    DriveRecord r;
    const int index = GetReadDrive(&r);
    if (index >= 0) {
      CloseDriveHandles();
      OpenDrive(index);
      ok = ReadTocFromDrive(index, lookup_, &read);
    }
  }
  // The lookup can take as long as the network does: it holds no drive, so a rescan, a rip or
  // another drive's read goes on meanwhile.
  FinishTocRead(read);
  tocOk_ = ok;
  trackCount_ = ok ? ::GetTrackCount() : 0;
}

int CDeviceManager::GetTrackSeconds(int track) const {
  if (!tocOk_ || track < 0 || track >= trackCount_.load()) return 0;
  int start = 0, length = 0;
  GetTocExtent(track, &start, &length);
  return length / 75;
}

bool CDeviceManager::IsSameDisc() {
  bool same = false;
  {
    DriveUse use(*this);
    DriveRecord r;
    const int index = GetReadDrive(&r);
    if (index >= 0) {
      // A read of the same disc keeps what the lookup found for it.
      DiscTexts texts = GetDiscTexts();
      same = ::IsSameDisc(index);
      if (same) SetDiscTexts(texts);
    }
  }
  if (same) return true;
  // This rescan runs inside an import: a Cancel pressed meanwhile still counts.
  if (Reset(kRescanWaitMs)) Enumerate(nullptr);
  return false;
}

bool CDeviceManager::WaitDriveReady(int* driveIndex) {
  if (!driveIndex) return false;
  DriveUse use(*this);
  return WaitForDisc(*driveIndex, abort_.get(), 30000);
}

bool CDeviceManager::RipTrack(const char* path, int track, bool cdg, RawReadReport* report) {
  RawReadReport local;
  RawReadReport& rep = report ? *report : local;
  rep = RawReadReport{};
  if (!path || !path[0] || track < 0 || track >= trackCount_.load()) return false;
  DriveUse use(*this);
  // The speed and the sectors go to one drive, whatever other threads open meanwhile.
  DrivePin pin;
  ProgressCallback progress = ripProgress_.load();
  SetCdSpeed(0xFFFF, 0xFFFF);
  int sectors = 0;
  std::vector<char> name(path, path + std::strlen(path) + 1);
  const bool read = ReadRawTrack(track, name.data(), cdg, &sectors, progress, abort_.get(), nullptr, &rep);
  // Success means the whole track: a read that gave up near the end has lost sectors, and its
  // file is no rip of the track.
  if (read && rep.sectorsLost > 0) std::remove(path);
  return read && rep.sectorsLost == 0;
}

bool CDeviceManager::RipTrackTo(RawSectorSink& sink, int track, bool cdg, RawReadReport* report) {
  RawReadReport local;
  RawReadReport& rep = report ? *report : local;
  rep = RawReadReport{};
  if (track < 0 || track >= trackCount_.load()) return false;
  DriveUse use(*this);
  SetCdSpeed(0xFFFF, 0xFFFF);
  const bool read = ReadRawTrackToSink(track, sink, cdg, ripProgress_.load(), abort_.get(), &rep);
  return read && rep.sectorsLost == 0;
}

CDeviceManager::DriveUse::DriveUse(CDeviceManager& m) : m_(m) { m_.BeginUse(); }
CDeviceManager::DriveUse::~DriveUse() { m_.EndUse(); }

void CDeviceManager::BeginUse() {
  std::lock_guard<std::mutex> g(useLock_);
  ++uses_;
}

void CDeviceManager::EndUse() {
  {
    std::lock_guard<std::mutex> g(useLock_);
    --uses_;
  }
  useDone_.notify_all();
}

bool CDeviceManager::DrivesInUse() const {
  std::lock_guard<std::mutex> g(useLock_);
  return uses_ > 0;
}

CDeviceManager* GetDeviceManager(void* ownerWindow) {
  return DeviceManagerObject::Instance().Get([ownerWindow] {
    auto manager = std::make_unique<CDeviceManager>();
    manager->Init(ownerWindow);
    return manager;
  });
}

CDeviceManager* ExistingDeviceManager() { return DeviceManagerObject::Instance().Peek(); }

bool DeleteDeviceManager() { return DeviceManagerObject::Instance().Delete(); }
