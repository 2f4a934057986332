#pragma once

#include <cstdint>
#include <memory>

namespace platform::media {

// A change of key in whole half-tones at the same tempo, over SoundTouch (in the media module):
// interleaved float samples go in and come out. It holds back a few hundred milliseconds, so what
// comes out at a time is not as long as what went in.
class KeyShifter {
 public:
  virtual ~KeyShifter() = default;
  virtual void SetSemitones(int semitones) = 0;
  virtual void Put(const float* samples, uint32_t frames) = 0;
  // Up to maxFrames frames; how many were given.
  virtual uint32_t Receive(float* samples, uint32_t maxFrames) = 0;
  // What it still holds can then be received.
  virtual void Flush() = 0;
  // Forgets what it holds.
  virtual void Clear() = 0;
};

// A shifter at this rate and channel count, set to `semitones`. Null when the media module cannot
// be loaded.
std::unique_ptr<KeyShifter> NewKeyShifter(int sampleRate, int channels, int semitones);

}  // namespace platform::media
