#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform::audio {

// Starts SDL's audio for the process (once; it stays up until exit). False when no audio driver
// can be started, with SDL's reason in *error.
bool InitAudio(std::string* error = nullptr);

// SDL's device calls (open, close, listing) are made under this lock: SDL keeps its open devices
// in one table without a lock of its own. Never taken inside a device callback.
std::recursive_mutex& SdlAudioLock();

// Output devices by number: 0 is the system's default device, 1..N are SDL's output devices in the
// order SDL lists them. The mixer devices have the same numbers and names.
constexpr const char* kDefaultDeviceName = "Default device";
// Mixer device names are cut to this many characters, as the mixer capabilities hold them.
constexpr size_t kMaxDeviceNameChars = 31;

// A device name cut to kMaxDeviceNameChars (on a UTF-8 character boundary).
std::string CutDeviceName(const std::string& name);

// SDL's own list of output or capture devices, in its order.
std::vector<std::string> SdlDeviceNames(bool capture);

int GetNumOutputDevices();
// The device's full name; empty for a number out of range.
std::string GetOutputDeviceName(int number);
// The mixer device names, in device-number order, cut to kMaxDeviceNameChars.
std::vector<std::string> GetMixerDeviceNames();
int GetNumMixerDevices();
std::string GetMixerDeviceName(int number);

// A device to open: an SDL output device by its name, or the default device (empty name).
struct OutputDevice {
  std::string sdlName;
  bool IsDefault() const { return sdlName.empty(); }
};

// The first SDL output device whose name, cut to kMaxDeviceNameChars, equals mixerName; the default
// device when none does.
OutputDevice ChooseOutputDevice(const std::string& mixerName);
// The same for a card number (the "CardSelect" value): the mixer name of that card is matched; a
// number that names no card gives the default device.
OutputDevice ChooseOutputDeviceForCard(int cardNumber);
// The device a wave-out device number opens (0 and numbers out of range: the default device).
OutputDevice OutputDeviceForNumber(int number);

// How many device buffers the sound system holds beyond the one the device callback filled last
// before that one is heard: none for the file and null drivers (they take a buffer as they
// play it), one for a sound server or a sound card (SDL keeps it a buffer ahead).
int DeviceQueuePeriods();

// Opens an SDL output for PCM of this rate, sample size (8 or 16 bits) and channel count, started,
// with small device buffers so the play position stays close to what is heard (about 12 ms at
// 44100 Hz). The SDL device id, or 0 with SDL's reason. Call under SdlAudioLock.
uint32_t OpenSdlOutput(const OutputDevice& device, int rate, int bits, int channels,
                       void (*callback)(void* user, uint8_t* stream, int bytes), void* user);

}  // namespace platform::audio
