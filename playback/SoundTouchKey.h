#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/KeyShifter.h"
#include "playback/EffectsChain.h"

// The audio player's key change through SoundTouch. The shifter holds back a few hundred
// milliseconds, so it gives back another length than it was given; what it still holds at the end
// of a song is taken out with Flush.
class SoundTouchKey : public KeyStage {
 public:
  SoundTouchKey();
  ~SoundTouchKey() override;
  SoundTouchKey(const SoundTouchKey&) = delete;
  SoundTouchKey& operator=(const SoundTouchKey&) = delete;

  // Makes the shifter for 44100 Hz stereo at `key` semitones (none when the media module cannot be
  // loaded: the song is then heard in its own key).
  void Init(int key);
  bool IsReady() const { return shifter_ != nullptr; }
  // The user set a key (from any thread): the next buffer sets the shifter to it.
  void MarkKeyChanged() { keyChanged_ = true; }
  // Takes the flag, once: the caller reads it before the key value, so that a key set after it is
  // seen by the next buffer.
  bool TakeKeyChanged() { return keyChanged_.exchange(false); }
  // Applies a key change taken with TakeKeyChanged.
  void ApplyKey(int key);
  // A new song begins (from any thread): the next buffer first drops what the shifter still holds
  // of the last one.
  void MarkNewSong() { newSong_ = true; }

  PcmSpan Run(PcmSpan pcm, int key) override;
  // Everything the shifter still holds, as 16-bit PCM, and the shifter emptied.
  std::vector<uint8_t> Flush();

 private:
  std::unique_ptr<platform::media::KeyShifter> shifter_;
  std::atomic<bool> keyChanged_{false};
  std::atomic<bool> newSong_{false};
  std::vector<float> in_, out_;
  std::vector<uint8_t> result_;
};
