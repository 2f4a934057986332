#include "playback/cdg/CdgDriveSource.h"

#include "drives/DeviceManager.h"
#include "drives/RawReader.h"
#include "playback/cdg/CdgPlayer.h"

namespace {

// A song plays the whole track: a read that gave up on its last part (which an import accepts)
// did not play it.
bool ReadForEngine(int track, char* buffer, bool correctSubcode, int* sectorsOut, MCdgPlayer::ProgressFn progress,
                   platform::Event* abort, platform::Event* dataReady) {
  RawReadReport report;
  bool read;
  if (CDeviceManager* m = ExistingDeviceManager()) {
    CDeviceManager::DriveUse use(*m);
    read = ReadRawTrack(track, buffer, correctSubcode, sectorsOut, progress, abort, dataReady, &report);
  } else {
    read = ReadRawTrack(track, buffer, correctSubcode, sectorsOut, progress, abort, dataReady, &report);
  }
  return read && report.sectorsLost == 0;
}

}  // namespace

MCdgPlayer::DriveSource CdgDriveSource() { return {&GetTrackExtent, &ReadForEngine}; }
