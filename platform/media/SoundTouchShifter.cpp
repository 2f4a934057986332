/*
 * Wraps a SoundTouch processor as a KeyShifter that shifts pitch by whole semitones and leaves
 * tempo and playback rate unchanged. Samples go in with Put and shifted frames come out with
 * Receive; Flush pushes out what is held back, and Clear drops it.
 */
#include "platform/media/SoundTouchShifter.h"

#include <soundtouch/SoundTouch.h>

namespace platform::media {

namespace {

class SoundTouchShifter final : public KeyShifter {
 public:
  SoundTouchShifter(int sampleRate, int channels, int semitones) {
    touch_.setSampleRate(static_cast<unsigned>(sampleRate));
    touch_.setChannels(static_cast<unsigned>(channels));
    touch_.setTempoChange(0);
    touch_.setPitchSemiTones(semitones);
    touch_.setRateChange(0);
    // The anti-alias filter is off and quick seek is on, which trades some quality for less
    // processing.
    touch_.setSetting(SETTING_USE_AA_FILTER, 0);
    touch_.setSetting(SETTING_USE_QUICKSEEK, 1);
  }
  void SetSemitones(int semitones) override { touch_.setPitchSemiTones(semitones); }
  void Put(const float* samples, uint32_t frames) override { touch_.putSamples(samples, frames); }
  uint32_t Receive(float* samples, uint32_t maxFrames) override { return touch_.receiveSamples(samples, maxFrames); }
  void Flush() override { touch_.flush(); }
  void Clear() override { touch_.clear(); }

 private:
  soundtouch::SoundTouch touch_;
};

}  // namespace

std::unique_ptr<KeyShifter> NewSoundTouchShifter(int sampleRate, int channels, int semitones) {
  return std::make_unique<SoundTouchShifter>(sampleRate, channels, semitones);
}

}  // namespace platform::media
