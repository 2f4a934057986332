#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AudioDevices.h"
#include "platform/audio/WaveFormat.h"
#include "platform/audio/WaveOut.h"
#include "platform/sync/Event.h"
#include "playback/DirectWav.h"

// The DirectSound-style output device of the audio player: a few short buffers, each played
// once and announced on the notify event when it has played, started one after the other by a
// play thread of the device. It plays through the same sound output as wave-out.
class CDSWaveOutDev : public CDirectWav {
 public:
  CDSWaveOutDev();
  // Rewinds, releases the buffers and ends the play thread.
  ~CDSWaveOutDev() override;

  // Opens `device` (null: the default device) for `format` with `bufferCount` buffers of
  // `bufferBytes` each; `notifyEvent` (the caller's, it must outlive the device) is set each time
  // a buffer has played to its end. 0 on success, CO_E_NOTINITIALIZED when no sound output could
  // be opened, E_OUTOFMEMORY, or -1 on other failures.
  HRESULT Open(const platform::audio::OutputDevice* device, const platform::audio::WaveFormat& format,
               platform::Event* notifyEvent, uint32_t bufferBytes, int bufferCount);

  bool IsPlaying() const override;
  // Stops every buffer; each starts from its beginning next time.
  HRESULT Rewind() override;
  HRESULT GetErrorText(HRESULT, char*, size_t) const override { return 0; }

  // Copies up to one buffer's worth of `data` into the next buffer in turn, as soon as that
  // buffer has played, and has the play thread start it behind the buffers still playing. False
  // when the device is not open, `abort` (may be null) was set while waiting for the buffer, or
  // the device has not given the buffer back within kBufferWaitMs (it no longer plays).
  bool PlayBuffer(const uint8_t* data, uint32_t bytes, platform::Event* abort);
  // Every buffer plays in far less; a device that keeps one longer is stuck.
  static constexpr uint32_t kBufferWaitMs = 10000;
  // How long the play thread waits for a buffer before it looks again whether it is to end.
  static constexpr uint32_t kIdleWaitMs = 500;
  // Buffers that have played to their end since the device was opened (a rewound one does not
  // count).
  uint64_t BuffersPlayed() const;
  // Bytes of the buffers heard by now since the device was opened (see PlayedClock).
  uint64_t HeardBytes() const { return device_ ? device_->HeardBytes() : 0; }
  uint32_t BufferSize() const { return bufferSize_; }
  int BufferCount() const { return static_cast<int>(buffers_.size()); }

 private:
  struct Buffer {
    std::vector<uint8_t> data;
    platform::audio::WaveHeader header;
    uint32_t notifyPosition = 0;  // its last byte
    bool playing = false;
    uint64_t generation = 0;  // the rewind count when it was started
  };
  // What the feeder hands the play thread.
  struct PlayParams {
    platform::Event* notify = nullptr;
    platform::Event done{platform::Event::Reset::Auto};
    platform::Event go{platform::Event::Reset::Auto};
    Buffer* buffer = nullptr;
    bool started = false;
    platform::Event quit{platform::Event::Reset::Manual};
  };

  void PlayThread();
  void OnDeviceMessage(platform::audio::WaveOutMessage message, platform::audio::WaveHeader* header);

  HRESULT createResult_ = 0;
  std::unique_ptr<platform::audio::WaveOut> device_;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  platform::audio::WaveFormat format_;
  uint32_t bufferSize_ = 0;
  platform::Event* notifyEvent_ = nullptr;

  PlayParams params_;
  std::thread playThread_;
  std::mutex feedLock_;  // one feeder at a time
  mutable std::mutex lock_;
  std::condition_variable changed_;
  int next_ = 0;
  uint64_t generation_ = 0;
  uint64_t played_ = 0;
};
