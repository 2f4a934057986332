#include "drives/DriveSubcodeTest.h"

#include <algorithm>
#include <vector>

#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "drives/DriveLayer.h"
#include "platform/audio/PcmFormat.h"
#include "platform/cd/RwSubcode.h"

using platform::scsi::Direction;
using platform::scsi::ScsiResult;

namespace {

constexpr uint32_t kCommandTimeoutMs = kDriveCommandTimeoutMs;
constexpr uint32_t kDiscWaitMs = 3000;
constexpr int kBatch = 16;
constexpr int kPlaces = 3;
constexpr int kPacksPerSector = 4;

// The first track's start and the lead-out, from the drive's TOC in block addresses.
bool DiscExtent(int* first, int* leadOut) {
  std::vector<uint8_t> toc(804, 0);
  const uint8_t cdb[10] = {0x43, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(toc.size() >> 8),
                           static_cast<uint8_t>(toc.size()), 0};
  if (!SendDriveCommand(cdb, sizeof cdb, Direction::In, toc.data(), toc.size(), kCommandTimeoutMs).ok) return false;
  if (toc[3] < toc[2]) return false;
  const int tracks = toc[3] - toc[2] + 1;
  if (tracks < 1 || 4 + 8 * (tracks + 1) > static_cast<int>(toc.size())) return false;
  const int64_t start = BlockAddress(toc.data() + 4 + 4), end = BlockAddress(toc.data() + 4 + 8 * tracks + 4);
  if (!IsDiscBlock(start) || !IsDiscBlock(end) || end <= start) return false;
  *first = static_cast<int>(start);
  *leadOut = static_cast<int>(end);
  return true;
}

// Counts the CD+G packs (mode 1, item 1) of a batch of raw sectors once their subcode is corrected.
int GraphicsPacks(std::vector<uint8_t>& sectors, int count) {
  uint8_t history[kRwHistoryBytes] = {};
  int packs = 0;
  for (int s = 0; s < count; ++s) {
    uint8_t* block = sectors.data() + static_cast<size_t>(s) * pcm::kRawSectorBytes + pcm::kSectorAudioBytes;
    CorrectRwSubcode(block, history);
    // The first sectors only fill the de-interleave delay line.
    if (s < 2) continue;
    for (int p = 0; p < kPacksPerSector; ++p)
      if ((block[p * 24] & 0x3F) == 0x09) ++packs;
  }
  return packs;
}

}  // namespace

SubcodeTestResult TestDriveSubcode(int index) {
  // The test's commands all go to the drive it opens, whatever other threads open meanwhile.
  DrivePin pin;
  CloseDriveHandles();
  if (!OpenDrive(index)) return SubcodeTestResult::ReadFailed;
  CDeviceManager* m = ExistingDeviceManager();
  if (!WaitForDisc(index, m ? m->GetAbortEvent() : nullptr, kDiscWaitMs)) {
    // A blank writable disc is a disc all the same: the user is told what is in the drive.
    bool blank = false;
    ReadDiscInfo(&blank);
    return blank ? SubcodeTestResult::BlankDisc : SubcodeTestResult::NoDisc;
  }
  int first = 0, leadOut = 0;
  if (!DiscExtent(&first, &leadOut)) return SubcodeTestResult::NoDisc;
  std::vector<uint8_t> sectors(static_cast<size_t>(kBatch) * pcm::kRawSectorBytes);
  bool anyRead = false;
  for (int place = 1; place <= kPlaces; ++place) {
    const int length = leadOut - first;
    const int count = std::min(kBatch, length);
    const int lba = first + std::max(0, (length - count) * place / (kPlaces + 1));
    const uint32_t a = static_cast<uint32_t>(lba);
    const uint8_t cdb[12] = {0xBE, 0x00, static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
                             static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), 0, 0, static_cast<uint8_t>(count),
                             0xF8, 0x01, 0x00};
    const ScsiResult r = SendDriveCommand(cdb, sizeof cdb, Direction::In, sectors.data(),
                                          static_cast<size_t>(count) * pcm::kRawSectorBytes, kCommandTimeoutMs);
    if (!r.ok) continue;
    anyRead = true;
    if (GraphicsPacks(sectors, count) > 0) return SubcodeTestResult::Good;
  }
  return anyRead ? SubcodeTestResult::NoSubcode : SubcodeTestResult::ReadFailed;
}
