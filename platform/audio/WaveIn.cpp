/*
 * Numbers capture devices and opens one through the media module. Number 0 is always the default
 * device, and SDL's capture names follow from 1, queried afresh on each call. Without audio there
 * are no devices at all.
 */
#include "platform/audio/WaveIn.h"

#include "platform/audio/AudioDevices.h"
#include "platform/media/MediaModule.h"

namespace platform::audio {

namespace {

std::vector<std::string> SdlInputNames() { return SdlDeviceNames(true); }

}  // namespace

int GetNumInputDevices() {
  if (!InitAudio()) return 0;
  return 1 + static_cast<int>(SdlInputNames().size());
}

std::string GetInputDeviceName(int number) {
  if (number < 0 || !InitAudio()) return {};
  if (number == 0) return kDefaultDeviceName;
  const auto names = SdlInputNames();
  // With three names, numbers 1..3 read names[0..2], and 4 gives an empty name.
  if (static_cast<size_t>(number) > names.size()) return {};
  return names[static_cast<size_t>(number) - 1];
}

std::vector<std::string> GetInputDeviceNames() {
  std::vector<std::string> out;
  if (!InitAudio()) return out;
  out.push_back(kDefaultDeviceName);
  for (const auto& n : SdlInputNames()) out.push_back(n);
  return out;
}

MmResult WaveIn::Open(std::unique_ptr<WaveIn>* out, int deviceNumber, const WaveFormat& format,
                      WaveInCallback callback) {
  if (!out) return MMSYSERR_INVALPARAM;
  MediaModule* media = GetMediaModule();
  if (!media) return MMSYSERR_NODRIVER;
  // Zero, negative and out-of-range numbers all give an empty name, which stands for the default
  // device.
  const std::string name = deviceNumber > 0 ? GetInputDeviceName(deviceNumber) : std::string();
  return media->OpenWaveIn(out, name, format, std::move(callback));
}

}  // namespace platform::audio
