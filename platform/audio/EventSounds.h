#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace platform::audio {

// The desktop's event sounds, by their names in the freedesktop sound theme ("dialog-warning",
// "complete", "bell", ...), played through libcanberra. The library is loaded when the first sound
// is asked for, so a program that never beeps never loads it; sounds are started on a thread of
// their own, so the caller never waits for a sound service.
namespace eventsounds {

// Called, on the sound thread, when no sound service could play the sound (no libcanberra, no
// sound device, no such sound in the theme); the caller's own beep goes there.
using Fallback = std::function<void()>;

void Play(const std::string& eventId, Fallback fallback);

// Ends the sound thread, waiting at most `limit` for a sound being started (the library and its
// context stay for the life of the process);
// gives false when the thread had to be left behind (it is joined once it ends, and no fallback
// is called after this returns). Play starts a new one.
bool Shutdown(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

// For tests: waits until every sound asked for has been started or handed to its fallback.
bool WaitUntilIdle(std::chrono::milliseconds limit);

}  // namespace eventsounds

}  // namespace platform::audio
