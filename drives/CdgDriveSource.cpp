/*
 * Connects CDG player engines to disc drives by giving each engine the track-extent query and a
 * raw track reader, and registers that setup for engines created later. The reader holds a
 * DriveUse on the device manager for the whole read, or reads without one when no manager exists.
 */
#include "drives/CdgDriveSource.h"

#include "drives/DeviceManager.h"
#include "drives/RawReader.h"
#include "playback/CdgPlayer.h"

namespace {

bool ReadForEngine(int track, char* buffer, bool correctSubcode, int* sectorsOut, MCdgPlayer::ProgressFn progress,
                   platform::Event* abort, platform::Event* dataReady) {
  CDeviceManager* m = ExistingDeviceManager();
  if (!m) return ReadRawTrack(track, buffer, correctSubcode, sectorsOut, progress, abort, dataReady);
  CDeviceManager::DriveUse use(*m);
  return ReadRawTrack(track, buffer, correctSubcode, sectorsOut, progress, abort, dataReady);
}

}  // namespace

void InstallCdgDriveSource(MCdgPlayer* engine) {
  if (!engine) return;
  engine->SetTrackExtentQuery(&GetTrackExtent);
  engine->SetRawTrackReader(&ReadForEngine);
}

void InstallCdgDriveSourceForNewEngines() { SetCdgPlayerSetup(&InstallCdgDriveSource); }
