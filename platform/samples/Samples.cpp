/*
 * In-place transforms and measurements on 16-bit PCM held as bytes, plus one unsigned 8-bit volume
 * path, all built on Load16 and Store16, which copy through memcpy so buffers need no alignment.
 * Loops that step two bytes test at + 1 < bytes, so a trailing odd byte is left as it is. Widen8
 * and MonoToStereo grow their data inside the same buffer and therefore walk from the end.
 */
#include "platform/samples/Samples.h"

#include <cstdlib>

namespace samples {

// The product goes straight to int16_t with no clamp, unlike GainClamped.
void Gain(uint8_t* pcm, uint32_t bytes, double factor) {
  for (uint32_t at = 0; at + 1 < bytes; at += 2) Store16(pcm + at, static_cast<int16_t>(Load16(pcm + at) * factor));
}

void GainClamped(uint8_t* pcm, uint32_t bytes, double factor) {
  for (uint32_t at = 0; at + 1 < bytes; at += 2) Store16(pcm + at, Clamp16(Load16(pcm + at) * factor));
}

void GainPercent(uint8_t* pcm, uint32_t bytes, int percent) {
  // Multiplied first, then divided: the percentage as a factor would round 29 % of 100 to 28.
  for (uint32_t at = 0; at + 1 < bytes; at += 2)
    Store16(pcm + at, Clamp16(static_cast<double>(Load16(pcm + at)) * percent / 100.0));
}

// Sample i belongs to channel i % channels, so only channel 1 of a frame takes right. With v at
// most 0xFFFF, even 32767 * 65535 = 2147385345 fits int32. Example: s = 1000, v = 0x8000 gives
// 32768000 / 65535 = 500.
void Volume16(uint8_t* pcm, uint32_t bytes, unsigned channels, uint32_t left, uint32_t right) {
  const uint32_t count = bytes / 2;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = (channels >= 2 && i % channels == 1) ? right : left;
    const int32_t s = Load16(pcm + 2 * i);
    Store16(pcm + 2 * i, static_cast<int16_t>(s * static_cast<int32_t>(v) / 0xFFFF));
  }
}

// Centred by subtracting 128, scaled, then recentred. Example: byte 0 at full volume is -128 *
// 65535 / 65535 + 128 = 0.
void Volume8(uint8_t* pcm, uint32_t bytes, unsigned channels, uint32_t left, uint32_t right) {
  for (uint32_t i = 0; i < bytes; ++i) {
    const uint32_t v = (channels >= 2 && i % channels == 1) ? right : left;
    const int32_t s = static_cast<int32_t>(pcm[i]) - 128;
    pcm[i] = static_cast<uint8_t>(s * static_cast<int32_t>(v) / 0xFFFF + 128);
  }
}

void Invert(uint8_t* pcm, uint32_t bytes) {
  for (uint32_t at = 0; at + 1 < bytes; at += 2) {
    const int16_t s = Load16(pcm + at);
    // Negating -32768 would not fit in int16_t.
    if (s != -32768) Store16(pcm + at, static_cast<int16_t>(-s));
  }
}

void Widen8(uint8_t* pcm, uint32_t count) {
  // Byte i lands at bytes 2i and 2i+1, so a forward pass would overwrite byte 1 while writing
  // sample 0. Examples: 0 gives -32768, 128 gives 0, 255 gives 32512.
  for (uint32_t i = count; i-- > 0;) Store16(pcm + 2 * i, static_cast<int16_t>(pcm[i] * 256 - 0x8000));
}

void MonoToStereo(uint8_t* pcm, uint32_t frames) {
  // Sample i at byte 2i is written to bytes 4i and 4i+2, past its own position, so going backwards
  // never clobbers an unread sample.
  for (uint32_t i = frames; i-- > 0;) {
    const int16_t s = Load16(pcm + 2 * i);
    Store16(pcm + 4 * i, s);
    Store16(pcm + 4 * i + 2, s);
  }
}

void SelectChannel(uint8_t* pcm, uint32_t bytes, int mode) {
  if (mode != 2 && mode != 3) return;
  // Mode 2 copies bytes 2-3 (right) over 0-1; mode 3 copies 0-1 over 2-3.
  const uint32_t from = mode == 2 ? 2 : 0;
  const uint32_t to = 2 - from;
  for (uint32_t at = 0; at + 4 <= bytes; at += 4) std::memcpy(pcm + at + to, pcm + at + from, 2);
}

int Peak(const uint8_t* pcm, uint32_t bytes) {
  int peak = 0;
  for (uint32_t at = 0; at + 1 < bytes; at += 2) {
    // Widening to int first lets -32768 give 32768 without overflow.
    const int a = std::abs(static_cast<int>(Load16(pcm + at)));
    if (a > peak) peak = a;
  }
  return peak;
}

int PositivePeak(const uint8_t* pcm, uint32_t bytes) {
  // Starting at 0 makes an all-negative buffer report 0.
  int peak = 0;
  for (uint32_t at = 0; at + 1 < bytes; at += 2) {
    const int s = Load16(pcm + at);
    if (s > peak) peak = s;
  }
  return peak;
}

void ToFloat(const uint8_t* pcm, uint32_t samples, float* out) {
  for (uint32_t i = 0; i < samples; ++i) out[i] = Load16(pcm + 2 * i) / 32768.0f;
}

void FromFloat(const float* in, uint32_t samples, uint8_t* pcm) {
  for (uint32_t i = 0; i < samples; ++i) Store16(pcm + 2 * i, Clip(in[i]));
}

}  // namespace samples
