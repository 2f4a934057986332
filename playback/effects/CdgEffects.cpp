/*
 * Runs the CD+G engine's effects on one chunk in place and returns its peak. A key stage is built
 * on each call around the installed pitch slots and the caller's state, so everything that must
 * last between chunks lives in CdgEffectState. The source kind picks which of key change and vocal
 * removal comes first, and the chain applies the ratio-squared volume law.
 */
#include "playback/effects/CdgEffects.h"

#include "playback/effects/EffectsChain.h"

namespace {

// The own shifter, set up afresh whenever the key differs from the one it was last set up for.
class CdgKeyStage : public KeyStage {
 public:
  CdgKeyStage(const CdgEffectSlots& slots, CdgEffectState& state) : slots_(slots), state_(state) {}

  PcmSpan Run(PcmSpan pcm, int key) override {
    int unused = 0;
    // With no lastKey, the local stands in at 0, so any nonzero key sets the shifter up again on
    // every chunk and a key of 0 never does.
    int* lastKey = state_.lastKey ? state_.lastKey : &unused;
    if (key != *lastKey) {
      *lastKey = key;
      // Semitone mode (last argument 0) at 44100 Hz; the report words are cleared so they belong
      // to the new set-up.
      if (slots_.pitchInit) slots_.pitchInit(state_.shifter, 44100, key, 0);
      state_.startOffset = 0;
      state_.startFlag = 0;
    }
    // A key of 0 skips the shifter; the set-up above still records it, so a later nonzero key sets
    // up afresh. Arguments: stereo, 2 bytes per sample, no clearing, analysis span 1.
    if (key != 0 && slots_.pitchRun)
      slots_.pitchRun(state_.shifter, static_cast<int>(pcm.bytes), 2, 2, &state_.startOffset, 0, pcm.data,
                      nullptr, &state_.startFlag, 1);
    // The shifter works in place at the same length.
    return pcm;
  }

 private:
  const CdgEffectSlots& slots_;
  CdgEffectState& state_;
};

}  // namespace

int ApplyCdgEffects(uint8_t* pcm, int bytes, CdgEffectsOrder order, const CdgEffectSettings& settings,
                    const CdgEffectSlots& slots, CdgEffectState& state) {
  // Under 4 bytes there is not one stereo frame: nothing is done and the peak is 0.
  if (!pcm || bytes < 4) return 0;
  CdgKeyStage key(slots, state);
  EffectsChain chain(order == CdgEffectsOrder::kRawSource ? EffectsChain::Order::kKeyThenVocal
                                                          : EffectsChain::Order::kVocalThenKey,
                     EffectsChain::VolumeLaw::kRatioSquared);
  chain.SetKeyStage(&key);
  chain.SetVocalRemover(slots.vocalDsp, state.vocal);
  int peak = 0;
  chain.Run({pcm, static_cast<uint32_t>(bytes)}, settings, &peak);
  return peak;
}
