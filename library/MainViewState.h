#pragma once

#include <mutex>
#include <vector>

#include "library/MainViewModes.h"
#include "library/Observers.h"
#include "library/SongListFile.h"
#include "platform/sync/Event.h"
#include "playback/effects/EffectSettings.h"
#include "playback/player/PlayerMainView.h"

class CPlayList;

// What the main view's panes share: the transport state, what My Songs lists, the Play List, the
// effect values the engines read, the wave-out lock, the recorder's start event and the record and
// pause states. Each pane holds it and learns of the others' changes through its observer lists,
// so that no pane reaches another. It is also what the song player asks of the view.
// UI thread only, but for the effect values, which the engines' workers read.
class MainViewState : public PlayerMainView {
 public:
  MainViewState();

  // ----- The transport
  ViewPlayState GetPlayState() const { return playState_; }
  // Tells playStateChanged.
  void SetPlayState(ViewPlayState state);
  bool IsIdle() const { return playState_ == kStateIdle; }
  // A song plays (2 is tested as paused by some handlers and never set).
  bool IsPlaying() const { return playState_ == kStatePlaying || playState_ == kStatePaused; }

  // ----- My Songs
  int GetSourceMode() const { return sourceMode_; }
  // Tells sourceModeChanged.
  void SetSourceMode(int mode);
  // The rows My Songs lists, in the order it shows them.
  std::vector<MySongsRow>& MySongsRows() { return mySongsRows_; }
  const std::vector<MySongsRow>& MySongsRows() const { return mySongsRows_; }
  // New rows for My Songs, from outside its own commands (a disc's tracks, or none); tells
  // mySongsListed.
  void ListInMySongs(std::vector<MySongsRow> rows);
  bool IsGathering() const { return gathering_; }
  // Tells gatheringChanged.
  void SetGathering(bool gathering);
  // My Songs is being filled from a disc: the mode buttons wait for it.
  bool IsListingDisc() const { return listingDisc_; }
  void SetListingDisc(bool listing) { listingDisc_ = listing; }

  // ----- The Play List: the current list, null before the first
  CPlayList* GetPlayList() const { return playList_; }
  void SetPlayList(CPlayList* list) { playList_ = list; }

  // ----- The recorder
  // Set when the music starts: the recorder writes from then on.
  platform::Event& RecorderStart() { return recorderStart_; }
  // Record: 0 "Record", 1 "Stop", 2 disabled. Pause: 0 enabled, 1 paused and blinking, 2 disabled.
  int GetRecordState() const { return recordState_; }
  void SetRecordState(int state) { recordState_ = state; }
  int GetPauseState() const { return pauseState_; }
  void SetPauseState(int state) { pauseState_ = state; }

  // ----- The effects
  // Key 0, the other effects kept; tells effectsChanged.
  void KeyToZero();

  // ----- What the song player asks of the view
  EffectSettings* Effects() override { return &effects_; }
  const EffectSettings& Effects() const { return effects_; }
  std::recursive_mutex* GetWaveOutMutex() override { return waveOutMutex_; }
  void SetWaveOutMutex(std::recursive_mutex* mutex) { waveOutMutex_ = mutex; }
  // Stereo, vocals original and key 0, the volume kept; tells effectsChanged.
  void ResetEffects() override;
  // Tell restartAndNextEnabled and positionRangeSet.
  void EnableRestartAndNext(bool enable) override { restartAndNextEnabled.Notify(enable); }
  void SetPositionRange(int low, int high) override { positionRangeSet.Notify(low, high); }
  platform::Event* DriveAbortEvent() override;

  // ----- What the panes tell each other
  Observers<> playStateChanged;
  Observers<> sourceModeChanged;
  Observers<> mySongsListed;
  Observers<> gatheringChanged;
  // The effect values were changed outside the effect controls.
  Observers<> effectsChanged;
  // The play loop starts its songs, and they are over (the transport state still playing).
  Observers<> songsStarting;
  Observers<> songsEnded;
  Observers<bool> restartAndNextEnabled;
  Observers<int, int> positionRangeSet;
  // Songs of My Songs were dragged and let go over the Play List.
  Observers<> droppedOnPlayList;
  // A song was put into the Play List from outside the Play List's own commands (a saved take).
  Observers<> playListSongAdded;

 private:
  ViewPlayState playState_ = kStateIdle;
  int sourceMode_ = kModeNone;
  std::vector<MySongsRow> mySongsRows_;
  bool gathering_ = false;
  bool listingDisc_ = false;
  CPlayList* playList_ = nullptr;
  platform::Event recorderStart_{platform::Event::Reset::Manual};
  int recordState_ = 0;
  int pauseState_ = 2;
  EffectSettings effects_;
  std::recursive_mutex* waveOutMutex_ = nullptr;
};
