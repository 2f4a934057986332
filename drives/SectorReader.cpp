#include "drives/SectorReader.h"

#include "drives/DriveLayer.h"
#include "platform/audio/PcmFormat.h"
#include "platform/sync/Event.h"

using platform::scsi::Direction;
using platform::scsi::ScsiResult;

namespace {

constexpr size_t kSector = pcm::kRawSectorBytes;

// One READ CD: all main-channel bytes, no C2, raw P-W sub-channel. Good only when every byte came.
bool ReadCd(int64_t lba, int count, uint8_t* buffer) {
  const uint32_t a = static_cast<uint32_t>(lba), n = static_cast<uint32_t>(count);
  const uint8_t cdb[12] = {0xBE,
                           0x00,
                           static_cast<uint8_t>(a >> 24),
                           static_cast<uint8_t>(a >> 16),
                           static_cast<uint8_t>(a >> 8),
                           static_cast<uint8_t>(a),
                           static_cast<uint8_t>(n >> 16),
                           static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(n),
                           0xF8,
                           0x01,
                           0x00};
  const ScsiResult r =
      SendDriveCommand(cdb, sizeof cdb, Direction::In, buffer, static_cast<size_t>(count) * kSector,
                       kDriveCommandTimeoutMs);
  // GOOD status with a residue leaves the rest of the buffer as it was: stale bytes, not sectors.
  return r.ok && r.residue == 0;
}

bool Aborted(platform::Event* abort) { return abort && abort->IsSet(); }

// Up to kReadCdAttempts tries; false also when the abort event ended them.
bool ReadWithRetries(int64_t lba, int count, uint8_t* buffer, platform::Event* abort, bool* aborted) {
  for (int attempt = 0; attempt < kReadCdAttempts; ++attempt) {
    if (Aborted(abort)) {
      *aborted = true;
      return false;
    }
    if (ReadCd(lba, count, buffer)) return true;
  }
  return false;
}

}  // namespace

SectorReadResult ReadCdSectors(int64_t lba, int count, uint8_t* buffer, platform::Event* abort) {
  SectorReadResult result;
  if (count <= 0 || !buffer) return result;
  if (ReadWithRetries(lba, count, buffer, abort, &result.aborted)) {
    result.sectors = count;
    return result;
  }
  if (result.aborted || count == 1) return result;
  for (int s = 0; s < count; ++s) {
    if (!ReadWithRetries(lba + s, 1, buffer + static_cast<size_t>(s) * kSector, abort, &result.aborted)) break;
    result.sectors = s + 1;
  }
  return result;
}
