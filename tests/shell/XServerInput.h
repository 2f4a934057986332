#pragma once

// Real input through the X server (XTest) for window tests, kept apart from the Qt sources
// because the X headers' macros clash with Qt's.
namespace xinput {

// Opens the test's own connection to $DISPLAY; false without one or without XTest.
bool Open();
void Close();
// A window manager holds the root window's substructure redirect (only one client can).
bool WindowManagerRuns();
// Moves the pointer to the screen position and clicks at once, as a quick hand or a busy machine
// delivers it; the events reach the program when it next handles its events.
void Click(int x, int y);

}  // namespace xinput
