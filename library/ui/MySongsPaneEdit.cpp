// My Songs' rename and delete commands.
#include <QMenu>
#include <algorithm>
#include <set>

#include "library/MainViewState.h"
#include "library/SongEdit.h"
#include "library/SongListSync.h"
#include "library/ui/MySongsPane.h"
#include "library/ui/RenameDlg.h"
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

namespace {
bool FileMode(int mode) { return mode == kModeKaraokeFiles || mode == kModeAudioFiles; }
}  // namespace

bool CMySongsPane::CanRenameSong() const {
  return FileMode(state_.GetSourceMode()) && SelectedRows().size() == 1 && state_.GetPlayState() != kStatePlaying;
}

bool CMySongsPane::CanDeleteSongs() const {
  return FileMode(state_.GetSourceMode()) && !SelectedRows().empty() && state_.GetPlayState() != kStatePlaying;
}

void CMySongsPane::OnContextMenu(const QPoint& globalPos) {
  if (!FileMode(state_.GetSourceMode())) return;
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
  ViewPlayList playList(state_.GetPlayList());
  std::vector<MySongsRow>& rows = state_.MySongsRows();
  const std::vector<int> selected = SelectedRows();
  std::vector<int> deleted = songedit::DeleteSongs(rows, selected, playList, GetSettings()->GetSongFolders());
  if (deleted.empty()) return;
  std::sort(deleted.begin(), deleted.end());
  std::set<std::string> touched;
  std::vector<std::string> gone;
  for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) {
    gone.push_back(rows[static_cast<size_t>(*it)].path);
    touched.insert(songlist::FolderOf(gone.back()));
    rows.erase(rows.begin() + *it);
  }
  searchState_ = {};
  FillList();
  WriteSongListFiles();
  // A folder whose last song went has no rows left to write: its list is emptied, or the next
  // start would list the deleted songs again.
  for (const MySongsRow& r : rows) touched.erase(songlist::FolderOf(r.path));
  // Not told, unlike the lists written above: the songs are gone from disk and from the view, and
  // a list left as it was names them again at the next start.
  for (const std::string& folder : touched)
    (void)songlist::Write(songlist::FileName(folder, state_.GetSourceMode()), {});
  // The other mode lists some of these files too.
  songlistsync::SongsDeleted(gone);
}

void CMySongsPane::OnRenameSong() {
  if (!CanRenameSong()) return;
  const int row = list_->GetSelectionMark() >= 0 && list_->IsRowSelected(list_->GetSelectionMark())
                      ? list_->GetSelectionMark()
                      : SelectedRows().front();
  std::vector<MySongsRow>& rows = state_.MySongsRows();
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  const MySongsRow song = rows[static_cast<size_t>(row)];
  renameTitle_ = song.title;
  renameArtist_ = song.artist;
  ViewPlayList playList(state_.GetPlayList());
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
  state_.MySongsRows()[static_cast<size_t>(row)] = result.row;
  FillList();
  WriteSongListFiles();
  songlistsync::SongRenamed(song.path, result.row);
  list_->setFocus();
  SelectRow(row);
}
