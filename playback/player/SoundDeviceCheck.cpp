#include "playback/player/SoundDeviceCheck.h"

#include "platform/audio/AudioDevices.h"
#include "platform/audio/SoundRing.h"
#include "platform/audio/WaveFormat.h"

namespace sounddevice {

namespace audio = platform::audio;

std::string NotOpenedText(const std::string& deviceName, const std::string& why) {
  // The engine's own warning, for every kind of song, with the device and the reason it gave.
  return "An audio sound card is not installed in this computer.\nYou will not be able to hear the "
         "audio when you play Karaoke CDG or Audio CD files.\n\nThe sound device \"" +
         deviceName + "\" could not be opened" + (why.empty() ? std::string(".") : ":\n" + why);
}

std::string Problem(int cardNumber) {
  std::string name = cardNumber > 0 ? audio::GetMixerDeviceName(cardNumber) : std::string();
  if (name.empty()) name = audio::kDefaultDeviceName;
  std::string why;
  // A short silent ring, opened and closed again: what either engine opens first.
  if (audio::SoundRing::Create(audio::ChooseOutputDeviceForCard(cardNumber), audio::WaveFormat::CdAudio(), 4 * 4096, &why))
    return {};
  return NotOpenedText(name, why);
}

}  // namespace sounddevice
