/*
 * Tells whether a song can be heard by asking for a small CD-audio sound ring on the card's chosen
 * output, and turns a refusal into the text the user sees.
 */
#include "playback/player/SoundDeviceCheck.h"

#include "platform/audio/AudioDevices.h"
#include "platform/audio/SoundRing.h"
#include "platform/audio/WaveFormat.h"

namespace sounddevice {

namespace audio = platform::audio;

std::string NotOpenedText(const std::string& deviceName, const std::string& why) {
  // An empty reason ends the first sentence with a period; otherwise a colon and a line break come
  // before the reason.
  return "No song can be heard: the sound device \"" + deviceName + "\" could not be opened" +
         (why.empty() ? std::string(".") : ":\n" + why) +
         "\n\nConnect or switch on a sound device, or choose another one, and play the song again.";
}

std::string Problem(int cardNumber) {
  // Card 0 and negative numbers skip the mixer lookup. A card whose mixer name comes back empty is
  // shown under the default device's name as well.
  std::string name = cardNumber > 0 ? audio::GetMixerDeviceName(cardNumber) : std::string();
  if (name.empty()) name = audio::kDefaultDeviceName;
  std::string why;
  // A short silent ring, opened and closed again: what either engine opens first.
  if (audio::SoundRing::Create(audio::ChooseOutputDeviceForCard(cardNumber), audio::WaveFormat::CdAudio(), 4 * 4096, &why))
    return {};
  return NotOpenedText(name, why);
}

}  // namespace sounddevice
