/*
 * Finds the sound card whose name appears in a capture device's name and drives its mixer, to
 * switch capture to a microphone and to mute or unmute the playback outputs. OpenAlsaCaptureMixer
 * resolves the card with FindAlsaCard, opens and loads a simple-element mixer on it, and hands it
 * to AlsaMixer, which closes it on destruction. When no card matches or a mixer step fails, a
 * NoCaptureMixer is returned instead.
 */
#include "platform/audio/AlsaCaptureMixer.h"

#include "platform/audio/AlsaErrors.h"

#include <alsa/asoundlib.h>

#include <cctype>
#include <cstdlib>

namespace platform::audio {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Contains(const std::string& haystack, const std::string& needle) {
  // Case-insensitive substring test; an empty needle never matches.
  return !needle.empty() && Lower(haystack).find(Lower(needle)) != std::string::npos;
}

class AlsaMixer : public CaptureMixer {
 public:
  AlsaMixer(snd_mixer_t* mixer, std::string card) : mixer_(mixer), card_(std::move(card)) {}
  ~AlsaMixer() override { snd_mixer_close(mixer_); }

  // Each active element is tried two ways: switching on the capture of an element named like a
  // microphone, and choosing the first microphone item of a capture selector. Returns true if any
  // single set succeeded.
  bool SelectMicrophone() override {
    bool done = false;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e)) {
      if (!snd_mixer_selem_is_active(e)) continue;
      const std::string name = snd_mixer_selem_get_name(e);
      // A capture switch of a microphone line.
      if (Contains(name, "mic") && snd_mixer_selem_has_capture_switch(e))
        done = snd_mixer_selem_set_capture_switch_all(e, 1) == 0 || done;
      // A capture source selector ("Capture Source", "Input Source"): its microphone item.
      if (snd_mixer_selem_is_enumerated(e) && snd_mixer_selem_is_enum_capture(e)) {
        const int items = snd_mixer_selem_get_enum_items(e);
        for (int i = 0; i < items; ++i) {
          char item[64] = {};
          if (snd_mixer_selem_get_enum_item_name(e, static_cast<unsigned>(i), sizeof item, item) < 0) continue;
          if (Contains(item, "mic")) {
            done = snd_mixer_selem_set_enum_item(e, SND_MIXER_SCHN_MONO, static_cast<unsigned>(i)) == 0 || done;
            break;
          }
        }
      }
    }
    return done;
  }

  bool SetSpeakerMute(bool mute) override {
    bool done = false;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e)) {
      if (!snd_mixer_selem_is_active(e) || !snd_mixer_selem_has_playback_switch(e)) continue;
      const std::string name = snd_mixer_selem_get_name(e);
      // Only elements named exactly Master, Speaker or PCM are touched; a switch value of 0 mutes.
      if (name == "Master" || name == "Speaker" || name == "PCM")
        done = snd_mixer_selem_set_playback_switch_all(e, mute ? 0 : 1) == 0 || done;
    }
    return done;
  }

  std::string Card() const override { return card_; }

 private:
  snd_mixer_t* mixer_;
  std::string card_;
};

}  // namespace

std::string FindAlsaCard(const std::string& deviceName) {
  QuietAlsaErrors();
  // No device name means the default card, and a name that matches no card gives an empty string.
  if (deviceName.empty()) return "default";
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    char* name = nullptr;
    char* longName = nullptr;
    bool match = false;
    // A card matches when its short or long name appears within the device name; Headset Mic (USB
    // Audio) matches a card named USB Audio.
    if (snd_card_get_name(card, &name) == 0) match = Contains(deviceName, name);
    if (!match && snd_card_get_longname(card, &longName) == 0) match = Contains(deviceName, longName);
    // ALSA allocates both names; free does nothing for the one never fetched.
    std::free(name);
    std::free(longName);
    if (match) return "hw:" + std::to_string(card);
  }
  return {};
}

std::unique_ptr<CaptureMixer> OpenAlsaCaptureMixer(const std::string& deviceName) {
  const std::string card = FindAlsaCard(deviceName);
  if (card.empty()) return std::make_unique<NoCaptureMixer>();
  snd_mixer_t* mixer = nullptr;
  if (snd_mixer_open(&mixer, 0) < 0) return std::make_unique<NoCaptureMixer>();
  // Attaching, registering the simple-element class and loading must all succeed, in this order,
  // before elements can be walked.
  if (snd_mixer_attach(mixer, card.c_str()) < 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 ||
      snd_mixer_load(mixer) < 0) {
    snd_mixer_close(mixer);
    return std::make_unique<NoCaptureMixer>();
  }
  return std::make_unique<AlsaMixer>(mixer, card);
}

}  // namespace platform::audio
