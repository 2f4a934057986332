#pragma once

#include <memory>

#include "playback/player/LinkedList.h"
#include "playback/songs/Song.h"
#include "shell/controls/TrellingCList.h"

class CProject;

// The Play List: the songs the player plays, in order, and the model of the Play List control.
// Fields of the list model: 0 status text, 1 duration, 2 type, 3 title, 4 artist, 5 artist2.
class CPlayList : public TrellingCList {
 public:
  CPlayList() = default;
  ~CPlayList() override;

  int GetRowFlags(int row) override;
  const char* GetText(int row, int field) override;
  void SetText(int row, int field, const char* text) override;
  int GetCount() override;

  CLinkedList<CSong>& GetSongList() { return songs_; }
  CSong* GetSong(int row) const { return songs_.GetAt(row); }

  bool AddSong(std::unique_ptr<CSong> song);
  int RemoveAt(int row);
  void RemoveAll();
  bool MoveSong(int from, int to);
  int FindByFlags(int mask) const;

  // Forwarded to the attached view; each does nothing without one.
  void RefreshRow(int row);
  void RedrawTimeCell(int row);
  int GetCurrentRow() const;
  void SelectRow(int row);
  void EnsureVisible(int row);
  // Positions are row + 1; 0 when there are no more.
  int GetFirstSelectedPosition() const;
  int GetNextSelected(int& position) const;

  void SetView(SuperListView* view);
  SuperListView* GetView() const { return view_; }
  void SetProject(CProject* project) { project_ = project; }
  CProject* GetProject() const { return project_; }
  void SetNotify(bool notify) { notify_ = notify; }
  int GetMediaType() const { return mediaType_; }

 private:
  void Notify();
  void RefreshCount();

  int mediaType_ = 1;
  SuperListView* view_ = nullptr;
  CProject* project_ = nullptr;
  bool notify_ = true;
  CLinkedList<CSong> songs_;
};
