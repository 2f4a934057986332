#pragma once

// The program's beep: 0 the exclamation of a refusal, 2 the fanfare of a finished job, any other
// kind the default beep. Each kind is its own desktop event sound; without a sound service, the
// display's bell.
void PlaySystemSound(int kind);
// The event sound of each kind, by its name in the freedesktop sound theme.
const char* SystemSoundEvent(int kind);
// The kind of the last beep and how many there were, for the tests.
int LastSystemSound();
int SystemSoundCount();
