#pragma once

#include <cstdint>

#include "playback/effects/EffectSettings.h"
#include "playback/effects/VocalDsp.h"

// A stretch of 16-bit little-endian stereo PCM that an effect works on.
struct PcmSpan {
  uint8_t* data = nullptr;
  uint32_t bytes = 0;
};

// An engine's key change: SoundTouch in the audio player, the own shifter in the CD+G engine.
class KeyStage {
 public:
  virtual ~KeyStage() = default;
  // Called for every buffer the chain runs with the key (a key of 0 too, so that a stage sees the
  // key go back). Returns where the result lies: `pcm` itself, or the stage's own storage when
  // its shifter gives back another length.
  virtual PcmSpan Run(PcmSpan pcm, int key) = 0;
};

// The effects of one buffer: key change and vocal removal in the order an engine gives, then
// channel select and volume by the engine's own formula, and the peak of the result. The values
// are read once per buffer by the caller, so a change the user makes applies from the next one.
class EffectsChain {
 public:
  enum class Order {
    kKeyThenVocal,
    kVocalThenKey,
  };
  enum class VolumeLaw {
    kPercentSquared,  // the audio player: v * v / 10000, whenever v is not 100
    kRatioSquared,    // the CD+G engine: (v / 100)^2 in floating point, only below 100
  };

  EffectsChain(Order order, VolumeLaw law) : order_(order), law_(law) {}

  void SetOrder(Order order) { order_ = order; }
  void SetKeyStage(KeyStage* stage) { key_ = stage; }
  // The vocal remover and the parameter block it keeps between buffers; the chain sets the
  // block's fade flag from the values of each buffer.
  void SetVocalRemover(VocalDspBufferFn fn, VocalDspParams* params) {
    vocal_ = fn;
    vocalParams_ = params;
  }

  struct Leave {
    bool key = false;    // audio the shifter has already given back
    bool vocal = false;  // ... which went through the vocal remover before it
  };
  // Runs the chain on the whole frames of `pcm` (a trailing partial frame is left as it is) and
  // returns the result (see KeyStage). With `peak`, stores the largest absolute sample of it.
  PcmSpan Run(PcmSpan pcm, const EffectValues& values, int* peak, Leave leave) const;
  PcmSpan Run(PcmSpan pcm, const EffectValues& values, int* peak = nullptr) const;

  // The factor the volume law gives for `volume` percent (EffectValues::kNoVolume: untouched).
  static double VolumeFactor(VolumeLaw law, int volume);

 private:
  Order order_;
  VolumeLaw law_;
  KeyStage* key_ = nullptr;
  VocalDspBufferFn vocal_ = nullptr;
  VocalDspParams* vocalParams_ = nullptr;
};
