#include "playback/CdgEffects.h"

#include <cstdlib>
#include <cstring>

namespace {

void KeyChange(uint8_t* pcm, int bytes, const CdgEffectSettings& settings, const CdgEffectSlots& slots,
               CdgEffectState& state) {
  int unused = 0;
  int* lastKey = state.lastKey ? state.lastKey : &unused;
  if (settings.key != *lastKey) {
    *lastKey = settings.key;
    if (slots.pitchInit) slots.pitchInit(state.shifter, 44100, settings.key, 0);
    state.startOffset = 0;
    state.startFlag = 0;
  }
  if (settings.key != 0 && slots.pitchRun)
    slots.pitchRun(state.shifter, bytes, 2, 2, &state.startOffset, 0, pcm, nullptr, &state.startFlag, 1);
}

void VocalRemoval(uint8_t* pcm, int bytes, const CdgEffectSettings& settings, const CdgEffectSlots& slots,
                  CdgEffectState& state) {
  if (settings.vocalRemoval && slots.vocalDsp) slots.vocalDsp(pcm, bytes, state.vocal);
}

}  // namespace

int ApplyCdgEffects(uint8_t* pcm, int bytes, CdgEffectsOrder order, const CdgEffectSettings& settings,
                    const CdgEffectSlots& slots, CdgEffectState& state) {
  if (!pcm || bytes < 4) return 0;
  const int frameBytes = bytes / 4 * 4;
  if (order == CdgEffectsOrder::kRawSource) {
    KeyChange(pcm, frameBytes, settings, slots, state);
    VocalRemoval(pcm, frameBytes, settings, slots, state);
  } else {
    VocalRemoval(pcm, frameBytes, settings, slots, state);
    KeyChange(pcm, frameBytes, settings, slots, state);
  }

  const int mode = settings.channelMode;
  const int v = settings.volume ? *settings.volume : 100;
  // The same factor, computed the same way, as the audio player's, so both engines sound alike.
  const double factor = static_cast<double>(v) * v / 10000.0;
  const bool scale = settings.volume && v < 100;
  int peak = 0;
  for (int at = 0; at < frameBytes; at += 4) {
    int16_t left, right;
    std::memcpy(&left, pcm + at, 2);
    std::memcpy(&right, pcm + at + 2, 2);
    // As in the audio player: "Vocal Left" (2) keeps the right channel, "Vocal Right" (3) the left.
    if (mode == 2) left = right;
    if (mode == 3) right = left;
    if (scale) {
      left = static_cast<int16_t>(left * factor);
      right = static_cast<int16_t>(right * factor);
    }
    if (mode == 2 || mode == 3 || scale) {
      std::memcpy(pcm + at, &left, 2);
      std::memcpy(pcm + at + 2, &right, 2);
    }
    const int a = std::abs(static_cast<int>(left)), b = std::abs(static_cast<int>(right));
    if (a > peak) peak = a;
    if (b > peak) peak = b;
  }
  return peak;
}
