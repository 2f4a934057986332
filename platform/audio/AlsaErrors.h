#pragma once

namespace platform::audio {

// ALSA prints its configuration errors (no card, no "default" device) to standard error; for the
// program they only mean that there is no such device, which each caller handles. Process-wide.
void QuietAlsaErrors();

}  // namespace platform::audio
