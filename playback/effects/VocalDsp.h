#pragma once

#include <atomic>
#include <cstdint>

// The vocal remover: keeps each channel's deep bass and top treble and replaces the band between
// by the difference of the channels' bands, in which a voice mixed to the centre cancels.

constexpr int kVocalDspFilterSets = 46;
constexpr int kVocalDspFrequencies = 46;

// Extra gain of the bass and treble parts per level step.
inline constexpr double kVocalDspLevelStep1 = (4.0 - 1.0) / 11.0;
inline constexpr double kVocalDspLevelStep2 = (4.0 - 1.0) / 11.0;

// The memory of the filters of one channel.
struct VocalDspChannelState {
  double hpIn[10] = {};   // x'[n-10] .. x'[n-1]
  double hpOut[10] = {};  // y[n-10] .. y[n-1]
  double lpX = 0, lpY1 = 0, lpY2 = 0, lpY3 = 0, lpY4 = 0;
  double lpY1Old = 0, lpY2Old = 0, lpY3Old = 0;
  double band = 0;

  bool operator==(const VocalDspChannelState&) const = default;
};

struct VocalDspFilterState {
  VocalDspChannelState channel[2];
  bool operator==(const VocalDspFilterState&) const = default;
};

// One block per engine. The filter memory travels with the block, so two engines never disturb
// each other's filters.
struct VocalDspParams {
  int32_t filterSet = 45;
  int32_t frequencyIndex = 0;
  int32_t level1 = 0;
  int32_t level2 = 0;
  float blend = 1.0f;
  double gain = 1.0;
  // Set on the UI thread to fade the next buffer out and in again; cleared by that buffer.
  std::atomic<uint8_t> fadeFlag{0};

  VocalDspFilterState filter;
};

// Processes a buffer of 16-bit little-endian stereo PCM in place; length in bytes. Engines call
// it once per buffer with their own parameter block.
void VocalDspBuffer(uint8_t* buffer, int length, VocalDspParams* params);
using VocalDspBufferFn = void (*)(uint8_t* buffer, int length, VocalDspParams* params);
// Processes one frame (left, right) in place.
void VocalDspFrame(int16_t* frame, VocalDspParams* params);
int16_t ClipToInt16(double value);

// Low-pass cutoff in Hz of a frequency row (0-45).
int VocalDspLowPassFrequency(int row);
