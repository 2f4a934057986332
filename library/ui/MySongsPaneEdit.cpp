// My Songs' rename and delete commands.
#include <QMenu>
#include <algorithm>
#include <set>

#include "library/ui/MySongsPane.h"
#include "library/ui/RenameDlg.h"
#include "library/SongEdit.h"
#include "library/SongListSync.h"
#include "library/ui/TabPlaylist.h"
#include "library/ui/ViewControls.h"
#include "playback/player/PlayList.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"
#include "shell/controls/ListCtrl_Column_Picker.h"
#include "shell/controls/SuperList.h"

namespace {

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

bool CMySongsPane::CanRenameSong() const {
  return (mode_ == kModeKaraokeFiles || mode_ == kModeAudioFiles) && SelectedRows().size() == 1 &&
         view_.GetPlayState() != kStatePlaying;
}

bool CMySongsPane::CanDeleteSongs() const {
  return (mode_ == kModeKaraokeFiles || mode_ == kModeAudioFiles) && !SelectedRows().empty() &&
         view_.GetPlayState() != kStatePlaying;
}

void CMySongsPane::OnContextMenu(const QPoint& globalPos) {
  if (mode_ != kModeKaraokeFiles && mode_ != kModeAudioFiles) return;
  QMenu menu(controls_.Surface()->window());
  menu.setObjectName("MySongsContextMenu");
  QAction* rename = menu.addAction("Rename");
  rename->setData(ID_FILE_RENAME);
  rename->setEnabled(SelectedRows().size() <= 1);
  QAction* remove = menu.addAction("Delete");
  remove->setData(ID_FILE_DELETE);
  QAction* chosen = menu.exec(globalPos);
  // Like the menu bar's items, the commands run only when they may.
  if (chosen == rename && CanRenameSong()) OnRenameSong();
  else if (chosen == remove && CanDeleteSongs()) OnDeleteSongs();
}

void CMySongsPane::OnDeleteSongs() {
  if (!CanDeleteSongs()) return;
  ViewPlayList playList(view_.GetPlayList());
  const std::vector<int> selected = SelectedRows();
  std::vector<int> deleted = songedit::DeleteSongs(rows_, selected, playList, GetSettings()->GetSongFolders());
  if (deleted.empty()) return;
  std::sort(deleted.begin(), deleted.end());
  std::set<std::string> touched;
  std::vector<std::string> gone;
  for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) {
    gone.push_back(rows_[static_cast<size_t>(*it)].path);
    touched.insert(songlist::FolderOf(gone.back()));
    rows_.erase(rows_.begin() + *it);
  }
  searchState_ = {};
  FillList();
  WriteSongListFiles();
  // A folder whose last song went has no rows left to write: its list is emptied, or the next
  // start would list the deleted songs again.
  for (const MySongsRow& r : rows_) touched.erase(songlist::FolderOf(r.path));
  // Not told, unlike the lists written above: the songs are gone from disk and from the view, and
  // a list left as it was names them again at the next start.
  for (const std::string& folder : touched) (void)songlist::Write(songlist::FileName(folder, mode_), {});
  // The other mode lists some of these files too.
  songlistsync::SongsDeleted(gone);
}

void CMySongsPane::OnRenameSong() {
  if (!CanRenameSong()) return;
  const int row = list_->GetSelectionMark() >= 0 && list_->IsRowSelected(list_->GetSelectionMark())
                      ? list_->GetSelectionMark()
                      : SelectedRows().front();
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  const MySongsRow song = rows_[static_cast<size_t>(row)];
  renameTitle_ = song.title;
  renameArtist_ = song.artist;
  ViewPlayList playList(view_.GetPlayList());
  if (!songedit::ConfirmRenameInPlayList(song.path, playList)) return;
  CRenameDlg dialog(renameTitle_, renameArtist_, controls_.Surface()->window());
  if (dialog.DoModal() != IDOK) return;
  songedit::RenameResult result =
      songedit::RenameSong(song, renameTitle_, renameArtist_, GetSettings()->GetSongFolders());
  if (!result.error.empty()) {
    BalloonRequest b;
    b.title = "Error!";
    b.text = result.error;
    b.anchor = list_;
    b.anchorCode = 3;
    b.iconId = IDI_HAND;
    b.options = 0x0808;
    b.timeoutMs = 5000;
    GetUiServices().ShowBalloon(b);
    return;
  }
  if (!result.changed) return;
  rows_[static_cast<size_t>(row)] = result.row;
  FillList();
  WriteSongListFiles();
  songlistsync::SongRenamed(song.path, result.row);
  list_->setFocus();
  SelectRow(row);
}
