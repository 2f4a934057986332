#include "library/ui/DiscModesPane.h"

#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "library/ui/MySongsPane.h"
#include "library/SongFiles.h"
#include "library/ui/SystemSound.h"
#include "library/ui/TabPlaylist.h"
#include "library/ui/ViewControls.h"
#include "platform/fs/Fs.h"
#include "playback/player/PlayList.h"
#include "playback/songs/Song.h"
#include "resources/resource.h"
#include "shell/HintBalloon.h"
#include "shell/ui/FrameCommands.h"
#include "shell/SettingsStore.h"
#include "shell/controls/SuperList.h"

namespace {
WriteListAccess& WriteList() {
  static WriteListAccess access;
  return access;
}
}  // namespace

void SetWriteListAccess(WriteListAccess access) { WriteList() = std::move(access); }

CDiscModesPane::CDiscModesPane(CTabPlaylist& view, ViewControls& controls, QObject* parent)
    : QObject(parent), view_(view), controls_(controls) {}

void CDiscModesPane::Build(int x) {
  auto* add = controls_.Add(IDC_ADD_TO_WRITE_LIST, new QPushButton("Add to Write List"), x + 8, 364, 130, 22);
  connect(add, &QAbstractButton::clicked, this, &CDiscModesPane::OnAddToWriteList);
}

bool CDiscModesPane::DiscModesAvailable() const {
  CDeviceManager* drives = ExistingDeviceManager();
  return drives && drives->GetDriveCount() > 0;
}

void CDiscModesPane::UpdateDriveControls() {
  const bool on =
      DiscModesAvailable() && view_.GetPlayState() == kStateIdle && !view_.IsGathering() && !listing_;
  controls_.Enable({IDC_CDG_TRACKS, IDC_CD_TRACKS}, on);
  UpdateWriteListButton();
}

bool CDiscModesPane::CanAddToWriteList() const {
  if (view_.GetPlayState() != kStateIdle || !DiscModesAvailable() || !WriteList().isOpen || !WriteList().isOpen())
    return false;
  std::string writer = GetSettings()->GetWriterName();
  for (char& c : writer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (writer.empty() || writer == "none") return false;
  CPlayList* list = view_.GetPlayList();
  const int count = list ? list->GetCount() : 0;
  for (int r = 0; r < count; ++r)
    if (CSong* song = list->GetSong(r); song && WriteList().canBeWritten(song->GetPath())) return true;
  return false;
}

void CDiscModesPane::UpdateWriteListButton() {
  if (QWidget* button = controls_.Control(IDC_ADD_TO_WRITE_LIST)) button->setEnabled(CanAddToWriteList());
}

void CDiscModesPane::OnAddToWriteList() {
  std::vector<std::string> paths;
  CPlayList* list = view_.GetPlayList();
  for (int row : view_.SelectedPlayListRows())
    if (CSong* song = list ? list->GetSong(row) : nullptr) paths.push_back(song->GetPath());
  if (WriteList().addSongs) WriteList().addSongs(paths, view_.PlayList(), &PlaySystemSound);
}

void CDiscModesPane::SetDiscMenus(bool enable) {
  auto* frame = dynamic_cast<FrameCommands*>(controls_.Surface()->window());
  if (!frame) return;
  if (enable) {
    frame->UpdateCommandUI();
  } else {
    for (int id : {ID_IMPORT_TRACKS, ID_WRITE_DISC, ID_DUPLICATE_DISC}) frame->DisableCommand(id);
  }
}

void CDiscModesPane::OnCdgTracks() {
  if (listing_ || view_.IsGathering() || view_.GetPlayState() != kStateIdle) return;
  view_.MySongsPane().ClearSearchText();
  ListDiscTracks(kModeCdgTracks);
  controls_.Control(IDC_CDG_TRACKS)->setFocus();
}

void CDiscModesPane::OnCdTracks() {
  if (listing_ || view_.IsGathering() || view_.GetPlayState() != kStateIdle) return;
  view_.MySongsPane().ClearSearchText();
  ListDiscTracks(kModeCdTracks);
  controls_.Control(IDC_CD_TRACKS)->setFocus();
}

void CDiscModesPane::ClearTemporarySongs() {
  CPlayList* list = view_.GetPlayList();
  if (!list) return;
  CMySongsPane& mySongs = view_.MySongsPane();
  if (mySongs.Mode() == kModeCdgTracks || mySongs.Mode() == kModeCdTracks) mySongs.ShowRows({});
  // Only the files the program itself put there (extracted or recorded songs), not songs in
  // folders below it.
  const std::string temp = platform::fs::WithTrailingSlash(GetSettings()->GetTempFolder());
  for (int i = list->GetCount() - 1; i >= 0; --i) {
    CSong* song = list->GetSong(i);
    if (!song) continue;
    const std::string path = song->GetPath();
    if (temp.size() <= 1 || songfiles::FolderOf(path) != temp) continue;
    if (view_.GetPlayState() == kStateRecordingAlone) view_.StopRecordingAlone();
    if (view_.GetPlayState() != kStateIdle) view_.StopPlaying();
    list->RemoveAt(i);
    std::remove(path.c_str());
    if (path.size() >= 3) std::remove((path.substr(0, path.size() - 3) + "cdg").c_str());
  }
}

void CDiscModesPane::ListDiscTracks(int mode) {
  if (mode != kModeCdgTracks && mode != kModeCdTracks) return;
  CMySongsPane& mySongs = view_.MySongsPane();
  QWidget* surface = controls_.Surface();
  mySongs.SetSourceMode(mode);
  surface->update();
  controls_.Enable({IDC_KARAOKE_FILES, IDC_CDG_TRACKS, IDC_AUDIO_FILES, IDC_CD_TRACKS, IDC_REFRESH, IDC_SEARCH_TEXT,
                    IDC_SEARCH, IDC_SHOW_ALL},
                   false);
  CSettingsStore* settings = GetSettings();
  CDeviceManager* drives = GetDeviceManager(surface->window());
  // Reading the TOC keeps the window's messages going: the mode buttons wait for it.
  listing_ = true;
  ClearTemporarySongs();
  if (CPlayList* list = view_.GetPlayList()) {
    for (int i = list->GetCount() - 1; i >= 0; --i) {
      CSong* song = list->GetSong(i);
      if (song && song->GetTrackNumber()) list->RemoveAt(i);
    }
    if (list->GetCount() == 0) controls_.Control(IDC_REMOVE)->setEnabled(false);
  }
  mySongs.ShowRows({});
  // A drive plugged in since the last scan is found; a drive busy elsewhere keeps the table.
  if (drives->Reset(2000)) drives->Init(nullptr);
  int tracks = 0;
  DriveRecord r;
  const int index = drives->FindDriveByName(settings->GetReaderName().c_str(), &r);
  if (index >= 0) {
    tracks = drives->LoadToc(index, settings->GetEnableFreeDB() != 0, false);
    if (tracks <= 0)
      ShowHintBalloon("Drive Not Ready",
                      "Either there is not a disc in the Read drive,\nor the disc is not usable. Please check the "
                      "drive\nand try this operation again.\n",
                      controls_.Control(mode == kModeCdgTracks ? IDC_CDG_TRACKS : IDC_CD_TRACKS), 6,
                      IDI_EXCLAMATION, 0x0808);
  }
  listing_ = false;
  if (GetMainView() != &view_) return;
  std::vector<MySongsRow> rows;
  for (int i = 0; i < tracks; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%02d", "Track", i + 1);
    MySongsRow row;
    row.time = songfiles::FormatMinSec(drives->GetTrackSeconds(i));
    row.title = GetTrackTitle(i);
    if (row.title.empty()) row.title = songfiles::DiscTrackTitle(i + 1);
    row.artist = songfiles::LookedUpArtist(GetTrackArtist(i));
    if (row.artist.empty()) row.artist = songfiles::kUnknownArtist;
    row.path = name;
    rows.push_back(std::move(row));
  }
  const bool any = !rows.empty();
  mySongs.ShowRows(std::move(rows));
  if (any) mySongs.SizeTimeColumn();
  controls_.Enable({IDC_KARAOKE_FILES, IDC_AUDIO_FILES}, true);
  UpdateDriveControls();
}

void CDiscModesPane::OnDrivesChanged() {
  const int mode = view_.MySongsPane().Mode();
  if ((mode != kModeCdgTracks && mode != kModeCdTracks) || listing_ || view_.IsGathering() ||
      view_.GetPlayState() != kStateIdle)
    return;
  ListDiscTracks(mode);
}
