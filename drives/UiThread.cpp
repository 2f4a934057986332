/*
 * Forwards to the shell's one-step message pump, passing the idle flag unchanged.
 */
#include "drives/UiThread.h"

#include "shell/UiPump.h"

void PumpIfUiThread(bool idle) { uipump::PumpOnce(idle); }
