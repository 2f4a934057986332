#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/KeyShifter.h"
#include "playback/effects/EffectsChain.h"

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
  // Sets the shifter to the key the user set, read once for this buffer, when it is not the key
  // the shifter was last set to (on the thread that runs the buffers).
  void FollowKey(int key);
  // A new song begins (from any thread): the next buffer first drops what the shifter still holds
  // of the last one.
  void MarkNewSong() { newSong_ = true; }

  PcmSpan Run(PcmSpan pcm, int key) override;
  // Everything the shifter still holds, as 16-bit PCM, and the shifter emptied.
  std::vector<uint8_t> Flush();

 private:
  std::unique_ptr<platform::media::KeyShifter> shifter_;
  std::atomic<int> key_{0};  // the key the shifter was last set to
  std::atomic<bool> newSong_{false};
  std::vector<float> in_, out_;
  std::vector<uint8_t> result_;
};
