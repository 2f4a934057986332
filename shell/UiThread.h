#pragma once

// The thread that may pump window messages. The program marks it at start-up; a process that
// never marked one (a test, a tool) has its main thread as the UI thread.
void MarkUiThread();
bool IsUiThread();
