#pragma once

#include <mutex>

class EffectSettings;
namespace platform {
class Event;
}

// What the song player asks of the main view while it plays. The main screen implements it; a
// player without one plays with the values it was given and touches no window but the viewer.
class PlayerMainView {
 public:
  virtual ~PlayerMainView() = default;
  // The effect settings the main view writes and the engines read on every buffer.
  virtual EffectSettings* Effects() = 0;
  virtual std::recursive_mutex* GetWaveOutMutex() = 0;
  // Back to stereo and key 0 (the controls and the settings).
  virtual void ResetEffects() = 0;
  // The Restart and Next buttons.
  virtual void EnableRestartAndNext(bool enable) = 0;
  // The position slider's range (step 15).
  virtual void SetPositionRange(int low, int high) = 0;
  // The drives' abort event, which ends a disc read; none without drives.
  virtual platform::Event* DriveAbortEvent() { return nullptr; }
};
