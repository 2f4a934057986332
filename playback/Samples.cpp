/*
 * Sample helpers for 16-bit PCM through Load16 and Store16, stepping two bytes per sample and four
 * per stereo frame.
 */
#include "playback/Samples.h"

#include <cstdlib>

namespace samples {

void Gain(uint8_t* pcm, uint32_t bytes, double factor) {
  // A trailing odd byte is left untouched.
  for (uint32_t at = 0; at + 1 < bytes; at += 2) Store16(pcm + at, static_cast<int16_t>(Load16(pcm + at) * factor));
}

void SelectChannel(uint8_t* pcm, uint32_t bytes, int mode) {
  if (mode != 2 && mode != 3) return;
  // Mode 2 copies the right sample (offset 2) over the left, and mode 3 copies the left over the
  // right.
  const uint32_t from = mode == 2 ? 2 : 0;
  const uint32_t to = 2 - from;
  for (uint32_t at = 0; at + 4 <= bytes; at += 4) std::memcpy(pcm + at + to, pcm + at + from, 2);
}

int Peak(const uint8_t* pcm, uint32_t bytes) {
  int peak = 0;
  for (uint32_t at = 0; at + 1 < bytes; at += 2) {
    // The result is an int, so -32768 gives 32768.
    const int a = std::abs(static_cast<int>(Load16(pcm + at)));
    if (a > peak) peak = a;
  }
  return peak;
}

void ToFloat(const uint8_t* pcm, uint32_t samples, float* out) {
  // Dividing by 32768 maps the samples to -1 up to just under 1.
  for (uint32_t i = 0; i < samples; ++i) out[i] = Load16(pcm + 2 * i) / 32768.0f;
}

void FromFloat(const float* in, uint32_t samples, uint8_t* pcm) {
  for (uint32_t i = 0; i < samples; ++i) Store16(pcm + 2 * i, Clip(in[i]));
}

}  // namespace samples
