#pragma once

#include "playback/player/PlayerViewer.h"

class MRwPlayer;
class MRwRenderer;

// The lyrics display of the song being played: viewer window, renderer and pack interpreter. One
// exists at a time in the process, from the start of a song with graphics to its end; all of it
// is used on the UI thread only.
class PlayerDisplay {
 public:
  // The viewer where the settings place it (made by `viewers`, or offscreen), the renderer with its screen built and the window
  // attached, and a new interpreter (the old one is deleted).
  static void Create(PlayerViewerFactory viewers);
  // The interpreter stopped and deleted; the screen black.
  static void Stop();
  static void Delete();
  // After a song: remembers the viewer's full-screen state ("RWViewerSize") and its rectangle
  // when it was moved or sized, then hides it and leaves full screen.
  static void FinishViewer(int& fullScreen);

  static MRwRenderer* Renderer();
  static PlayerViewer* Viewer();
  static MRwPlayer* Interpreter();
};
