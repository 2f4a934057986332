#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sync/Event.h"
#include "playback/effects/EffectSettings.h"
#include "playback/songs/SongType.h"

class CAudioPlay;
class CPlayList;
class CSong;
class CSongLoader;
class CSettingsStore;
class CUtil;
class MCdgPlayer;
class MRwRenderer;
class PlayerMainView;

// Plays a Play List from its current row, one song after another, on the calling UI thread: the
// CD+G engine for "WAV", "WAVG" and "BIN" songs, the audio player for every other type. Waits for
// each song in 50 ms steps while pumping messages, so Stop, Next and Restart arrive as ordinary
// commands further up the same stack.
class CPlayer {
 public:
  CPlayer();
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

  bool IsPlaying() const { return playing_; }
  CAudioPlay* GetAudioPlay() const { return audio_.get(); }

  // How long the start of a song's audio may take before the song fails (tests shorten it).
  void SetStartDeadlineMs(uint32_t ms) { startDeadlineMs_ = ms; }
  // How long a playing stream may send nothing before its song ends in error.
  void SetStallDeadlineMs(uint32_t ms) { stallDeadlineMs_ = ms; }

 private:
  enum class Engine { None, Cdg, Audio };
  struct SongRun;  // what the player knows of the song it plays

  bool SetUpEngines();
  MCdgPlayer* CdgEngine();
  void PlaySong(CSong* song, int& row, CSong*& next);
  bool Prepare(SongRun& run);
  bool PrepareAndStart(SongRun& run);
  bool StartDisplay(SongRun& run);
  void CreateDisplay();
  void StopDisplay();
  void DeleteDisplay();
  bool WaitForAudioStart();
  int WaitForSong(SongRun& run);
  int WaitAudioOnly(SongRun& run);
  bool SongIsOver(const SongRun& run) const;
  void FinishSong();
  void Fail(SongRun& run, const std::string& text, unsigned type);
  // What the user is told of a song that began and did not play to its end.
  std::string BrokeOffText(const SongRun& run) const;
  void RemoveTempFiles(SongRun& run);
  bool PumpFor(uint32_t ms);
  int RowOf(const CSong* song) const;
  void RedrawRow(const CSong* song);
  void RedrawTime(const CSong* song);
  void Pump();
  void EnableButtons(bool enable);
  static int OnCdgEnd(int result, void* user);

  std::unique_ptr<CAudioPlay> audio_;
  CPlayList* playList_ = nullptr;
  CUtil* util_;
  CSettingsStore* settings_;
  PlayerMainView* mainView_ = nullptr;
  platform::Event songEvent_{platform::Event::Reset::Auto};
  platform::Event* startedEvent_ = nullptr;
  std::unique_ptr<CSongLoader> loader_;
  bool playing_ = false;
  bool restart_ = false;
  bool continuous_ = true;
  bool stop_ = false;
  bool firstSong_ = true;
  bool trackFromDrive_ = false;
  std::string timeText_;
  int viewerFullScreen_ = 0;
  std::string hdZipPath_;

  EffectSettings ownEffects_;
  EffectSettings* effects_ = &ownEffects_;
  uint32_t startDeadlineMs_ = 10000;
  uint32_t stallDeadlineMs_ = 20000;
  std::atomic<bool> cdgEnded_{false};
  const CSong* current_ = nullptr;  // compared, never followed, once its row may be gone
  std::atomic<SongType> currentType_{SongType::Unknown};  // being played (the inner type of a ZIP song)
  bool displayMade_ = false;
  int playMode_ = 0;
  CPlayer* previous_ = nullptr;
};

// The current player, or none.
CPlayer* GetPlayer();
// Ends the audio player of every song player that lives (stopped first), as deleting the song
// players would: at exit, before the objects the engines use go.
void EndSongPlayerEngines();
