#pragma once

#include <atomic>

// The effect values as one buffer is processed: read once, so that a change the user makes in
// the middle of a buffer applies from the next one on.
struct EffectValues {
  int key = 0;                // semitones
  int channelMode = 1;        // 1 stereo; 2 the right channel on both sides; 3 the left
  bool vocalRemoval = false;
  int volume = kNoVolume;     // music volume in percent
  bool vocalFade = false;
  static constexpr int kNoVolume = -1;  // no volume given: untouched
};

// The effect values the UI thread writes and the engines' workers read, each an atomic. There is
// one of these for the program, owned by the main view (a tool without a view owns its own); the
// song player and both engines hold a pointer to it and never a copy. The engines keep their own
// rules for which values they accept.
class EffectSettings {
 public:
  void SetKey(int key) { key_ = key; }
  int Key() const { return key_; }
  // The mode the user chose; it also ends a stereo hold.
  void SetChannelMode(int mode) {
    channelMode_ = mode;
    stereoHeld_ = false;
  }
  int ChannelMode() const { return channelMode_; }
  // Songs without their own pictures start in stereo whatever the user chose, and stay so until
  // the user chooses again or the next song is prepared.
  void HoldStereo(bool hold) { stereoHeld_ = hold; }
  bool StereoHeld() const { return stereoHeld_; }
  void SetVocalRemoval(bool on) { vocalRemoval_ = on; }
  bool VocalRemoval() const { return vocalRemoval_; }
  // Asks for one fade out and in, which hides the vocal remover's switching on; the next buffer
  // read takes it.
  void SetVocalFade(bool on) { vocalFade_ = on; }
  bool VocalFade() const { return vocalFade_; }
  // The music volume in percent (EffectValues::kNoVolume: the samples keep their level).
  void SetVolume(int percent) { volume_ = percent; }
  int Volume() const { return volume_; }

  // The values of one buffer. A fade asked for goes to this buffer alone: faded every buffer, the
  // song would pump.
  EffectValues Read() const {
    return {key_.load(), stereoHeld_.load() ? 1 : channelMode_.load(), vocalRemoval_.load(), volume_.load(),
            vocalFade_.exchange(false)};
  }

 private:
  std::atomic<int> key_{0};
  std::atomic<int> channelMode_{1};
  std::atomic<bool> stereoHeld_{false};
  std::atomic<bool> vocalRemoval_{false};
  mutable std::atomic<bool> vocalFade_{false};
  std::atomic<int> volume_{EffectValues::kNoVolume};
};
