#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drives/DriveRecord.h"
#include "platform/sync/TimedMutex.h"
#include "drives/RawReader.h"
#include "platform/sync/Event.h"

class CSettingsStore;

// The program's front end of the drive layer: the drives that opened, the reading and writing
// drive, the abort event of every disc operation, the TOC thread and track rips.
class CDeviceManager {
 public:
  CDeviceManager();
  virtual ~CDeviceManager();
  CDeviceManager(const CDeviceManager&) = delete;
  CDeviceManager& operator=(const CDeviceManager&) = delete;

  void Init(void* ownerWindow);
  // Forgets the drives so that the next Init enumerates again. Waits up to waitMs while a TOC
  // read, rip, play or write uses a drive; false (nothing changed) when that time passes first.
  static constexpr uint32_t kResetWaitMs = 30000;
  bool Reset(uint32_t waitMs = kResetWaitMs);

  int GetDriveCount() const;  // drives that opened
  int GetDrive(int index, DriveRecord* out) const;
  int FindDriveByName(const char* displayName, DriveRecord* out) const;
  int GetReadDrive(DriveRecord* out) const;
  bool SelectReadDrive(const std::string& name);
  bool SelectWriteDrive(const std::string& name);
  void SaveDriveSettings();
  platform::Event* GetAbortEvent() { return abort_.get(); }

  // Reads the TOC of the reading drive on the TOC thread; the track count, 0 on failure, for a
  // negative index, or while another TOC read runs.
  int LoadToc(int driveIndex, bool lookup, bool flag);
  int GetTrackSeconds(int track) const;
  bool IsSameDisc();
  bool WaitDriveReady(int* driveIndex);
  // Rips a track of the reading drive to a file. True only when the whole track was read; the
  // report tells how many sectors were read and lost. A rip that began and did not read the
  // whole track removes its file.
  bool RipTrack(const char* path, int track, bool cdg, RawReadReport* report = nullptr);
  // The same rip with the sectors handed to the sink as they are read, in place of a file.
  bool RipTrackTo(RawSectorSink& sink, int track, bool cdg, RawReadReport* report = nullptr);
  // The progress function of rips (the importer's while one runs); null: none.
  void SetRipProgress(ProgressCallback progress) { ripProgress_ = progress; }
  int GetTocTrackCount() const { return trackCount_.load(); }
  bool GetTocReadOk() const { return tocOk_.load(); }

  // Marks a drive as in use for as long as the object lives: a rescan waits for it.
  class DriveUse {
   public:
    explicit DriveUse(CDeviceManager& m);
    ~DriveUse();
    DriveUse(const DriveUse&) = delete;
    DriveUse& operator=(const DriveUse&) = delete;
   private:
    CDeviceManager& m_;
  };
  bool DrivesInUse() const;

 private:
  // Init without resetting the abort event: the drive table, choices and profile flags.
  void Enumerate(void* ownerWindow);
  void TocThread();
  void BeginUse();
  void EndUse();

  // The table positions of the drives that opened, in order (a copy).
  std::vector<int> Opened() const;

  std::atomic<ProgressCallback> ripProgress_{nullptr};
  // Guards opened_ alone; never held while a drive works.
  mutable std::mutex drivesLock_;
  std::vector<int> opened_;  // table positions of the drives that opened, in order
  std::atomic<int> openedCount_{0};
  // One enumeration or rescan at a time; table calls do not wait for it.
  platform::TimedMutex enumerateLock_;
  std::unique_ptr<platform::Event> abort_;
  std::atomic<bool> initialised_{false};
  CSettingsStore* settings_;
  std::atomic<bool> tocOk_{false};
  std::atomic<int> trackCount_{0};
  int requestedDrive_ = 0;
  bool lookup_ = false;
  bool tocFlag_ = false;
  std::atomic<bool> tocRunning_{false};

  mutable std::mutex useLock_;
  std::condition_variable useDone_;
  int uses_ = 0;
};

// Creates the manager on first use (running Init with the window); later calls return it.
CDeviceManager* GetDeviceManager(void* ownerWindow = nullptr);
// The manager when one exists, without creating it.
CDeviceManager* ExistingDeviceManager();
bool DeleteDeviceManager();
