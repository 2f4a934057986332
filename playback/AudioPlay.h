#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/WaveOut.h"
#include "platform/media/Reader.h"
#include "platform/sync/Event.h"
#include "playback/AudioSink.h"
#include "playback/DSWaveOutDev.h"
#include "playback/DecodeFile.h"
#include "playback/EffectSettings.h"
#include "playback/EffectsChain.h"
#include "playback/MusicTap.h"
#include "playback/ReaderDriver.h"
#include "playback/SoundTouchKey.h"
#include "playback/VocalDsp.h"

// Plays compressed songs (MP3, WMA, http streams) through wave-out with key change, vocal
// removal, channel select and volume, keeping a copy of what it plays in "music.wav"; or decodes
// them to a file (decode mode). The media reader decodes on its own thread and hands each buffer
// to OnSample, which runs the effects chain and hands the result to the sound output (AudioSink).
class CAudioPlay : public platform::media::ReaderCallback, private AudioSinkOwner {
 public:
  using HRESULT = platform::media::HRESULT;

  CAudioPlay();
  ~CAudioPlay() override;
  CAudioPlay(const CAudioPlay&) = delete;
  CAudioPlay& operator=(const CAudioPlay&) = delete;

  HRESULT Init();

  // The mutex every wave-out call on the device is made under; shared by the players of the
  // process by name (see WaveOutMutex).
  void SetWaveOutMutex(std::recursive_mutex* mutex) { sink_.SetMutex(mutex); }
  // A process-wide mutex by name, made on first use and kept until exit.
  static std::recursive_mutex* WaveOutMutex(const std::string& name);

  void SetStatusEvent(platform::Event* event) { statusEvent_ = event; }
  // The first sample of a play waits for this event (when given) before anything is played.
  void SetAudioGate(platform::Event* gate) { driver_.SetGate(gate); }
  // The main view's music volume in percent; it writes it while the reader's thread reads it.
  void SetVolumeSource(const std::atomic<int>* percent) { effects_.SetVolumeSource(percent); }
  // How long opening a file or stream may take before Play gives up on it.
  void SetOpenDeadlineMs(uint32_t ms) { openDeadlineMs_ = ms; }
  // How long a playing stream may send nothing before its song ends in error.
  void SetStallDeadlineMs(uint32_t ms) { driver_.Reader().SetStallTimeout(std::chrono::milliseconds(ms)); }
  // How long ReadHeaderInfo waits for a file or stream of its own to open.
  void SetHeaderOpenDeadlineMs(uint32_t ms) { headerOpenDeadlineMs_ = ms; }
  // Whether a play keeps the "music.wav" copy (on by default). A player that only measures
  // songs keeps none: the copy belongs to the song last played, which the recorder mixes with.
  void SetKeepMusicCopy(bool keep) { keepMusicCopy_ = keep; }
  bool SetKey(int key);
  int GetKey() const { return effects_.Key(); }
  bool SetChannelMode(int mode);
  int GetChannelMode() const { return effects_.ChannelMode(); }
  bool SetVocalRemoval(bool on);
  bool GetVocalRemoval() const { return effects_.VocalRemoval(); }
  // Sets the fade flag of the vocal remover's parameter block.
  void SetVocalFade(bool on) { effects_.SetVocalFade(on); }
  bool GetVocalFade() const { return effects_.VocalFade(); }

  // Plays `path` (a file path or an http URL), or with an output path decodes it into that file
  // after 44 bytes left for the caller's WAV header.
  HRESULT Play(const std::string& path, const std::string* outputPath = nullptr);
  HRESULT Stop();
  HRESULT StopReader(bool closeDevice);
  void Exit();

  // Header values of the open file, or of `path` (opened and closed for it) when given.
  HRESULT ReadHeaderInfo(const std::string* path = nullptr, std::string* title = nullptr,
                         std::string* author = nullptr, std::string* publisher = nullptr,
                         std::string* albumTitle = nullptr, std::string* track = nullptr);
  int64_t GetDurationMs() const { return duration_ / 10000; }
  std::string GetTimeText() const;
  std::string GetLastErrorText() const;
  int GetPeak() const { return peak_; }
  bool IsEndOfStream() const { return endOfStream_; }
  bool IsStreaming() const { return streaming_; }
  // The DirectSound-style device ("AudioDriver" 2), null while none is open.
  const CDSWaveOutDev* GetDirectSoundDevice() const { return sink_.DirectSoundDevice(); }
  // True from the start of a play until its last buffer has been played (or it was stopped).
  bool IsDeviceOpen() const;
  // Frames of the play heard by now, from any thread: the device's buffer and what the sound
  // system still holds are not counted until they have played.
  uint32_t FramesHeard() const { return static_cast<uint32_t>(sink_.HeardBytes() / 4); }
  // What is left of the song (100-ns units) after what has been heard of it.
  int64_t GetRemaining() const;
  uint64_t BytesDecoded() const { return decodeFile_.Bytes(); }
  // What the reader answered last (its open, its end of stream, its stop or close).
  HRESULT GetReaderResult() const { return driver_.LastResult(); }
  // How the stream of the last play ended: the reader's failure when it broke off or could not be
  // decoded (kept through the stop and close that follow), S_OK otherwise.
  HRESULT GetStreamResult() const { return streamResult_; }
  // Decode mode: S_OK once the decoded file is complete and stands under the output name; a
  // failure when it could not be written (the output name then keeps what it held before).
  HRESULT GetDecodeResult() const { return decodeFile_.Result(); }
  // Why the decoded file could not be written, in words ("" when it could).
  std::string GetDecodeErrorText() const { return decodeFile_.ErrorText(); }
  // True while the first sample of a play waits at the audio gate.
  bool IsWaitingAtGate() const { return driver_.IsWaitingAtGate(); }
  // The copy of what is played (in the private temp folder).
  static std::string MusicTapPath();

  // The media reader's callbacks.
  void OnStatus(platform::media::WmtStatus status, HRESULT hr) override;
  HRESULT OnSample(uint32_t outputNumber, int64_t sampleTime, int64_t sampleDuration,
                   uint32_t flags, uint8_t* data, uint32_t length) override;
  void OnTime(int64_t time) override;

 private:
  HRESULT Fail(const char* text, HRESULT hr);
  void CloseOutputFile();
  // The key and the vocal remover can be left out (the shifter's flushed rest has been through
  // both); the user's settings are only read, never changed. Returns where the result lies.
  PcmSpan ApplyEffects(PcmSpan pcm, bool withKey = true, bool withVocal = true);
  void QueueToDevice(const uint8_t* data, uint32_t length, int64_t time);
  void FlushSoundTouch();
  void DeviceClose();
  void SetTimeText(int64_t remaining);
  void TapStart();
  void TapAppend(const uint8_t* data, uint32_t length);
  void TapFinish();

  // What the sound output reports.
  bool StreamEnded() const override;
  void OnPlayedUpTo(int64_t time) override;
  void OnSongOver() override;
  void OnClosedAtEnd() override;
  void OnDeviceFault() override;
  void OnThreadEnd() override;

  // Ends every wait of the player and of its parts.
  platform::Event stopEvent_{platform::Event::Reset::Manual};
  // The reader's worker runs the callbacks on the members below; the destructor ends it first.
  ReaderDriver driver_{*this, stopEvent_};
  uint32_t openDeadlineMs_ = 10000;
  uint32_t headerOpenDeadlineMs_ = 30000;
  std::atomic<HRESULT> streamResult_{0};
  platform::Event* statusEvent_ = nullptr;
  std::atomic<int64_t> duration_{0};
  std::atomic<int64_t> position_{0};
  mutable std::mutex textLock_;
  std::string timeText_;
  std::string lastError_;
  std::atomic<bool> endOfStream_{false};
  std::atomic<bool> streaming_{false};
  std::atomic<bool> decoding_{false};  // read by the reader thread, which may still end the last play
  DecodeFile decodeFile_;
  int outputMode_ = 1;
  bool initDone_ = false;
  bool exited_ = false;

  EffectSettings effects_;
  VocalDspParams vocalParams_;  // the reader thread's; the fade flag comes from effects_
  SoundTouchKey key_;
  // This player's order: the vocal remover before the key change.
  EffectsChain chain_{EffectsChain::Order::kVocalThenKey, EffectsChain::VolumeLaw::kPercentSquared};
  std::vector<uint8_t> work_;
  std::atomic<int> peak_{0};

  bool keepMusicCopy_ = true;
  MusicTap tap_;
  // Last: its thread reports to the members above, so it goes first.
  AudioSink sink_{*this, stopEvent_};
};
