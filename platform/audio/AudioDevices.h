#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::audio {

// Starts SDL's audio for the process (once; it stays up until exit). False when no audio driver
// can be started, with SDL's reason in *error, or when the media module that holds SDL cannot be
// loaded.
bool InitAudio(std::string* error = nullptr);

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

}  // namespace platform::audio
