/*
 * Opens wave-out devices through the media module, either by number or by device. The numbered
 * form checks that audio is available and that the number is in range before mapping it to a
 * device.
 */
#include "platform/audio/WaveOut.h"

#include "platform/media/MediaModule.h"

namespace platform::audio {

MmResult WaveOut::Open(std::unique_ptr<WaveOut>* out, int deviceNumber, const WaveFormat& format,
                       WaveOutCallback callback, PlayedClock* clock) {
  if (!InitAudio()) return MMSYSERR_NODRIVER;
  if (deviceNumber < 0 || deviceNumber >= GetNumOutputDevices()) return MMSYSERR_BADDEVICEID;
  return Open(out, OutputDeviceForNumber(deviceNumber), format, std::move(callback), clock);
}

MmResult WaveOut::Open(std::unique_ptr<WaveOut>* out, const OutputDevice& device,
                       const WaveFormat& format, WaveOutCallback callback, PlayedClock* clock) {
  if (!out) return MMSYSERR_INVALPARAM;
  // Cleared first, so the early returns below leave *out empty.
  out->reset();
  MediaModule* media = GetMediaModule();
  if (!media) return MMSYSERR_NODRIVER;
  return media->OpenWaveOut(out, device, format, std::move(callback), clock);
}

}  // namespace platform::audio
