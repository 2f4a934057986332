#pragma once

#include <memory>

#include "platform/media/KeyShifter.h"

// The key shifter over SoundTouch, inside the media module; the program reaches it through
// KeyShifter.h.
namespace platform::media {

std::unique_ptr<KeyShifter> NewSoundTouchShifter(int sampleRate, int channels, int semitones);

}  // namespace platform::media
