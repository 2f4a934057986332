#pragma once

#include <memory>
#include <vector>

#include "playback/player/LinkedList.h"
#include "playback/songs/Song.h"
#include "shell/controls/TrellingCList.h"

class CProject;

// Told when a song leaves the Play List, so that whoever holds the song lets go of it.
class PlayListWatcher {
 public:
  virtual ~PlayListWatcher() = default;
  // Before the song is deleted; row is where it was.
  virtual void SongLeaving(const CSong* song, int row) = 0;
};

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

  // Songs removed through the linked list itself are not told to the watchers.
  CLinkedList<CSong>& GetSongList() { return songs_; }
  CSong* GetSong(int row) const { return songs_.GetAt(row); }
  // The row that holds the song; -1 when the list does not hold it.
  int RowOf(const CSong* song) const;

  bool AddSong(std::unique_ptr<CSong> song);
  int RemoveAt(int row);
  void RemoveAll();
  bool MoveSong(int from, int to);
  int FindByFlags(int mask) const;

  // Watchers are told of every song that RemoveAt, RemoveAll or the list's end removes.
  void AddWatcher(PlayListWatcher* watcher);
  void RemoveWatcher(PlayListWatcher* watcher);

  // Forwarded to the attached view; each does nothing without one.
  void RefreshRow(int row);
  void RedrawTimeCell(int row);
  int GetCurrentRow() const;
  void SelectRow(int row);
  void EnsureVisible(int row);
  // The same for the row that holds the song; nothing when the list does not hold it.
  void RefreshSong(const CSong* song);
  void RedrawSongTime(const CSong* song);
  // Selects the song's row and scrolls it into view.
  void ShowSong(const CSong* song);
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
  void TellLeaving(int row);

  int mediaType_ = 1;
  SuperListView* view_ = nullptr;
  CProject* project_ = nullptr;
  bool notify_ = true;
  CLinkedList<CSong> songs_;
  std::vector<PlayListWatcher*> watchers_;
};
