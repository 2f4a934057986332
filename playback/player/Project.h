#pragma once

#include <memory>

#include "playback/player/PlayList.h"

// Owns the current Play List. The Play List is never saved to a file.
class CProject {
 public:
  CProject() = default;
  virtual ~CProject() = default;

  // Empties the current list, or makes the first one; records its media type in the settings.
  bool NewPlayList();
  // The list's change notification: nothing is stored.
  bool Save() { return true; }
  CPlayList* GetPlayList() const { return playList_.get(); }

 private:
  std::unique_ptr<CPlayList> playList_;
};
