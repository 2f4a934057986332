#pragma once

// Ends the process-wide objects at exit, top-down: first what plays and reads drives (the song
// players' audio players, the CD+G engine, then the device manager the engine reads drive
// tracks through), with AutoRun given back when `giveBackAutoRun`; then what they use: the
// utility object's song reader, the utility object and, last, the settings store, saved.
void EndProcessObjects(bool giveBackAutoRun);
