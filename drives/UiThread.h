#pragma once

// The thread that may pump window messages. Drive code that runs elsewhere (the TOC thread, the
// CD+G reader, the engine's CD-read thread) never pumps.
void MarkUiThread();
bool IsUiThread();
// Pumps messages once when called on the UI thread; elsewhere does nothing.
void PumpIfUiThread(bool idle);
