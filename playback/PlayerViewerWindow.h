#pragma once

// Makes the song player show its lyrics in viewer windows (call once the application object
// exists).
void InstallPlayerViewerWindows();
