/*
 * Keeps the Play List's songs in an owning linked list and serves them to an attached list view as
 * rows and fields. AddSong, SetText, RemoveAt and MoveSong end in Notify, which calls the
 * project's Save while notify_ is set and a project is attached. RemoveAt and RemoveAll first tell
 * each registered watcher which song and row is going. Every view call goes through view_ and is
 * skipped when none is attached. Selection positions are rows plus one, so 0 can mean none left.
 */
#include "playback/player/PlayList.h"

#include <algorithm>

#include "playback/player/Project.h"

CPlayList::~CPlayList() {
  // A view that outlives the list must not ask it for rows any more.
  if (view_) view_->SetSource(nullptr);
  // RemoveAll tells the watchers of each song before deleting it, which the linked list's own
  // destructor would not do.
  RemoveAll();
}

void CPlayList::AddWatcher(PlayListWatcher* watcher) {
  // Null and duplicate watchers are ignored, so a watcher is told once per song however often it
  // registers.
  if (watcher && std::find(watchers_.begin(), watchers_.end(), watcher) == watchers_.end())
    watchers_.push_back(watcher);
}

void CPlayList::RemoveWatcher(PlayListWatcher* watcher) {
  watchers_.erase(std::remove(watchers_.begin(), watchers_.end(), watcher), watchers_.end());
}

void CPlayList::TellLeaving(int row) {
  const CSong* song = songs_.GetAt(row);
  if (!song) return;
  // A watcher may stop watching when it is told.
  const std::vector<PlayListWatcher*> watchers = watchers_;
  // Each watcher is checked against the live list again, so one removed by an earlier watcher's
  // callback is not called.
  for (PlayListWatcher* w : watchers)
    if (std::find(watchers_.begin(), watchers_.end(), w) != watchers_.end()) w->SongLeaving(song, row);
}

int CPlayList::RowOf(const CSong* song) const {
  if (!song) return -1;
  int i = 0;
  // Matches by address, walking from the head, so the cost grows with the row count.
  for (auto* n = songs_.GetFirstNode(); n; n = n->next, ++i)
    if (n->data.get() == song) return i;
  return -1;
}

int CPlayList::GetRowFlags(int row) {
  CSong* s = songs_.GetAt(row);
  // Only the SONG_STATUS_MASK bits reach the view; an out-of-range row gives 0.
  return s ? (s->GetFlags() & SONG_STATUS_MASK) : 0;
}

const char* CPlayList::GetText(int row, int field) {
  CSong* s = songs_.GetAt(row);
  if (!s) return nullptr;
  switch (field) {
    case 0: return s->GetStatusText();
    case 1: return s->GetDurationText();
    case 2: return songtype::Text(s->GetType());
    case 3: return s->GetTitle();
    case 4: return s->GetArtist();
    case 5: return s->GetArtist2();
    default: return nullptr;
  }
}

void CPlayList::SetText(int row, int field, const char* text) {
  CSong* s = songs_.GetAt(row);
  if (!s) return;
  // A null text is stored as an empty string.
  std::string t = text ? text : "";
  switch (field) {
    case 0: s->SetStatusText(t); break;
    case 1: s->SetDuration(t); break;
    case 2: s->SetType(songtype::FromText(t)); break;
    case 3: s->SetTitle(t); break;
    case 4: s->SetArtist(t); break;
    case 5: s->SetArtist2(t); break;
    default: break;
  }
  Notify();
}

int CPlayList::GetCount() { return songs_.GetCount(); }

bool CPlayList::AddSong(std::unique_ptr<CSong> song) {
  songs_.AddTail(std::move(song));
  RefreshCount();
  Notify();
  return true;
}

int CPlayList::RemoveAt(int row) {
  TellLeaving(row);
  // Watchers are told while the song still exists. On an out-of-range row TellLeaving finds no
  // song and tells nobody, and 0 is returned.
  if (songs_.RemoveAt(row) != 1) return 0;
  RefreshCount();
  Notify();
  return 1;
}

void CPlayList::RemoveAll() {
  if (!watchers_.empty())
    for (int row = 0; row < songs_.GetCount(); ++row) TellLeaving(row);
  songs_.RemoveAll();
}

bool CPlayList::MoveSong(int from, int to) {
  if (from == to) return true;
  // A negative to reaches MoveTo, which sends the song to the end: MoveSong(0,-1) on three songs
  // leaves it at row 2.
  if (!songs_.GetAt(from) || songs_.MoveTo(from, to) != 1) return false;
  RefreshCount();
  Notify();
  return true;
}

int CPlayList::FindByFlags(int mask) const {
  int i = 0;
  for (auto* n = songs_.GetFirstNode(); n; n = n->next, ++i)
    if (n->data->HasFlags(mask)) return i;
  return -1;
}

void CPlayList::RefreshRow(int row) {
  if (view_) view_->Refresh(row);
}
void CPlayList::RedrawTimeCell(int row) {
  // Field 1 is the duration column.
  if (view_) view_->RedrawCell(row, 1);
}
int CPlayList::GetCurrentRow() const { return view_ ? view_->GetCurrentRow() : -1; }
void CPlayList::SelectRow(int row) {
  if (view_) view_->SetCurrentRow(row);
}
void CPlayList::EnsureVisible(int row) {
  if (view_) view_->EnsureVisible(row);
}

void CPlayList::RefreshSong(const CSong* song) {
  const int row = RowOf(song);
  if (row >= 0) RefreshRow(row);
}
void CPlayList::RedrawSongTime(const CSong* song) {
  const int row = RowOf(song);
  if (row >= 0) RedrawTimeCell(row);
}
void CPlayList::ShowSong(const CSong* song) {
  const int row = RowOf(song);
  if (row < 0) return;
  SelectRow(row);
  EnsureVisible(row);
}

int CPlayList::GetFirstSelectedPosition() const {
  if (!view_) return 0;
  // Adding 1 turns the view's row into a position, so a -1 from the view becomes 0.
  return view_->NextSelectedRow(0) + 1;
}

int CPlayList::GetNextSelected(int& position) const {
  // Position 3 returns row 2 and asks the view for the next selected row from 3. Position 0 gives
  // row -1 and stays 0.
  int row = position - 1;
  position = view_ && row >= 0 ? view_->NextSelectedRow(row + 1) + 1 : 0;
  return row;
}

void CPlayList::SetView(SuperListView* view) {
  view_ = view;
  // The view reads its rows from this list until the destructor clears the source.
  if (view_) view_->SetSource(this);
}

void CPlayList::Notify() {
  // Setting notify_ false stops the save after each change.
  if (notify_ && project_) project_->Save();
}

void CPlayList::RefreshCount() {
  // -1 asks the view to refresh every row, since the count may have changed.
  if (view_) view_->Refresh(-1);
}
