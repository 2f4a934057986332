#pragma once

#include <QObject>

class CTabPlaylist;
class ViewControls;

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
