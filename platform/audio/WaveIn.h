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

// Wave-in over SDL2 capture (in the media module): the sound callback only copies into a
// lock-free ring; the notifier thread fills the added buffers from it in order. Stop hands back
// the buffer being filled when it holds anything (the others stay queued), Reset every queued
// buffer; the device's name is the SDL name, empty for the default device. A device still open
// is reset and closed when it goes.
class WaveIn : public WaveInDevice {
 public:
  // Opens capture device `deviceNumber` (0, and numbers out of range: the default device),
  // stopped. MMSYSERR_NODRIVER when SDL has no audio (or the media module cannot be loaded),
  // WAVERR_BADFORMAT for a format SDL refuses, MMSYSERR_ALLOCATED when the device cannot be
  // opened.
  static MmResult Open(std::unique_ptr<WaveIn>* out, int deviceNumber, const WaveFormat& format,
                       WaveInCallback callback);
  WaveIn(const WaveIn&) = delete;
  WaveIn& operator=(const WaveIn&) = delete;

 protected:
  WaveIn() = default;
};

}  // namespace platform::audio
