#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/WaveOut.h"
#include "platform/sync/Event.h"
#include "playback/DSWaveOutDev.h"

// What the sound output tells the player that feeds it, from its own thread.
class AudioSinkOwner {
 public:
  virtual ~AudioSinkOwner() = default;
  // Whether the source has delivered its last buffer.
  virtual bool StreamEnded() const = 0;
  // The buffer stamped `time` has been played.
  virtual void OnPlayedUpTo(int64_t time) = 0;
  // The last buffer of the song has played; called before the device lets the owner hear of it.
  virtual void OnSongOver() = 0;
  // The device was closed after the song's end.
  virtual void OnClosedAtEnd() = 0;
  // The device refused a buffer: the play cannot go on.
  virtual void OnDeviceFault() = 0;
  // The sink's thread is ending.
  virtual void OnThreadEnd() = 0;
};

// The audio player's sound output: the wave-out device ("AudioDriver" 1) with the thread that
// takes its messages, or the DirectSound-style device ("AudioDriver" 2), which is fed one device
// buffer at a time and followed by a thread of its own. The wave-out device is opened for each play
// and closed by one routine; the DirectSound-style device stays open between plays.
class AudioSink {
 public:
  AudioSink(AudioSinkOwner& owner, platform::Event& stop) : owner_(owner), stop_(stop) {}
  ~AudioSink();
  AudioSink(const AudioSink&) = delete;
  AudioSink& operator=(const AudioSink&) = delete;

  // The mutex every wave-out call on the device is made under (shared by the players of the
  // process); without one, the sink uses its own.
  void SetMutex(std::recursive_mutex* mutex) { mutex_ = mutex; }
  bool HasMutex() const { return mutex_ != nullptr; }
  void UseOwnMutex() { mutex_ = &ownMutex_; }

  // Opens the DirectSound-style device if it is not open yet.
  bool OpenDirectSound();
  const CDSWaveOutDev* DirectSoundDevice() const { return dsDevice_.get(); }
  // Opens the output for a play and starts its thread; false when the device cannot be opened.
  bool Start(bool directSound);
  // Hands a buffer of the play (stamped with its time) to the device.
  void Queue(const uint8_t* data, uint32_t length, int64_t time);
  // What is collected for the DirectSound-style device goes to it now (the source has ended).
  // Called before the owner marks the end, so the follower cannot take the song for over first.
  void Flush();
  // The owner marked the end of the source: the sink's thread looks whether the song is over.
  void Wake();
  // Buffers handed to the wave-out device and not given back yet.
  int Queued() const { return queued_; }
  // True from the start of a play until its last buffer has been played (or it was stopped).
  bool IsOpen() const;
  // Bytes of this play's buffers heard by now: what pictures that go with the sound follow.
  // From any thread; it stays at the end of the play until the next one starts.
  uint64_t HeardBytes() const;

  enum class CloseTrace { None, Reset, Closing };
  enum class Closed { NoDevice, Closed, Failed };
  // The one way the wave-out device is closed: under the wave-out mutex, reset (which hands back
  // every queued buffer), close and forget. With `songOver`, the owner hears of the song's end
  // while the device closes.
  Closed Close(CloseTrace trace, bool songOver = false);
  // Stops what the DirectSound-style device plays; its follower stops following.
  void Rewind();
  // Closes the wave-out device and ends the sink's thread.
  void Join();
  // Lets the DirectSound-style device go.
  void Release();

 private:
  struct Block;
  enum class Msg { Open, Close, Done, EndOfStream };

  void Post(Msg msg, platform::audio::WaveHeader* header);
  void WaveOutThread();
  void Collect(const uint8_t* data, uint32_t length, int64_t time);
  void HandCollected();
  void DsThread();
  std::recursive_mutex& Mutex() const { return mutex_ ? *mutex_ : ownMutex_; }

  AudioSinkOwner& owner_;
  platform::Event& stop_;
  std::recursive_mutex* mutex_ = nullptr;
  mutable std::recursive_mutex ownMutex_;  // used when the owner gave none
  std::thread thread_;

  std::unique_ptr<platform::audio::WaveOut> device_;
  platform::audio::PlayedClock clock_;  // the wave-out device of the play reports to it
  std::atomic<int> queued_{0};
  std::mutex msgLock_;
  std::condition_variable msgWake_;
  std::deque<std::pair<Msg, platform::audio::WaveHeader*>> messages_;
  // How long the wave-out thread waits for a message before it looks whether it was asked to end.
  static constexpr int kMessageWaitMs = 100;
  bool quit_ = false;  // under msgLock_: Join asks the wave-out thread to end once the device is gone

  // "AudioDriver" 2: the collected audio goes to the device one device buffer at a time.
  static constexpr uint32_t kDsBufferBytes = 44100;
  static constexpr int kDsBufferCount = 3;
  platform::Event dsNotify_{platform::Event::Reset::Auto, true};
  std::unique_ptr<CDSWaveOutDev> dsDevice_;
  std::atomic<bool> dsMode_{false};  // the play going on uses it
  std::atomic<bool> dsActive_{false};
  std::atomic<bool> dsQuit_{false};
  platform::Event dsWake_{platform::Event::Reset::Auto};
  std::vector<uint8_t> collect_;
  int64_t collectTime_ = 0;
  std::mutex dsLock_;
  std::vector<int64_t> dsTimes_;  // time stamp of each buffer handed to the device in this play
  uint64_t dsPlayedAtStart_ = 0;
  std::atomic<uint64_t> dsHeardAtStart_{0};
};
