#pragma once

#include <functional>
#include <vector>

// A command of the frame's menus or keys that a pane of the main view serves, by its command id.
struct ViewCommand {
  int id;
  std::function<void()> run;
  // When the menu item is enabled; null: always.
  std::function<bool()> enabled;
};

using ViewCommands = std::vector<ViewCommand>;
