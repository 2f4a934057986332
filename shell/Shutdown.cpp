#include "shell/Shutdown.h"

#include "drives/DeviceManager.h"
#include "playback/AudioSongReader.h"
#include "playback/CdgPlayer.h"
#include "playback/Player.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"

void EndProcessObjects(bool giveBackAutoRun) {
  EndSongPlayerEngines();
  // The engine goes before the device manager: a track it still reads uses the manager.
  DeleteCdgPlayer();
  DeleteDeviceManager();
  if (giveBackAutoRun) GetUtil()->HoldAutoRun(true);
  RemoveAudioSongReader();
  DeleteUtil();
  CSettingsStore::SaveAndDelete();
}
