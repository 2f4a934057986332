#pragma once

// Which picture the main view's meters show for a level.
namespace meters {

// The VU meter's step 0-16 for a peak level (0-32768), scaled by the music volume.
int VuStep(int level, int volume, int volumeMax);
// The microphone meter's step 0-12 for a peak sample.
int MicStep(int peak);

}  // namespace meters
