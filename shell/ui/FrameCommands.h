#pragma once

// What the windows inside the frame may ask of the frame's commands, without knowing the frame.
class FrameCommands {
 public:
  virtual ~FrameCommands() = default;
  // Every command's enabled state as its update handler decides now.
  virtual void UpdateCommandUI() = 0;
  // One command greyed until the next update.
  virtual void DisableCommand(int id) = 0;
};
