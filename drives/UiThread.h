#pragma once

#include "shell/UiThread.h"

// Drive code that runs elsewhere than the UI thread (the TOC thread, the CD+G reader, the engine's
// CD-read thread) never pumps. Pumps messages once when called on the UI thread; elsewhere does
// nothing.
void PumpIfUiThread(bool idle);
