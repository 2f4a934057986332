#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/WaveFormat.h"
#include "platform/audio/WaveInDevice.h"
#include "platform/audio/WaveOut.h"

namespace platform::audio {

// Capture devices by number: 0 is the system's default capture device, 1..N are SDL's capture
// devices in the order SDL lists them.
int GetNumInputDevices();
// The device's name (kDefaultDeviceName for 0); empty for a number out of range.
std::string GetInputDeviceName(int number);
std::vector<std::string> GetInputDeviceNames();

enum class WaveInMessage { Open, Close, Data };
// Called on the device's own notification thread, one message at a time and in order: Open once
// when opened, Data once for every added buffer in the order added, when it is full or handed back
// by Stop or Reset (bytesRecorded says how much it holds), Close once after Close. The callback
// may call this device's methods.
using WaveInCallback = std::function<void(WaveInMessage, WaveHeader*)>;

// Wave-in over SDL2 capture: the sound callback only copies into a lock-free ring; the notifier
// thread fills the added buffers from it in order.
class WaveIn : public WaveInDevice {
 public:
  // Opens capture device `deviceNumber` (0, and numbers out of range: the default device),
  // stopped. MMSYSERR_NODRIVER when SDL has no audio, WAVERR_BADFORMAT for a format SDL refuses,
  // MMSYSERR_ALLOCATED when the device cannot be opened.
  static MmResult Open(std::unique_ptr<WaveIn>* out, int deviceNumber, const WaveFormat& format,
                       WaveInCallback callback);
  // Resets and closes a device still open.
  ~WaveIn() override;
  WaveIn(const WaveIn&) = delete;
  WaveIn& operator=(const WaveIn&) = delete;

  MmResult Prepare(WaveHeader* header) override;
  // WAVERR_STILLPLAYING while the buffer is queued.
  MmResult Unprepare(WaveHeader* header) override;
  // Queues a prepared buffer to be filled (WAVERR_UNPREPARED otherwise).
  MmResult AddBuffer(WaveHeader* header) override;
  // Starts and stops capturing. Stop hands back the buffer being filled when it holds anything;
  // the others stay queued.
  MmResult Start() override;
  MmResult Stop() override;
  // Stops and hands back every queued buffer.
  MmResult Reset() override;
  // WAVERR_STILLPLAYING while buffers are queued. Returns once every message is delivered, unless
  // called from the callback itself.
  MmResult Close() override;
  // The SDL name of the opened device; empty for the default device.
  const std::string& DeviceName() const override;

  struct State;

 private:
  explicit WaveIn(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace platform::audio
