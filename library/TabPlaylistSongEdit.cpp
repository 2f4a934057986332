// The main view's rename and delete commands for My Songs.
#include <QMenu>
#include <algorithm>
#include <set>

#include "library/RenameDlg.h"
#include "library/SongEdit.h"
#include "library/SongListSync.h"
#include "library/TabPlaylist.h"
#include "playback/PlayList.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"
#include "shell/controls/ListCtrl_Column_Picker.h"
#include "shell/controls/SuperList.h"

namespace {

// Presents a possibly null playlist to songedit without owning it. A null list counts 0 rows and
// ignores removals, and a row with no song gives an empty path.
class ViewPlayList : public songedit::PlayListPaths {
 public:
  explicit ViewPlayList(CPlayList* list) : list_(list) {}
  int Count() const override { return list_ ? list_->GetCount() : 0; }
  std::string PathAt(int row) const override {
    CSong* song = list_ ? list_->GetSong(row) : nullptr;
    return song ? song->GetPath() : std::string();
  }
  void RemoveAt(int row) override {
    if (list_) list_->RemoveAt(row);
  }

 private:
  CPlayList* list_;
};

}  // namespace

// Renaming needs one of the two file modes, exactly one selected row, and a play state other than
// playing, so a paused song still allows it.
bool CTabPlaylist::CanRenameSong() const {
  return (mode_ == kModeKaraokeFiles || mode_ == kModeAudioFiles) && SelectedMySongsRows().size() == 1 &&
         playState_ != kStatePlaying;
}

// Deleting needs one of the two file modes, at least one selected row, and a play state other than
// playing.
bool CTabPlaylist::CanDeleteSongs() const {
  return (mode_ == kModeKaraokeFiles || mode_ == kModeAudioFiles) && !SelectedMySongsRows().empty() &&
         playState_ != kStatePlaying;
}

void CTabPlaylist::OnContextMenu(const QPoint& globalPos) {
  if (mode_ != kModeKaraokeFiles && mode_ != kModeAudioFiles) return;
  QMenu menu(window());
  menu.setObjectName("MySongsContextMenu");
  QAction* rename = menu.addAction("Rename");
  rename->setData(ID_FILE_RENAME);
  // Rename is greyed only for two or more rows and Delete never is. The real rules are checked
  // again after the choice, so with no selection neither command runs.
  rename->setEnabled(SelectedMySongsRows().size() <= 1);
  QAction* remove = menu.addAction("Delete");
  remove->setData(ID_FILE_DELETE);
  QAction* chosen = menu.exec(globalPos);
  // Like the menu bar's items, the commands run only when they may.
  if (chosen == rename && CanRenameSong()) OnRenameSong();
  else if (chosen == remove && CanDeleteSongs()) OnDeleteSongs();
}

void CTabPlaylist::OnDeleteSongs() {
  if (!CanDeleteSongs()) return;
  ViewPlayList playList(GetPlayList());
  const std::vector<int> selected = SelectedMySongsRows();
  std::vector<int> deleted = songedit::DeleteSongs(rows_, selected, playList, GetSettings()->GetSongFolders());
  if (deleted.empty()) return;
  // The rows are erased from the highest index down so that earlier erases do not shift later
  // ones: deleting rows 2 and 5 erases 5 first, then 2.
  std::sort(deleted.begin(), deleted.end());
  std::set<std::string> touched;
  std::vector<std::string> gone;
  for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) {
    gone.push_back(rows_[static_cast<size_t>(*it)].path);
    touched.insert(songlist::FolderOf(gone.back()));
    rows_.erase(rows_.begin() + *it);
  }
  // The rows have changed, so any saved search position is dropped before the list is refilled.
  search_state_ = {};
  FillMySongs();
  WriteSongListFiles();
  // A folder whose last song went has no rows left to write: its list is emptied, or the next
  // start would list the deleted songs again.
  for (const MySongsRow& r : rows_) touched.erase(songlist::FolderOf(r.path));
  for (const std::string& folder : touched) songlist::Write(songlist::FileName(folder, mode_), {});
  // The other mode lists some of these files too.
  songlistsync::SongsDeleted(gone);
}

void CTabPlaylist::OnRenameSong() {
  if (!CanRenameSong()) return;
  // The selection mark is used when that row is selected. Otherwise the first selected row is
  // used.
  const int row = mySongs_->GetSelectionMark() >= 0 && mySongs_->IsRowSelected(mySongs_->GetSelectionMark())
                      ? mySongs_->GetSelectionMark()
                      : SelectedMySongsRows().front();
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  // The row is copied because rows_[row] is overwritten below while the old path is still needed
  // for the sync.
  const MySongsRow song = rows_[static_cast<size_t>(row)];
  renameTitle_ = song.title;
  renameArtist_ = song.artist;
  ViewPlayList playList(GetPlayList());
  // If the confirmation is declined, nothing is renamed.
  if (!songedit::ConfirmRenameInPlayList(song.path, playList)) return;
  CRenameDlg dialog(renameTitle_, renameArtist_, window());
  if (dialog.DoModal() != IDOK) return;
  songedit::RenameResult result =
      songedit::RenameSong(song, renameTitle_, renameArtist_, GetSettings()->GetSongFolders());
  if (!result.error.empty()) {
    BalloonRequest b;
    b.title = "Error!";
    b.text = result.error;
    b.anchor = mySongs_;
    b.anchorCode = 3;
    b.iconId = IDI_HAND;
    b.options = 0x0808;
    b.timeoutMs = 5000;
    GetUiServices().ShowBalloon(b);
    return;
  }
  // An unchanged rename writes no list files and leaves the selection as it was.
  if (!result.changed) return;
  rows_[static_cast<size_t>(row)] = result.row;
  FillMySongs();
  WriteSongListFiles();
  songlistsync::SongRenamed(song.path, result.row);
  mySongs_->setFocus();
  SelectMySongsRow(row);
}

void CTabPlaylist::SelectMySongsRow(int row) {
  // Every other selection is cleared first, so exactly the given row ends up selected, current and
  // scrolled into view.
  for (int r : mySongs_->GetSelectedRows()) mySongs_->SetRowSelected(r, false);
  mySongs_->SetRowSelected(row, true);
  mySongs_->setCurrentIndex(mySongs_->Model().index(row, 0));
  mySongs_->EnsureRowVisible(row);
}
