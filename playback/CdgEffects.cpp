/*
 * Runs one buffer of interleaved 4-byte frames through key change and vocal removal, in an order
 * set by the source type, then through channel selection and volume. It returns the buffer's peak.
 * CdgEffectState carries the shifter, its last key and its start offset from one buffer to the
 * next.
 */
#include "playback/CdgEffects.h"

#include "playback/Samples.h"

namespace {

void KeyChange(uint8_t* pcm, int bytes, const CdgEffectSettings& settings, const CdgEffectSlots& slots,
               CdgEffectState& state) {
  int unused = 0;
  // Without a lastKey the key is compared with 0 on every call, so any nonzero key reinitialises
  // the shifter on each buffer.
  int* lastKey = state.lastKey ? state.lastKey : &unused;
  // A new key restarts the shifter and its start offset and flag, so the old key's state does not
  // carry over.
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
  // Fewer than 4 bytes hold no whole frame: nothing is changed and the peak is 0.
  if (!pcm || bytes < 4) return 0;
  // 4098 bytes become 4096; the trailing 2 bytes are left untouched by every step.
  const int frameBytes = bytes / 4 * 4;
  // Raw drive or bin audio is key-shifted before vocals are removed; WAV audio gets the reverse
  // order.
  if (order == CdgEffectsOrder::kRawSource) {
    KeyChange(pcm, frameBytes, settings, slots, state);
    VocalRemoval(pcm, frameBytes, settings, slots, state);
  } else {
    VocalRemoval(pcm, frameBytes, settings, slots, state);
    KeyChange(pcm, frameBytes, settings, slots, state);
  }

  // As in the audio player: "Vocal Left" (2) keeps the right channel, "Vocal Right" (3) the left.
  samples::SelectChannel(pcm, static_cast<uint32_t>(frameBytes), settings.channelMode);
  // This engine's volume: sample * (v / 100)^2 in floating point, truncated, only below 100.
  if (settings.volume >= 0 && settings.volume < 100) {
    // Volume 50 gives a ratio of 0.5 and a gain of 0.25.
    const double ratio = settings.volume / 100.0;
    samples::Gain(pcm, static_cast<uint32_t>(frameBytes), ratio * ratio);
  }
  return samples::Peak(pcm, static_cast<uint32_t>(frameBytes));
}
