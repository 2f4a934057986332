/*
 * Applies one buffer's effects to 16-bit stereo PCM in whole 4-byte frames: key shift and vocal
 * removal in the configured order, then channel selection, volume gain and peak measurement. The
 * key shifter may return its own storage, in which case that span is returned.
 */
#include "playback/EffectsChain.h"

#include "platform/samples/Samples.h"

double EffectsChain::VolumeFactor(VolumeLaw law, int volume) {
  if (volume == EffectValues::kNoVolume) return 1.0;
  // Percent-squared: 50 gives 0.25 and 150 gives 2.25; the other law gives 1.0 for anything
  // outside 0 to 99.
  if (law == VolumeLaw::kPercentSquared) return volume != 100 ? static_cast<double>(volume) * volume / 10000.0 : 1.0;
  if (volume < 0 || volume >= 100) return 1.0;
  const double ratio = volume / 100.0;
  return ratio * ratio;
}

PcmSpan EffectsChain::Run(PcmSpan pcm, const EffectValues& values, int* peak) const {
  return Run(pcm, values, peak, Leave{});
}

PcmSpan EffectsChain::Run(PcmSpan pcm, const EffectValues& values, int* peak, Leave leave) const {
  if (peak) *peak = 0;
  if (!pcm.data || pcm.bytes < 4) return pcm;
  // Drops a partial frame: 10 bytes become 8.
  PcmSpan frames{pcm.data, pcm.bytes / 4 * 4};
  bool moved = false;  // the shifter gave back its own storage or another length
  auto key = [&] {
    if (leave.key || !key_) return;
    const PcmSpan out = key_->Run(frames, values.key);
    if (out.data != frames.data || out.bytes != frames.bytes) {
      frames = out;
      moved = true;
    }
  };
  auto vocal = [&] {
    if (leave.vocal || !values.vocalRemoval || !vocal_ || frames.bytes == 0) return;
    // The fade flag is written for each buffer, so a fade asked for once reaches only this buffer.
    if (vocalParams_) vocalParams_->fadeFlag = values.vocalFade ? 1 : 0;
    vocal_(frames.data, static_cast<int>(frames.bytes), vocalParams_);
  };
  if (order_ == Order::kKeyThenVocal) {
    key();
    vocal();
  } else {
    vocal();
    key();
  }
  // "Vocal Left" (2) keeps the right channel, "Vocal Right" (3) the left.
  samples::SelectChannel(frames.data, frames.bytes, values.channelMode);
  const double factor = VolumeFactor(law_, values.volume);
  if (factor != 1.0) samples::Gain(frames.data, frames.bytes, factor);
  if (peak) *peak = samples::Peak(frames.data, frames.bytes);
  // When the shifter worked in place, the caller's span is returned with its original length,
  // trailing partial frame included.
  return moved ? frames : pcm;
}
