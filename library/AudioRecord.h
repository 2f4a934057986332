#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/WaveIn.h"
#include "platform/sync/Event.h"

namespace platform::audio {
class CaptureMixer;
}

// Records the microphone into the take "song.wav" in the user's temporary folder: 44100 Hz
// 16-bit stereo, two buffers of 30,572 bytes going round between the capture device and the
// recorder's own thread. Buffers are metered from the start, and written only once the start
// event is set (when the music starts).
class CAudioRecord {
 public:
  static constexpr uint32_t kBufferBytes = 30572;
  // How long StopRecord waits for the buffers and for the device to close.
  static constexpr int kStopDeadlineMs = 3000;

  CAudioRecord();
  ~CAudioRecord();
  CAudioRecord(const CAudioRecord&) = delete;
  CAudioRecord& operator=(const CAudioRecord&) = delete;

  static std::string GetTakePath();
  // 0 on success, else the device's error code, or 1 for a failure of the recorder's own.
  int StartRecord(platform::Event* startEvent);
  // Completes the take with what was recorded. 0 on success, else 1 or the device's error code.
  int StopRecord();
  int PauseRecord();
  int ResumeRecord();
  bool IsRecording() const { return device_ != nullptr; }

  // Opens the capture device; null (the default) opens the sound card through WaveIn.
  using DeviceOpener = platform::audio::MmResult (*)(std::unique_ptr<platform::audio::WaveInDevice>* out,
                                                     int deviceNumber, const platform::audio::WaveFormat& format,
                                                     platform::audio::WaveInCallback callback);
  static void SetDeviceOpener(DeviceOpener open);

  // The main view's microphone level (a percentage), read for every buffer while set.
  static void SetLevelSource(const std::atomic<int>* level);

  // Sample bytes in the take so far.
  uint64_t BytesWritten() const { return bytesWritten_.load(); }
  // The ALSA card whose mixer the last start switched; empty when there was none.
  const std::string& MixerCard() const { return mixerCard_; }

 private:
  struct Message {
    platform::audio::WaveInMessage what;
    platform::audio::WaveHeader* header;
  };
  void Post(platform::audio::WaveInMessage what, platform::audio::WaveHeader* header);
  void ThreadMain(platform::Event* startEvent);
  void Process(platform::audio::WaveHeader* header, bool started);
  void Release();

  std::mutex deviceLock_;  // device_ and active_ between the UI thread and the recorder's thread
  std::unique_ptr<platform::audio::WaveInDevice> device_;
  std::unique_ptr<platform::audio::CaptureMixer> mixer_;
  std::string mixerCard_;
  std::vector<uint8_t> block_;
  platform::audio::WaveHeader headers_[2];
  int fd_ = -1;
  std::mutex fileLock_;  // the thread's writes and the stop's patch and close
  bool abandoned_ = false;

  std::thread thread_;
  std::mutex queueLock_;
  std::condition_variable queueWake_;
  std::deque<Message> queue_;
  bool quit_ = false;

  std::atomic<bool> active_{false};
  std::atomic<int> returned_{0};
  std::atomic<uint64_t> bytesWritten_{0};
  float boost_ = 0;
  bool invert_ = false;
};
