#pragma once

#include <functional>
#include <string>
#include <vector>

#include "playback/player/PlayerViewer.h"
#include "shell/UiServices.h"

// What the disc modes need of the write list, which stands above the song library; without it
// "Add to Write List" stays off. UI thread only.
struct WriteListAccess {
  std::function<bool()> isOpen;
  std::function<bool(const std::string& path)> canBeWritten;
  std::function<int(const std::vector<std::string>& paths, WindowRef playList, const std::function<void(int)>& sound)>
      addSongs;
};

// The frame's menu commands, as the windows inside it may ask of them: the disc commands follow
// the transport state. Empty: no frame.
struct FrameCommands {
  // Every command's enabled state as its update handler decides now.
  std::function<void()> updateAll;
  // One command greyed until the next update.
  std::function<void(int id)> disable;
};

// What the main view needs from the program above it, handed to it when it is made.
struct MainViewHost {
  FrameCommands frame;
  WriteListAccess writeList;
  // The lyrics windows of the view's song player; none: drawn offscreen.
  PlayerViewerFactory viewers = nullptr;
};
