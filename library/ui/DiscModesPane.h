#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "shell/UiServices.h"

class CTabPlaylist;
class ViewControls;

// What the disc modes need of the write list, which stands above the song library: the program
// installs it with the write-disc dialog; without it "Add to Write List" stays off. UI thread only.
struct WriteListAccess {
  std::function<bool()> isOpen;
  std::function<bool(const std::string& path)> canBeWritten;
  std::function<int(const std::vector<std::string>& paths, WindowRef playList, const std::function<void(int)>& sound)>
      addSongs;
};
void SetWriteListAccess(WriteListAccess access);

// The disc modes of the main view: My Songs listing the tracks of the disc in the reading drive
// ("CDG" and "CD"), "Add to Write List", and which of the frame's disc commands may run.
class CDiscModesPane : public QObject {
  Q_OBJECT
 public:
  CDiscModesPane(CTabPlaylist& view, ViewControls& controls, QObject* parent = nullptr);

  void Build(int x);

  void OnCdgTracks();
  void OnCdTracks();
  void ListDiscTracks(int mode);
  bool IsListing() const { return listing_; }
  // The drives were scanned again: a list of disc tracks is read again from the reading drive.
  void OnDrivesChanged();
  // The "CDG" and "CD" radios while the device manager lists a drive, "Add to Write List" while
  // a writing drive is chosen as well.
  void UpdateDriveControls();
  bool CanAddToWriteList() const;
  void UpdateWriteListButton();
  void OnAddToWriteList();
  // The frame's Import, Write Disc and Duplicate Disc commands: off while songs play, and as the
  // frame decides again after.
  void SetDiscMenus(bool enable);

 private:
  bool DiscModesAvailable() const;
  void ClearTemporarySongs();

  CTabPlaylist& view_;
  ViewControls& controls_;
  // My Songs is being filled from a disc: the mode buttons wait for it.
  bool listing_ = false;
};
