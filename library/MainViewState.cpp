/*
 * Each setter stores its value before notifying its observer list, so observers read the new
 * state. Construction sets the effect volume to 100.
 */
#include "library/MainViewState.h"

#include "drives/DeviceManager.h"

MainViewState::MainViewState() { effects_.SetVolume(100); }

void MainViewState::SetPlayState(ViewPlayState state) {
  playState_ = state;
  playStateChanged.Notify();
}

void MainViewState::SetSourceMode(int mode) {
  sourceMode_ = mode;
  sourceModeChanged.Notify();
}

void MainViewState::ListInMySongs(std::vector<MySongsRow> rows) {
  mySongsRows_ = std::move(rows);
  mySongsListed.Notify();
}

void MainViewState::SetGathering(bool gathering) {
  gathering_ = gathering;
  gatheringChanged.Notify();
}

void MainViewState::KeyToZero() {
  effects_.SetKey(0);
  effectsChanged.Notify();
}

void MainViewState::ResetEffects() {
  effects_.SetVocalRemoval(false);
  effects_.SetChannelMode(1);
  effects_.SetKey(0);
  effectsChanged.Notify();
}

platform::Event* MainViewState::DriveAbortEvent() {
  CDeviceManager* drives = ExistingDeviceManager();
  // Null while no device manager exists, so there is then no drive abort event.
  return drives ? drives->GetAbortEvent() : nullptr;
}
