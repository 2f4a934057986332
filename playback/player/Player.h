#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sync/Event.h"
#include "playback/effects/EffectSettings.h"
#include "playback/player/SongRun.h"

class CAudioPlay;
class CPlayList;
class CSong;
class CSettingsStore;
class CUtil;
class MCdgPlayer;
class PlayerMainView;

// Plays a Play List from its current row, one song after another, on the calling UI thread: the
// CD+G engine for "WAV", "WAVG" and "BIN" songs, the audio player for every other type. Each song
// is a SongRun, driven from one pump loop, so Stop, Next and Restart arrive as ordinary commands
// further up the same stack; they stop the engines at once and are the run's to take.
class CPlayer {
 public:
  // viewers: what the lyrics windows are made with; none: the pictures are drawn offscreen.
  explicit CPlayer(PlayerViewerFactory viewers = nullptr);
  virtual ~CPlayer();
  // Stops the audio player and lets it go (the next play makes a new one).
  void EndAudioEngine();
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;

  // mode 1 sets the main view's position slider range. FALSE when the audio player cannot be
  // initialised or the list is empty.
  bool Play(int mode);
  void Stop();
  void StopForNext();
  void StopForRestart();

  void SetPlayList(CPlayList* list) { playList_ = list; }
  void SetContinuous(bool continuous) { continuous_ = continuous; }
  void SetStartedEvent(platform::Event* event) { startedEvent_ = event; }
  // The main view's effect settings become the ones the engines read.
  void SetMainView(PlayerMainView* view);
  // The effect settings the engines read (a tool without a main view gives its own); null: the
  // player's own, at volume 100. They must outlive the player.
  void SetEffectSettings(EffectSettings* settings);
  EffectSettings* GetEffectSettings() const { return effects_; }

  // Each writes the effect settings the engines read; a value set while a song plays takes effect
  // on the next buffer.
  void SetKey(int key);
  void SetChannelMode(int mode);
  void SetVocalRemove(bool on);
  void StartVocalFade(bool on);

  bool IsPlaying() const { return run_ && run_->IsPlaying(); }
  CAudioPlay* GetAudioPlay() const { return audio_.get(); }

  // How long the start of a song's audio may take before the song fails (tests shorten it).
  void SetStartDeadlineMs(uint32_t ms) { startDeadlineMs_ = ms; }
  // How long a playing stream may send nothing before its song ends in error.
  void SetStallDeadlineMs(uint32_t ms) { stallDeadlineMs_ = ms; }

 private:
  bool SetUpEngines();
  MCdgPlayer* CdgEngine();
  std::unique_ptr<SongRun> MakeRun(CSong* song, int row);
  // One pass of the play: the current run's next step, and the next song's first once it is
  // over. True when the play is over.
  bool StepPlay(std::chrono::milliseconds budget);
  void EndSong(SongRun::Request request);

  std::unique_ptr<CAudioPlay> audio_;
  CPlayList* playList_ = nullptr;
  CUtil* util_;
  CSettingsStore* settings_;
  PlayerViewerFactory viewers_;
  PlayerMainView* mainView_ = nullptr;
  platform::Event songEvent_{platform::Event::Reset::Auto};
  platform::Event* startedEvent_ = nullptr;
  bool continuous_ = true;
  bool firstSong_ = true;
  int viewerFullScreen_ = 0;
  std::unique_ptr<SongRun> run_;  // the song being played

  EffectSettings ownEffects_;
  EffectSettings* effects_ = &ownEffects_;
  uint32_t startDeadlineMs_ = 10000;
  uint32_t stallDeadlineMs_ = 20000;
  int playMode_ = 0;
  CPlayer* previous_ = nullptr;
};

// The current player, or none.
CPlayer* GetPlayer();
// Ends the audio player of every song player that lives (stopped first), as deleting the song
// players would: at exit, before the objects the engines use go.
void EndSongPlayerEngines();
