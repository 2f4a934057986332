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
  static constexpr int kNoVolume = -1;  // no volume source: untouched
};

// The effect values the UI thread writes and an engine's worker reads, each an atomic. The
// engines keep their own rules for which values they accept.
class EffectSettings {
 public:
  void SetKey(int key) { key_ = key; }
  int Key() const { return key_; }
  void SetChannelMode(int mode) { channelMode_ = mode; }
  int ChannelMode() const { return channelMode_; }
  void SetVocalRemoval(bool on) { vocalRemoval_ = on; }
  bool VocalRemoval() const { return vocalRemoval_; }
  // Asks for one fade out and in, which hides the vocal remover's switching on; the next buffer
  // read takes it.
  void SetVocalFade(bool on) { vocalFade_ = on; }
  bool VocalFade() const { return vocalFade_; }
  // The main view's music volume; it writes it while the worker reads it.
  void SetVolumeSource(const std::atomic<int>* percent) { volume_ = percent; }

  // The values of one buffer. A fade asked for goes to this buffer alone: faded every buffer, the
  // song would pump.
  EffectValues Read() const {
    const std::atomic<int>* volume = volume_.load();
    return {key_.load(), channelMode_.load(), vocalRemoval_.load(),
            volume ? volume->load() : EffectValues::kNoVolume, vocalFade_.exchange(false)};
  }

 private:
  std::atomic<int> key_{0};
  std::atomic<int> channelMode_{1};
  std::atomic<bool> vocalRemoval_{false};
  mutable std::atomic<bool> vocalFade_{false};
  std::atomic<const std::atomic<int>*> volume_{nullptr};
};
