/*
 * Empties or creates the project's single Play List, links it to this project and records its
 * media type.
 */
#include "playback/player/Project.h"

#include "shell/SettingsStore.h"

bool CProject::NewPlayList() {
  if (playList_) {
    playList_->RemoveAll();
    playList_->RefreshRow(-1);
  } else {
    playList_ = std::make_unique<CPlayList>();
  }
  playList_->SetProject(this);
  GetSettings()->SetMediaType(playList_->GetMediaType());
  return true;
}
