#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// The one home of the loops over 16-bit little-endian PCM that every engine and tool runs.
namespace samples {

inline int16_t Load16(const uint8_t* p) {
  int16_t s;
  std::memcpy(&s, p, 2);
  return s;
}
inline void Store16(uint8_t* p, int16_t s) { std::memcpy(p, &s, 2); }

// A float sample in [-1, 1) as 16 bits, rounded and held inside the range.
inline int16_t Clip(float v) {
  const float r = std::round(v * 32768.0f);
  if (r <= -32768.0f) return -32768;
  if (r >= 32767.0f) return 32767;
  return static_cast<int16_t>(r);
}

// A sample value held inside 16 bits, truncated toward zero.
inline int16_t Clamp16(double v) {
  if (v > 32767.0) return 32767;
  if (v < -32768.0) return -32768;
  return static_cast<int16_t>(v);
}

// Every sample times `factor`, truncated toward zero (the factors used are at most 1).
void Gain(uint8_t* pcm, uint32_t bytes, double factor);
// Every sample times `factor`, truncated toward zero and held inside 16 bits (for boosts).
void GainClamped(uint8_t* pcm, uint32_t bytes, double factor);
// Every sample times percent / 100, truncated toward zero (percent 0-100).
void GainPercent(uint8_t* pcm, uint32_t bytes, int percent);
// The wave-out volume on frames of `channels` samples: the second sample of each frame times
// right / 0xFFFF, every other sample times left / 0xFFFF, in whole numbers truncated toward zero.
void Volume16(uint8_t* pcm, uint32_t bytes, unsigned channels, uint32_t left, uint32_t right);
// The same on unsigned 8-bit samples around 128.
void Volume8(uint8_t* pcm, uint32_t bytes, unsigned channels, uint32_t left, uint32_t right);
// Every sample negated; -32768, which has no opposite, stays.
void Invert(uint8_t* pcm, uint32_t bytes);

// Unsigned 8-bit samples widened to 16 bits in place, from the end so that none is overwritten
// before it is read: the buffer holds `count` bytes and has room for twice as many.
void Widen8(uint8_t* pcm, uint32_t count);
// Mono samples doubled to stereo frames in place, from the end: the buffer holds `frames` 16-bit
// samples and has room for twice as many.
void MonoToStereo(uint8_t* pcm, uint32_t frames);

// Channel modes of stereo frames: 1 leaves them; 2 puts the right sample on both sides; 3 the
// left. A trailing partial frame is left as it is.
void SelectChannel(uint8_t* pcm, uint32_t bytes, int mode);

// The largest absolute sample.
int Peak(const uint8_t* pcm, uint32_t bytes);
// The largest sample, from 0: only positive excursions count.
int PositivePeak(const uint8_t* pcm, uint32_t bytes);

// 16-bit samples to floats in [-1, 1) and back (the key shifter works on floats).
void ToFloat(const uint8_t* pcm, uint32_t samples, float* out);
void FromFloat(const float* in, uint32_t samples, uint8_t* pcm);

}  // namespace samples
