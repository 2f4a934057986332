#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/PcmFormat.h"
#include "platform/audio/PlayedClock.h"
#include "platform/sync/Event.h"
#include "playback/cdg/CdgDriveTrackSource.h"
#include "playback/effects/CdgEffects.h"
#include "playback/cdg/CdgSource.h"
#include "playback/audio/MusicTap.h"
#include "playback/effects/PitchShifter.h"
#include "playback/effects/VocalDsp.h"

namespace platform::audio {
class SoundRing;
}
class MRwPlayer;
class MRwRenderer;

// Plays songs whose audio is raw CD audio: a track read live from a drive with its subcode, a
// raw-sector file (2448-byte sectors), or a WAV file with a CD+G buffer beside it. The audio goes
// through the effects chain into a looping sound ring (and a copy into "music.wav"); the engine's own pack interpreter runs on
// the count of sample frames the device has played, so the pictures follow the sound. Each source
// is a CdgSource of its own; the engine reads them all the same way.
class MCdgPlayer : private CdgSourceSink {
 public:
  using WindowRef = void*;
  // Told once per play when it is over: result kEndPlayed, or kEndSourceError when the source
  // could not be opened or read into the ring, or ended before its end (a file cut or changed
  // while it played, a disc that could no longer be read). The return value is not used.
  using EndCallback = int (*)(int result, void* user);
  // Where drive tracks come from: the drive layer's functions for the process's engine.
  using TrackExtentFn = bool (*)(int track, int* startSector, int* lengthSectors);
  using ProgressFn = CdgDriveTrackSource::ProgressFn;
  // Reads a track batch by batch into `buffer` (its first byte 0: no file): copies up to 26 raw
  // sectors, sets `dataReady` and waits until the consumer has reset it; stops when `abort` is set.
  using RawTrackReaderFn = CdgDriveTrackSource::ReaderFn;

  static constexpr uint32_t kChunkBytes = 13 * pcm::kSectorAudioBytes;  // 13 sectors of audio
  static constexpr uint32_t kChunks = 16;
  static constexpr uint32_t kRingBytes = kChunkBytes * kChunks;  // 489216
  static constexpr uint32_t kCdgSlackBytes = 14400;                  // added for drive tracks

  enum Mode { kModeCdTrack = 0, kModeBinFile = 1, kModeWavFile = 2 };
  enum Flags {
    kFlagAudio = 0x01,
    kFlagGraphics = 0x02,
    // Set by the song player on every play it starts. It is kept with the play's flags; no step
    // of the engine reads it.
    kFlagFromPlayer = 0x04,
  };
  enum RunState { kStopped = 0, kRunning = 2 };
  enum EndResult { kEndPlayed = 0, kEndSourceError = 1 };

  struct DriveSource {
    TrackExtentFn extent = nullptr;
    RawTrackReaderFn read = nullptr;
  };
  MCdgPlayer(WindowRef owner, MRwRenderer* renderer, DriveSource drive);
  // Without a drive source the engine plays no drive track.
  MCdgPlayer(WindowRef owner, MRwRenderer* renderer);
  ~MCdgPlayer() override;
  MCdgPlayer(const MCdgPlayer&) = delete;
  MCdgPlayer& operator=(const MCdgPlayer&) = delete;

  // Callback slots (empty slots are skipped).
  void SetVocalDsp(VocalDspBufferFn fn) { slots_.vocalDsp = fn; }
  void SetTrackExtentQuery(TrackExtentFn fn) { trackExtent_ = fn; }
  // The start and length (sectors) of a track of the disc in the drive, through the drive
  // source's query; false without one or for a track the disc does not have.
  bool QueryTrackExtent(int track, int* startSector, int* lengthSectors) const {
    return trackExtent_ && trackExtent_(track, startSector, lengthSectors);
  }
  void SetRawTrackReader(RawTrackReaderFn fn) { rawTrackReader_ = fn; }
  void SetPitchShifter(PitchShiftInitFn init, PitchShiftProcessFn run) {
    slots_.pitchInit = init;
    slots_.pitchRun = run;
  }
  // The effect settings the reader thread reads (the main view's, through the song player);
  // null: the engine's own. The settings must outlive every play that reads them.
  void SetEffectSettings(EffectSettings* settings) { effects_ = settings ? settings : &ownEffects_; }
  EffectSettings* GetEffectSettings() const { return effects_; }
  // The card number of the output device ("CardSelect"); 0 and unknown cards: the default device.
  void SetOutputDevice(uint8_t number) { outputDevice_ = number; }

  // Sources.
  void SetCdTrack(int track);
  void SetBinFile(const std::string& path);
  // The CD+G buffer stays the caller's and must live until the play is over.
  void SetWavFile(const std::string& path, const uint8_t* cdg, uint32_t size);
  int GetMode() const { return mode_; }

  void SetTotalFrames(uint64_t frames) { totalFrames_ = frames; }
  uint64_t GetTotalFrames() const { return totalFrames_; }
  // Each of these writes the effect settings in use.
  void SetKey(int key) { effects_.load()->SetKey(key); }
  int GetKey() const { return effects_.load()->Key(); }
  void SetChannelMode(int mode) { effects_.load()->SetChannelMode(mode); }
  int GetChannelMode() const { return effects_.load()->ChannelMode(); }
  void SetVocalRemoval(bool on) { effects_.load()->SetVocalRemoval(on); }
  bool GetVocalRemoval() const { return effects_.load()->VocalRemoval(); }
  void SetVocalFade(bool on) { effects_.load()->SetVocalFade(on); }
  void SetVolume(int percent) { effects_.load()->SetVolume(percent); }
  // Set on Stop (the device manager's abort event when the song is read from a drive); set by
  // anyone while a drive track plays, it ends the track's read, and the play as a failure.
  void SetAbortEvent(platform::Event* abort) { abortEvent_ = abort; }
  // How long Stop waits for the engine's threads to end.
  static constexpr uint32_t kStopDeadlineMs = 10000;
  void SetStopDeadlineMs(uint32_t ms) { stopDeadlineMs_ = ms; }
  MRwRenderer* GetRenderer() const;
  void SetRenderer(MRwRenderer* renderer);
  std::string GetTimeText() const;

  // Opens the sound device as Play does and closes it again; false (after telling the user) when
  // there is no usable device.
  bool TestSound();
  // flags: kFlagAudio, plus kFlagGraphics for songs with pictures. endFrame 0xFFFFFFFF: none.
  // False when the sound device could not be opened (the engine stays stopped).
  bool Play(int flags, uint32_t startFrame, uint32_t endFrame, EndCallback onEnd, void* user);
  // Ends the play and calls the end callback once. Does nothing when stopped; from any thread.
  void Stop();

  // Read by the main view while running.
  int GetRunState() const { return state_.load(); }
  int GetPeak() const { return peak_.load(); }
  // Frames of the song heard by now (the device's buffer and the sound system's queue are not
  // counted until they have played); the pictures follow it.
  uint32_t GetFramesPlayed() const { return framesPlayed_.load(); }
  uint32_t FramesHeard() const;
  uint64_t GetBytesWritten() const { return bytesWritten_.load(); }
  // How the last play ended (kEndPlayed, kEndSourceError).
  int GetEndResult() const { return endResult_.load(); }
  // Size of the CD+G buffer of the current play and the subcode bytes in it so far.
  uint64_t GetCdgBufferSize() const { return cdgSize_; }
  uint64_t GetSubcodeBytesAppended() const { return subcodeAppended_.load(); }
  const uint8_t* GetCdgBuffer() const { return cdgBuffer_; }

 private:
  // With a clock, the ring reports what it plays to it.
  std::unique_ptr<platform::audio::SoundRing> OpenSound(platform::audio::PlayedClock* clock);
  void ReleasePlay();
  void JoinThreads();
  // Waits up to deadlineMs for both threads to say they are done (and takes the events).
  bool WaitForThreads(uint32_t deadlineMs);
  void ReaderMain(int priority);
  // The source of the song set up for the next play.
  std::unique_ptr<CdgSource> MakeSource() const;
  // CdgSourceSink, on the reader thread.
  bool Reading() const override { return Running(); }
  void OnPositioned(uint32_t skippedFrames) override;
  bool OnBlock(uint8_t* audio, uint32_t audioBytes, const uint8_t* subcode, uint32_t subcodeBytes) override;
  void PlaybackMain(int priority);
  bool UpdatePosition();
  void RefreshTimeText();
  bool WaitForRoom();
  // The user's effect values, read once per chunk on the reader thread.
  CdgEffectSettings CurrentEffects();
  bool WriteChunk(const uint8_t* audio, uint32_t bytes);
  void FailSource(const char* why);
  bool Running() const { return state_.load() == kRunning; }
  void ForgetRenderer(MRwRenderer* renderer);
  static void OnRendererDestroyed(MRwRenderer* renderer);

  // Slots.
  CdgEffectSlots slots_;
  TrackExtentFn trackExtent_ = nullptr;
  RawTrackReaderFn rawTrackReader_ = nullptr;
  uint8_t outputDevice_ = 0;

  // Source.
  int mode_ = kModeWavFile;
  int track_ = 0;
  std::string path_;
  const uint8_t* callerCdg_ = nullptr;
  uint32_t callerCdgSize_ = 0;

  // Run state.
  std::atomic<int> state_{kStopped};
  int flags_ = 0;
  uint32_t startFrame_ = 0;
  uint32_t endFrame_ = 0xFFFFFFFFu;
  std::atomic<uint64_t> totalFrames_{0};
  std::atomic<uint32_t> framesPlayed_{0};  // the interpreter's clock
  std::atomic<uint32_t> framesBase_{0};    // frames skipped before the first played one
  mutable std::mutex textLock_;
  std::string timeText_;
  std::atomic<int> endResult_{kEndPlayed};

  // Pictures.
  mutable std::mutex interpLock_;
  std::unique_ptr<MRwPlayer> interpreter_;
  MRwRenderer* renderer_ = nullptr;
  MRwRenderer* interpRenderer_ = nullptr;  // the renderer the interpreter draws on
  std::vector<uint8_t> ownCdg_;
  uint8_t* cdgBuffer_ = nullptr;  // ownCdg_ or the caller's (written only when ours)
  uint64_t cdgSize_ = 0;
  std::atomic<uint64_t> subcodeAppended_{0};

  // The source of the play (made by Play, gone with the play once its threads have ended).
  int64_t trackSectors_ = 0;
  mutable std::mutex sourceLock_;
  std::unique_ptr<CdgSource> source_;

  // Events.
  platform::Event stopReading_{platform::Event::Reset::Manual};
  platform::Event readerDone_{platform::Event::Reset::Manual};
  platform::Event playbackDone_{platform::Event::Reset::Manual};
  platform::Event positioned_{platform::Event::Reset::Manual};  // reader is at the start frame
  platform::Event threadsMade_{platform::Event::Reset::Manual};  // both thread objects are set
  platform::Event* abortEvent_ = nullptr;

  // The ring and its bookkeeping.
  WindowRef owner_ = nullptr;
  std::unique_ptr<platform::audio::SoundRing> ring_;
  platform::audio::PlayedClock playedClock_;  // what ring_ has played; reset with each play
  platform::Event chunkEnd_{platform::Event::Reset::Auto};
  platform::Event ringStopped_{platform::Event::Reset::Auto};
  platform::Event room_{platform::Event::Reset::Auto};     // the device played a chunk
  platform::Event written_{platform::Event::Reset::Auto};  // the writer put a chunk in
  std::atomic<uint64_t> bytesWritten_{0};
  std::atomic<uint64_t> bytesPlayed_{0};
  std::atomic<bool> audioComplete_{false};  // the last audio of the source is in the ring
  uint32_t writeCursor_ = 0;

  // Effects.
  EffectSettings ownEffects_;
  std::atomic<EffectSettings*> effects_{&ownEffects_};
  VocalDspParams vocalParams_;  // the reader thread's; the fade flag comes from effects_
  PitchShifter shifter_;
  int lastKey_ = 0;
  CdgEffectState effectState_;
  std::atomic<int> peak_{0};
  MusicTap tap_;  // what went into the ring, for the recorder's mix

  // The end.
  EndCallback onEnd_ = nullptr;
  void* endUser_ = nullptr;

  // Threads and the one teardown.
  std::thread reader_;
  std::thread playback_;
  std::mutex stopLock_;
  std::condition_variable stopDone_;
  bool active_ = false;       // a play was started and not yet torn down
  bool tearingDown_ = false;  // one Stop is tearing it down
  std::atomic<bool> stalled_{false};  // a Stop gave up waiting for the threads
  std::atomic<uint32_t> stopDeadlineMs_{kStopDeadlineMs};
};

// The process's one engine.
MCdgPlayer* GetCdgPlayer();
// Deletes the existing engine and makes a new one, which plays drive tracks from the device
// manager's reading drive.
MCdgPlayer* CreateCdgPlayer(MCdgPlayer::WindowRef owner, MRwRenderer* renderer);
void DeleteCdgPlayer();
