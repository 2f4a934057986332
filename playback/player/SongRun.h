#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync/Event.h"
#include "playback/player/PlayList.h"
#include "playback/player/PlayerViewer.h"
#include "playback/songs/SongType.h"

class CAudioPlay;
class CSettingsStore;
class CSong;
class CSongLoader;
class EffectSettings;
class MCdgPlayer;
class PlayerMainView;

// What the song player lends the run of one song; all of it outlives the run.
struct SongRunContext {
  CPlayList* list = nullptr;
  CAudioPlay* audio = nullptr;
  CSettingsStore* settings = nullptr;
  PlayerMainView* mainView = nullptr;  // none for a player without a main screen
  EffectSettings* effects = nullptr;
  platform::Event* songEvent = nullptr;
  platform::Event* startedEvent = nullptr;  // none by default
  int* viewerFullScreen = nullptr;          // kept by the player across songs
  PlayerViewerFactory viewers = nullptr;   // the lyrics windows; none: offscreen
  std::function<MCdgPlayer*()> cdgEngine;   // the CD+G engine, made when missing
  uint32_t startDeadlineMs = 10000;
  int playMode = 0;
  bool continuous = true;
  bool firstSong = true;
};

// One song of the Play List from the moment it is taken until the next song is chosen. It moves
// through its steps on the engines' events (the song event, which the audio player and the CD+G
// engine's end signal, the audio player's start, display-ready) and on the user's requests; each
// step returns to the player's one pump loop, where the requests arrive and are kept until the
// run takes them at its next step. The run is the one code that marks the song's row. When the
// row leaves the list meanwhile, the list tells the run, which then touches no row of it.
class SongRun : private PlayListWatcher {
 public:
  enum class Request { Stop, Next, Restart };

  // What the player does after the run.
  struct Outcome {
    bool stopped = false;   // the whole play ends
    bool restart = false;   // the same song again
    CSong* next = nullptr;  // none: the list is over
    int row = 0;
  };

  // Results of the song's wait, as the debug trace prints them.
  static constexpr int kWaitSignalled = 0;
  static constexpr int kWaitTimedOut = 258;  // the value of a wait that ran out on Windows

  SongRun(const SongRunContext& context, CSong* song, int row);
  ~SongRun() override;
  SongRun(const SongRun&) = delete;
  SongRun& operator=(const SongRun&) = delete;

  // Takes the run's next step, blocking for at most `budget` on what it waits for. True once the
  // run is over; its Outcome is then final.
  bool Step(std::chrono::milliseconds budget);
  // From the commands that arrive while the player pumps: kept for the next step.
  void Take(Request request);
  const Outcome& Result() const { return outcome_; }

  // Between the cue and the end, with no request to end it.
  bool IsPlaying() const;
  // The type being played (the inner type of a ZIP song).
  SongType Type() const { return type_; }
  bool FromDrive() const { return trackIndex_ >= 0; }

  // The song's type and its track on the disc (1-based; 0 or less: not a disc track), read from
  // the song record.
  static SongType TypeOf(const CSong& song);
  static int TrackOf(const CSong& song);

 private:
  enum class Engine { None, Cdg, Audio };
  enum class State {
    Begin,          // the last song's audio closed, the row selected
    Prepare,        // the path, the checks, the engine and its source; then CUE
    Start,          // the engine started
    StartFailed,    // told, unless a request ended the song meanwhile
    AwaitAudio,     // until the audio player has started (the display's data waits for it)
    OffsetPause,    // the "Offset" pause before the pictures start
    MarkPlay,       // PLAY
    Started,        // the started event, then the first pass of the wait
    Playing,        // until the song is over
    AwaitAudioOnly, // until the audio player of a song without pictures has started
    PlayingAudioOnly,
    Ending,         // READY or ERROR
    Report,         // a song that broke off is told
    Done,
  };

  void SongLeaving(const CSong* song, int row) override;

  bool Prepare();
  // The container split or copied, the song loader, the audio player started.
  bool PrepareAndStart();
  void CreateDisplay();
  // The display made and given its data; true when it waits for the audio to start.
  bool BeginDisplay();
  void StartPictures();
  enum class AudioStart { Waiting, Started, NotStarted };
  // One pass of waiting for the audio player's start, until deadline_.
  AudioStart AwaitAudioStart(std::chrono::milliseconds budget);
  bool SongIsOver() const;
  void UpdateTime(const std::string& text);
  // After the wait: the engines' verdict, then the end of the song.
  void Conclude();
  // READY or ERROR, the time text back, the loader and the viewer done with.
  void EndOfSong();
  // The temporary files gone and the next song chosen.
  void Finish();
  void Fail(const std::string& text, unsigned type);
  // What the user is told of a song that began and did not play to its end.
  std::string BrokeOffText() const;
  void RemoveTempFiles();
  void Redraw();
  void EnableButtons(bool enable);
  static int OnCdgEnd(int result, void* user);

  SongRunContext ctx_;
  CSong* song_;         // none once the list has let it go
  int row_;             // where the song was last known to be
  State state_ = State::Begin;
  Outcome outcome_;

  // The requests taken since the cue: any of them ends the song; the last one says what follows.
  bool endRequested_ = false;
  bool stopRequested_ = false;
  bool restartRequested_ = false;

  // Copied from the record when the run begins.
  SongType type_;
  std::string title_;
  std::string file_;  // the song's own path, as the user knows it
  std::string timeText_;
  int trackIndex_;

  std::string path_;  // the song's path, or the extracted audio of a ZIP song
  std::string hdZipPath_;
  Engine engine_ = Engine::None;
  bool prepared_ = false;
  bool cued_ = false;
  bool engineStarted_ = false;
  bool startFailed_ = false;  // ERROR, though the song may go from the list
  bool failed_ = false;       // ERROR, and the song stays
  bool brokeOff_ = false;
  bool displayMade_ = false;
  int waitResult_ = kWaitSignalled;
  std::chrono::steady_clock::time_point deadline_{};
  uint64_t totalFrames_ = 0;
  uint64_t size_ = 0;
  std::unique_ptr<CSongLoader> loader_;
  std::vector<uint8_t> cdg_;            // the CD+G data of a "WAVG" song, for the CD+G engine
  std::vector<std::string> tempFiles_;  // made for this song, removed when it ends
  std::atomic<bool> cdgEnded_{false};
};

namespace playershared {
// Process-wide: set once the audio has started and the display may run; the audio player's
// first sample waits for the gate.
platform::Event& DisplayReady();
platform::Event& AudioGate();
// Set by Stop for a song without pictures: its wait ends.
std::atomic<int>& AudioOnlyStop();
}  // namespace playershared
