#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/UiServices.h"

class FrameCommands;

// What the disc modes need of the write list, which stands above the song library; without it
// "Add to Write List" stays off. UI thread only.
struct WriteListAccess {
  std::function<bool()> isOpen;
  std::function<bool(const std::string& path)> canBeWritten;
  std::function<int(const std::vector<std::string>& paths, WindowRef playList, const std::function<void(int)>& sound)>
      addSongs;
};

// What the main view needs from the program above it, handed to it when it is made.
struct MainViewHost {
  // The frame's menu commands: the disc commands follow the transport state. Null: no frame.
  FrameCommands* frame = nullptr;
  WriteListAccess writeList;
};
