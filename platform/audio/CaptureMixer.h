#pragma once

#include <memory>
#include <string>

namespace platform::audio {

// The two mixer steps of a recording: the microphone as the capture source, and the speakers not
// muted. Each is best effort: a card without such controls, or a system without a hardware mixer
// (PulseAudio or PipeWire only), records all the same.
class CaptureMixer {
 public:
  virtual ~CaptureMixer() = default;
  // True when a microphone capture control was found and switched on.
  virtual bool SelectMicrophone() = 0;
  // True when a playback switch of the speakers was found and set.
  virtual bool SetSpeakerMute(bool mute) = 0;
  // The mixer's card ("hw:0", "default"); empty for none.
  virtual std::string Card() const = 0;
};

// Does nothing, and says so.
class NoCaptureMixer : public CaptureMixer {
 public:
  bool SelectMicrophone() override { return false; }
  bool SetSpeakerMute(bool) override { return false; }
  std::string Card() const override { return {}; }
};

// The ALSA card whose name or long name the capture device's name contains ("hw:N"); "default"
// for the default device (empty name); empty when no card matches (or the media module that holds
// ALSA cannot be loaded).
std::string AlsaCardForDevice(const std::string& deviceName);
// The ALSA simple mixer of that card; a NoCaptureMixer when there is none or it cannot be opened.
std::unique_ptr<CaptureMixer> OpenCaptureMixer(const std::string& deviceName);

}  // namespace platform::audio
