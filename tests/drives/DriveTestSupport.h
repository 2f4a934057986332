#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "drives/DriveLayer.h"
#include "tests/fixtures/DiscFixtures.h"

namespace drivetest {

// A folder for a virtual disc under the case's folder.
std::string DiscFolder(const std::string& name);
// Lists these folders as the emulated drives (MELODANE_EMULATED_DRIVES) and gives the drive layer
// the system's provider, which reads them.
void UseEmulatedDrives(const std::vector<std::string>& folders);
// A finished audio disc whose TOC is given and whose sectors are never read: disc.txt only.
void WriteTocOnlyDisc(const std::string& folder, const std::vector<uint32_t>& trackLbas, uint32_t leadout);

// Random PCM and random 6-bit CD+G symbols, whole sectors of each.
std::vector<uint8_t> RandomAudio(uint32_t sectors, uint32_t seed);
std::vector<uint8_t> RandomCdg(uint32_t sectors, uint32_t seed);

// Commands as the drive saw them.
struct Sent {
  std::vector<uint8_t> cdb;
  platform::scsi::Direction direction;
  size_t length;
  uint32_t timeoutMs;
  std::string root;  // the drive's
};

// The system's drives (emulated here), with every command logged and chosen commands failing.
class ScriptedProvider : public DriveProvider {
 public:
  ScriptedProvider();
  ~ScriptedProvider() override;
  std::vector<platform::scsi::DriveNode> ListDrives() override;
  std::unique_ptr<platform::scsi::ScsiTransport> OpenDrive(const platform::scsi::DriveNode& node,
                                                           std::string* error) override;

  // Commands for which this returns true fail with CHECK CONDITION 05/24/00 and junk in the buffer.
  std::function<bool(const uint8_t* cdb)> fail;
  // Called with the drive's root as a command reaches the drive, before `fail`: a drive that is
  // slow to answer holds the command here.
  std::function<void(const std::string& root, const uint8_t* cdb)> arrive;
  // Changes a good reply before the drive layer sees it.
  std::function<void(const uint8_t* cdb, uint8_t* buffer, size_t length)> patch;
  // Reported last complete session of READ TOC format 1 (0: as the drive says).
  int lastSession = 0;
  // Drive roots that cannot be opened.
  std::set<std::string> unopenable;
  // Identity strings the system reports, by root (replacing the emulated ones).
  std::map<std::string, platform::scsi::DriveNode> identity;

  std::vector<Sent> Log();
  void ClearLog();
  // Opened drives that are not closed yet.
  int OpenTransports() const { return open_->load(); }

 private:
  friend class ScriptedTransport;
  std::mutex lock_;
  std::vector<Sent> log_;
  // Shared with the transports, which may outlive the provider.
  std::shared_ptr<std::atomic<int>> open_ = std::make_shared<std::atomic<int>>(0);
};

// Time that passes only when a drive wait asks for it.
class StepClock : public DriveClock {
 public:
  uint32_t Ticks() override { return now; }
  void Wait(uint32_t ms, platform::Event*) override {
    now += ms;
    waits.push_back(ms);
  }
  uint32_t now = 0xFFFFFA00u;  // 1.5 s before the counter wraps
  std::vector<uint32_t> waits;
};

// Reads whole file bytes.
std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace drivetest
