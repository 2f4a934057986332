/*
 * Numbers the program's output devices: 0 is the default device and 1..N follow SDL's list, and
 * the mixer device names are that same list cut to a fixed length. Every query goes through the
 * media module; without it the lists are empty and InitAudio fails. ChooseOutputDevice maps a cut
 * mixer name back to the first full SDL name that cuts to it.
 */
#include "platform/audio/AudioDevices.h"

#include "platform/media/MediaModule.h"

namespace platform::audio {

// Example: with the limit 31, a two-byte character starting at byte 30 makes name[31] a
// continuation byte, so the result keeps 30 bytes.
std::string CutDeviceName(const std::string& name) {
  if (name.size() <= kMaxDeviceNameChars) return name;
  // Cut on a character boundary so a UTF-8 name stays valid.
  size_t n = kMaxDeviceNameChars;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

namespace {

std::string Cut(const std::string& name) { return CutDeviceName(name); }

std::vector<std::string> SdlOutputNames() { return SdlDeviceNames(false); }

}  // namespace

std::vector<std::string> SdlDeviceNames(bool capture) {
  MediaModule* media = GetMediaModule();
  return media ? media->SdlDeviceNames(capture) : std::vector<std::string>{};
}

bool InitAudio(std::string* error) {
  MediaModule* media = GetMediaModule();
  if (!media) {
    if (error) *error = MediaModuleError();
    return false;
  }
  return media->InitAudio(error);
}

int GetNumOutputDevices() {
  // The 1 is the default device, counted ahead of SDL's list.
  if (!InitAudio()) return 0;
  return 1 + static_cast<int>(SdlOutputNames().size());
}

std::string GetOutputDeviceName(int number) {
  if (number < 0) return {};
  if (!InitAudio()) return {};
  if (number == 0) return kDefaultDeviceName;
  auto names = SdlOutputNames();
  // Numbers are 1-based here: with 3 SDL names, 3 is the last valid number and 4 gives an empty
  // name.
  if (static_cast<size_t>(number) > names.size()) return {};
  return names[number - 1];
}

std::vector<std::string> GetMixerDeviceNames() {
  std::vector<std::string> out;
  if (!InitAudio()) return out;
  out.push_back(kDefaultDeviceName);
  for (const auto& n : SdlOutputNames()) out.push_back(Cut(n));
  return out;
}

int GetNumMixerDevices() { return static_cast<int>(GetMixerDeviceNames().size()); }

std::string GetMixerDeviceName(int number) {
  auto names = GetMixerDeviceNames();
  if (number < 0 || static_cast<size_t>(number) >= names.size()) return {};
  return names[number];
}

OutputDevice ChooseOutputDevice(const std::string& mixerName) {
  // An empty mixer name never matches, and empty SDL names are skipped, so neither picks a device
  // by accident.
  if (mixerName.empty()) return {};
  for (const auto& n : SdlOutputNames())
    if (!n.empty() && Cut(n) == mixerName) return {n};
  return {};
}

OutputDevice ChooseOutputDeviceForCard(int cardNumber) {
  if (cardNumber <= 0) return {};
  return ChooseOutputDevice(GetMixerDeviceName(cardNumber));
}

OutputDevice OutputDeviceForNumber(int number) {
  if (number <= 0) return {};
  return {GetOutputDeviceName(number)};
}

}  // namespace platform::audio
