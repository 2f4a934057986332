#pragma once

#include <cstdint>

#include "playback/effects/EffectSettings.h"
#include "playback/effects/PitchShifter.h"
#include "playback/effects/VocalDsp.h"

// The CD+G engine's effects on one chunk of 16-bit little-endian stereo PCM, in place: the effects
// chain with this engine's own shifter, its order of key change and vocal removal for the source,
// and its volume formula. A plain function so it can be run and measured without the engine's
// threads.

// The two sources run the first two effects in opposite order.
enum class CdgEffectsOrder {
  kRawSource,  // drive tracks and raw-sector files: key change, vocal removal, channel, volume
  kWavSource,  // WAV files: vocal removal, key change, channel, volume
};

// What the user chose, read once per chunk.
using CdgEffectSettings = EffectValues;

// The functions the song player installs; an empty slot is skipped.
struct CdgEffectSlots {
  VocalDspBufferFn vocalDsp = nullptr;
  PitchShiftInitFn pitchInit = nullptr;
  PitchShiftProcessFn pitchRun = nullptr;
};

// The memory the chain keeps between chunks.
struct CdgEffectState {
  PitchShifter* shifter = nullptr;
  VocalDspParams* vocal = nullptr;
  int* lastKey = nullptr;  // the key the shifter was last set up for (one per source kind)
  int startOffset = 0;     // the shifter's report words, cleared on every set-up
  int startFlag = 0;
};

// Runs the chain on `bytes` bytes of `pcm` (whole frames; a trailing partial frame is left as it
// is) and returns the largest absolute sample after the volume.
int ApplyCdgEffects(uint8_t* pcm, int bytes, CdgEffectsOrder order, const CdgEffectSettings& settings,
                    const CdgEffectSlots& slots, CdgEffectState& state);
