/*
 * Points the drive layer at one drive built by the fuzz harness and runs it the way the
 * application would: probe, table of contents, short track read and subcode test. A OneDrive must
 * be alive during ExerciseDriveLayer, because its constructor installs the step clock and itself
 * as the drive provider.
 */
#include "tests/fuzz/FuzzDriveSupport.h"

#include "drives/DiscToc.h"
#include "drives/DriveSubcodeTest.h"
#include "drives/RawReader.h"
#include "tests/fuzz/Fuzz.h"

namespace fuzz {

namespace {

// Time passes only through Wait, which adds the requested milliseconds at once, so a layer timeout
// expires after its waits add up rather than in real time.
class StepClock : public DriveClock {
 public:
  uint32_t Ticks() override { return now_; }
  void Wait(uint32_t ms, platform::Event*) override { now_ += ms; }

 private:
  uint32_t now_ = 0;
};

}  // namespace

OneDrive::OneDrive(Maker maker) : maker_(std::move(maker)) {
  static StepClock clock;
  SetDriveClock(&clock);
  SetDriveProvider(this);
}

// Resets the drive layer and withdraws the provider so the next input starts without this drive.
OneDrive::~OneDrive() {
  ResetDriveLayer();
  SetDriveProvider(nullptr);
}

std::vector<platform::scsi::DriveNode> OneDrive::ListDrives() {
  platform::scsi::DriveNode node;
  node.root = "sr0";
  node.devicePath = "/dev/sr0";
  node.busType = 11;
  return {node};
}

std::unique_ptr<platform::scsi::ScsiTransport> OneDrive::OpenDrive(const platform::scsi::DriveNode&,
                                                                   std::string*) {
  return maker_();
}

void ExerciseDriveLayer() {
  if (!EnumerateDrives()) return;
  GetTableRecord(0);
  ResetDiscToc();
  if (ReadToc(0, false, 0)) {
    const DiscToc toc = GetDiscTocCopy();
    if (toc.entries < 1 || toc.entries >= kTocEntries || toc.block.trackCount > toc.entries) __builtin_trap();
    // The loop runs to entries inclusive, so entries + 1 starts are checked, one more than the
    // entry count.
    for (int i = 0; i <= toc.entries; ++i)
      if (!IsDiscBlock(toc.block.start[i])) __builtin_trap();
    int start = 0, length = 0;
    GetTocExtent(0, &start, &length);
    // A short first track is read as an import reads it.
    if (length > 0 && length <= 60) {
      std::string path = WorkDir() + "track.bin";
      ReadRawTrack(0, path.data(), true, nullptr, nullptr, nullptr, nullptr);
    }
  }
  TestDriveSubcode(0);
}

}  // namespace fuzz
