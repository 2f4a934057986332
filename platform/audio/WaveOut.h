#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/audio/AudioDevices.h"
#include "platform/audio/PlayedClock.h"
#include "platform/audio/WaveFormat.h"

namespace platform::audio {

// A buffer handed to the device. It stays the caller's; the device reads it between Write and
// the Done message and never after.
struct WaveHeader {
  uint8_t* data = nullptr;
  uint32_t bufferLength = 0;
  uint32_t bytesRecorded = 0;  // capture: bytes filled when the buffer came back
  uintptr_t user = 0;
  uint32_t flags = 0;
};
constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_INQUEUE = 0x10;

enum class WaveOutMessage { Open, Close, Done };
// Called on the device's own notification thread, one message at a time and in order: Open once
// when opened, Done once for every written buffer in the order written (also for buffers returned
// by Reset), Close once after Close. The callback may call this device's methods.
using WaveOutCallback = std::function<void(WaveOutMessage, WaveHeader*)>;

// Wave-out over SDL2 (in the media module): buffers are played in the order written, with
// silence in between when the queue runs dry.
class WaveOut {
 public:
  // Opens device number `deviceNumber` (0: the default device; see AudioDevices.h). `clock`, when
  // given, is told of every buffer the device takes (configured for this format here, reset by
  // its owner); otherwise the device keeps a clock of its own.
  static MmResult Open(std::unique_ptr<WaveOut>* out, int deviceNumber, const WaveFormat& format,
                       WaveOutCallback callback, PlayedClock* clock = nullptr);
  // MMSYSERR_NODRIVER also when the media module cannot be loaded.
  static MmResult Open(std::unique_ptr<WaveOut>* out, const OutputDevice& device,
                       const WaveFormat& format, WaveOutCallback callback, PlayedClock* clock = nullptr);
  // Resets and closes a device still open.
  virtual ~WaveOut() = default;
  WaveOut(const WaveOut&) = delete;
  WaveOut& operator=(const WaveOut&) = delete;

  virtual MmResult Prepare(WaveHeader* header) = 0;
  // WAVERR_STILLPLAYING while the buffer is queued.
  virtual MmResult Unprepare(WaveHeader* header) = 0;
  // Queues a prepared buffer (WAVERR_UNPREPARED otherwise).
  virtual MmResult Write(WaveHeader* header) = 0;
  // Stops playing and hands every queued buffer back as done; the position returns to 0.
  virtual MmResult Reset() = 0;
  // WAVERR_STILLPLAYING while buffers are queued. Returns once every message is delivered, unless
  // called from the callback itself, where the rest follows when the callback returns.
  virtual MmResult Close() = 0;
  // Low word: left, high word: right; 0xFFFF is full volume (samples pass unchanged).
  virtual MmResult SetVolume(uint32_t volume) = 0;
  virtual MmResult GetVolume(uint32_t* volume) const = 0;
  // Bytes handed to the sound device since open or the last Reset.
  virtual uint64_t BytesPlayed() const = 0;
  // Bytes of the written buffers heard by now (see PlayedClock), counted from open: a Reset drops
  // what was queued and counts on from what was heard.
  virtual uint64_t HeardBytes() const = 0;
  virtual const WaveFormat& Format() const = 0;

 protected:
  WaveOut() = default;
};

}  // namespace platform::audio
