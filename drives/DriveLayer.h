#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drives/DriveRecord.h"
#include "platform/scsi/DriveNodes.h"
#include "platform/scsi/ScsiTransport.h"

namespace platform {
class Event;
}

// The drive layer: the table of the machine's CD and DVD drives, their probe, and the one current
// drive that every command goes to.

constexpr int kMaxDrives = 24;

// Where the drives come from: the system's (real drives, or the emulated ones when
// MELODANE_EMULATED_DRIVES is set), given by the program's start-up, or a test's.
class DriveProvider {
 public:
  virtual ~DriveProvider() = default;
  virtual std::vector<platform::scsi::DriveNode> ListDrives() = 0;
  virtual std::unique_ptr<platform::scsi::ScsiTransport> OpenDrive(const platform::scsi::DriveNode& node,
                                                                   std::string* error) = 0;
};
// The caller keeps ownership. Null, and before any is given: no drives at all, so that nothing
// reaches the machine's drives unless it was given them.
void SetDriveProvider(DriveProvider* provider);
DriveProvider& GetDriveProvider();

// Time as the drive waits see it; tests install one that does not take real time.
class DriveClock {
 public:
  virtual ~DriveClock() = default;
  virtual uint32_t Ticks() = 0;                            // milliseconds, may wrap
  virtual void Wait(uint32_t ms, platform::Event* abort) = 0;  // returns early when abort is set
};
void SetDriveClock(DriveClock* clock);  // null: the real clock
DriveClock& GetDriveClock();

// The longest any one command to a drive may take; a drive that does not answer by then has
// failed the command.
constexpr uint32_t kDriveCommandTimeoutMs = 30000;

// Keeps this thread's drive while it lives: the thread's commands go to the drive that was
// current when the first pin of the thread was made, or that the thread itself opened since,
// even when another thread makes another drive current meanwhile. It takes no lock; a drive's
// commands are serialised one at a time, each under that drive's own lock.
class DrivePin {
 public:
  DrivePin();
  ~DrivePin();
  DrivePin(const DrivePin&) = delete;
  DrivePin& operator=(const DrivePin&) = delete;
};

uint16_t SpeedLadderMask(uint64_t kilobytesPerSecond);

bool EnumerateDrives();
bool ProbeDrive(const std::vector<platform::scsi::DriveNode>& nodes, int memberIndex);
bool OpenDrive(int index);
bool CloseDriveHandles();
// One command to this thread's drive (its pin, else the current drive); a failure when no drive
// is open, or when the drive is still busy with another thread's command after that command's
// deadline. The deadline is at most kDriveCommandTimeoutMs.
platform::scsi::ScsiResult SendDriveCommand(const uint8_t* cdb, size_t cdbLength, platform::scsi::Direction direction,
                                            uint8_t* buffer, size_t length, uint32_t timeoutMs);
bool HaveCurrentDrive();
// Closes the current drive and opens drive index of the table in its place.
bool SelectDrive(int index);
// A number that changes whenever the current drive is opened or closed: a caller that did not
// pin its drive sees from it whether the drive it had is still the current one.
uint64_t CurrentDriveStamp();
int GetDriveCount();
bool GetDriveConfig(char* name, int nameSize, int index);
bool IsCdDevice(int index);
int GetMediaKind(platform::scsi::ScsiTransport& device, char* text, size_t textSize);
bool ReadDiscInfo(bool* blank);
bool WaitForDisc(int index, platform::Event* abort, uint32_t timeoutMs);

// A copy of table record i (0 .. kMaxDrives-1).
DriveRecord GetTableRecord(int i);
// Changes the flags the device manager keeps in the table.
void SetTableProfileFlags(int i, int readsCdR, int readsRwSubcode, bool loaded);
void ClearTableProfileFlagsLoaded(int i);
// The rescan's reset: the count goes to 0 and the handles close.
void ResetDriveCount();
// The owner window passed to the disc-access library.
void SetDriveOwnerWindow(void* window);

// Drops the table and the current drive (tests).
void ResetDriveLayer();
