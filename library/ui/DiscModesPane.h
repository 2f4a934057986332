#pragma once

#include <QObject>
#include <vector>

#include "library/Observers.h"
#include "library/ui/MainViewHost.h"

class MainViewState;
class ViewControls;

// The disc modes of the main view: My Songs listing the tracks of the disc in the reading drive
// ("CDG" and "CD"), "Add to Write List", and which of the frame's disc commands may run.
class CDiscModesPane : public QObject {
  Q_OBJECT
 public:
  CDiscModesPane(MainViewState& state, ViewControls& controls, FrameCommands frame, WriteListAccess writeList,
                 QObject* parent = nullptr);

  // "Add to Write List"; the mode radios, which My Songs has built, start to list a disc here.
  void Build(int x);

  void OnCdgTracks();
  void OnCdTracks();
  // The drives were scanned again: a list of disc tracks is read again from the reading drive.
  void OnDrivesChanged();
  // The "CDG" and "CD" radios while the device manager lists a drive, "Add to Write List" while
  // a writing drive is chosen as well.
  void UpdateDriveControls();
  bool CanAddToWriteList() const;
  void UpdateWriteListButton();
  void OnAddToWriteList();

 private:
  // Only while idle (its callers see to it): no song the player holds is taken away.
  void ListDiscTracks(int mode);
  bool DiscModesAvailable() const;
  void ClearTemporarySongs();
  // The transport state changed: the frame's disc commands follow it, and so do the disc modes
  // once it is idle again.
  void OnPlayStateChanged();

  MainViewState& state_;
  ViewControls& controls_;
  FrameCommands frame_;
  WriteListAccess writeList_;
  std::vector<Observers<>::Token> listening_;
};
