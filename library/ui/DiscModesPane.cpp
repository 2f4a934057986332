/*
 * Drives the disc-track modes of the main view and the "Add to Write List" button from the shared
 * view state. The constructor subscribes to play-state, gathering and songs-starting notices, and
 * Build wires the buttons and the Play List's model reset. Choosing a mode runs ListDiscTracks. It
 * marks the state as listing a disc, clears temporary and track songs from the Play List, reads
 * the disc's table of contents and fills My Songs with one row per track. After each such change,
 * UpdateDriveControls works out again which mode radios and which write-list button may be used.
 */
#include "library/ui/DiscModesPane.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "library/MainViewState.h"
#include "library/SongFiles.h"
#include "library/ui/MainViewLooks.h"
#include "library/ui/SystemSound.h"
#include "library/ui/ViewControls.h"
#include "platform/fs/Fs.h"
#include "playback/player/PlayList.h"
#include "playback/songs/Song.h"
#include "resources/resource.h"
#include "shell/HintBalloon.h"
#include "shell/SettingsStore.h"
#include "shell/controls/ListCtrl.h"
#include "shell/controls/SuperList.h"

CDiscModesPane::CDiscModesPane(MainViewState& state, ViewControls& controls, FrameCommands frame,
                               WriteListAccess writeList, QObject* parent)
    : QObject(parent), state_(state), controls_(controls), frame_(std::move(frame)), writeList_(std::move(writeList)) {
  // The tokens live in listening_ for as long as the pane does.
  listening_.push_back(state_.playStateChanged.Add([this] { OnPlayStateChanged(); }));
  listening_.push_back(state_.gatheringChanged.Add([this] { UpdateDriveControls(); }));
  // When songs start, the disc radios and the Add button go off at once, without waiting for a
  // play-state change. OnPlayStateChanged works them out again later.
  listening_.push_back(state_.songsStarting.Add([this] {
    controls_.Enable({IDC_CDG_TRACKS, IDC_CD_TRACKS, IDC_ADD_TO_WRITE_LIST}, false);
    // Both frame callbacks are optional and are checked before each use.
    if (frame_.disable)
      for (int id : {ID_IMPORT_TRACKS, ID_WRITE_DISC, ID_DUPLICATE_DISC}) frame_.disable(id);
  }));
}

void CDiscModesPane::Build(int x) {
  auto* add = controls_.Add(IDC_ADD_TO_WRITE_LIST, new QPushButton("Add to Write List"), x + 8, 364, 130, 22);
  connect(add, &QAbstractButton::clicked, this, &CDiscModesPane::OnAddToWriteList);
  // The CDG and CD radios already exist, since My Songs added them, so only their clicks are
  // connected here.
  connect(controls_.As<QAbstractButton>(IDC_CDG_TRACKS), &QAbstractButton::clicked, this,
          [this] { OnCdgTracks(); });
  connect(controls_.As<QAbstractButton>(IDC_CD_TRACKS), &QAbstractButton::clicked, this, [this] { OnCdTracks(); });
  // Songs come and go through every screen that adds to the Play List.
  connect(&controls_.As<CSuperList>(IDC_PLAY_LIST)->Model(), &QAbstractItemModel::modelReset, this,
          &CDiscModesPane::UpdateWriteListButton);
}

void CDiscModesPane::OnPlayStateChanged() {
  // The frame's disc commands and "Add to Write List" work only while idle.
  if (frame_.updateAll) frame_.updateAll();
  // Once idle, the radios and the button are recomputed. Otherwise only the button is, and
  // CanAddToWriteList turns it off whenever the state is not idle.
  if (state_.IsIdle()) UpdateDriveControls();
  else UpdateWriteListButton();
}

bool CDiscModesPane::DiscModesAvailable() const {
  CDeviceManager* drives = ExistingDeviceManager();
  return drives && drives->GetDriveCount() > 0;
}

void CDiscModesPane::UpdateDriveControls() {
  // The radios are on only when a drive is listed, the player is idle, and no gathering or disc
  // listing is running.
  const bool on = DiscModesAvailable() && state_.IsIdle() && !state_.IsGathering() && !state_.IsListingDisc();
  controls_.Enable({IDC_CDG_TRACKS, IDC_CD_TRACKS}, on);
  UpdateWriteListButton();
}

bool CDiscModesPane::CanAddToWriteList() const {
  // A missing isOpen callback counts as a closed write list.
  if (!state_.IsIdle() || !DiscModesAvailable() || !writeList_.isOpen || !writeList_.isOpen()) return false;
  std::string writer = GetSettings()->GetWriterName();
  // The writer name is compared case-blind, so "None", "NONE" and an empty name all mean no
  // writing drive is chosen.
  for (char& c : writer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (writer.empty() || writer == "none") return false;
  CPlayList* list = state_.GetPlayList();
  const int count = list ? list->GetCount() : 0;
  // Returns true at the first Play List song the write list accepts. A missing or empty list gives
  // false.
  for (int r = 0; r < count; ++r)
    if (CSong* song = list->GetSong(r); song && writeList_.canBeWritten(song->GetPath())) return true;
  return false;
}

void CDiscModesPane::UpdateWriteListButton() {
  if (QWidget* button = controls_.Control(IDC_ADD_TO_WRITE_LIST)) button->setEnabled(CanAddToWriteList());
}

void CDiscModesPane::OnAddToWriteList() {
  std::vector<std::string> paths;
  CPlayList* list = state_.GetPlayList();
  auto* playList = controls_.As<CSuperList>(IDC_PLAY_LIST);
  // Only selected rows are sent, and rows the list no longer holds are skipped, so paths may be
  // empty. PlaySystemSound is handed over for addSongs to use.
  for (int row : mainview::SelectedPlayListRows(playList))
    if (CSong* song = list ? list->GetSong(row) : nullptr) paths.push_back(song->GetPath());
  if (writeList_.addSongs) writeList_.addSongs(paths, playList, &PlaySystemSound);
}

void CDiscModesPane::OnCdgTracks() {
  // Ignored during a disc read, a gathering, or when not idle, so a second click while the table
  // of contents is read does nothing.
  if (state_.IsListingDisc() || state_.IsGathering() || !state_.IsIdle()) return;
  controls_.As<QLineEdit>(IDC_SEARCH_TEXT)->clear();
  ListDiscTracks(kModeCdgTracks);
  controls_.Control(IDC_CDG_TRACKS)->setFocus();
}

void CDiscModesPane::OnCdTracks() {
  if (state_.IsListingDisc() || state_.IsGathering() || !state_.IsIdle()) return;
  controls_.As<QLineEdit>(IDC_SEARCH_TEXT)->clear();
  ListDiscTracks(kModeCdTracks);
  controls_.Control(IDC_CD_TRACKS)->setFocus();
}

void CDiscModesPane::ClearTemporarySongs() {
  CPlayList* list = state_.GetPlayList();
  if (!list) return;
  const int mode = state_.GetSourceMode();
  // In a disc mode, My Songs is emptied first, since its rows are disc tracks rather than files.
  if (mode == kModeCdgTracks || mode == kModeCdTracks) state_.ListInMySongs({});
  // Only the files the program itself put there (extracted or recorded songs), not songs in
  // folders below it.
  const std::string temp = platform::fs::WithTrailingSlash(GetSettings()->GetTempFolder());
  // Walks backward so that RemoveAt does not shift rows not yet visited.
  for (int i = list->GetCount() - 1; i >= 0; --i) {
    CSong* song = list->GetSong(i);
    if (!song) continue;
    const std::string path = song->GetPath();
    // A temp folder of one character or fewer matches nothing. FolderOf must equal the temp folder
    // exactly, so songs in its subfolders stay.
    if (temp.size() <= 1 || songfiles::FolderOf(path) != temp) continue;
    list->RemoveAt(i);
    // The file is deleted after it leaves the list, and so is its companion with the last three
    // characters replaced by "cdg". For example, x.mp3 also removes x.cdg. Failed removals are
    // ignored.
    std::remove(path.c_str());
    if (path.size() >= 3) std::remove((path.substr(0, path.size() - 3) + "cdg").c_str());
  }
}

void CDiscModesPane::ListDiscTracks(int mode) {
  // Any other mode returns before the view is touched.
  if (mode != kModeCdgTracks && mode != kModeCdTracks) return;
  QWidget* surface = controls_.Surface();
  state_.SetSourceMode(mode);
  surface->update();
  // Every source control goes off during the read. At the end only Karaoke and Audio files come
  // back directly; the radios come back through UpdateDriveControls.
  controls_.Enable({IDC_KARAOKE_FILES, IDC_CDG_TRACKS, IDC_AUDIO_FILES, IDC_CD_TRACKS, IDC_REFRESH, IDC_SEARCH_TEXT,
                    IDC_SEARCH, IDC_SHOW_ALL},
                   false);
  CSettingsStore* settings = GetSettings();
  CDeviceManager* drives = GetDeviceManager(surface->window());
  // Reading the TOC keeps the window's messages going: the mode buttons wait for it. The pane
  // outlives the read, as the frame and its view are deleted only once every message loop is left.
  state_.SetListingDisc(true);
  ClearTemporarySongs();
  if (CPlayList* list = state_.GetPlayList()) {
    // Rows with a track number are disc tracks from an earlier listing.
    for (int i = list->GetCount() - 1; i >= 0; --i) {
      CSong* song = list->GetSong(i);
      if (song && song->GetTrackNumber()) list->RemoveAt(i);
    }
    // With nothing left in the Play List, Remove has nothing to act on.
    if (list->GetCount() == 0) controls_.Control(IDC_REMOVE)->setEnabled(false);
  }
  state_.ListInMySongs({});
  // A drive plugged in since the last scan is found; a drive busy elsewhere keeps the table.
  if (drives->Reset(2000)) drives->Init(nullptr);
  int tracks = 0;
  DriveRecord r;
  // The reader name from settings picks the drive. With no match, tracks stays 0: nothing is
  // listed and no balloon is shown.
  const int index = drives->FindDriveByName(settings->GetReaderName().c_str(), &r);
  if (index >= 0) {
    tracks = drives->LoadToc(index, settings->GetEnableFreeDB() != 0, false);
    // Zero or fewer tracks puts the balloon beside the radio that was clicked and leaves My Songs
    // empty.
    if (tracks <= 0)
      ShowHintBalloon("Drive Not Ready",
                      "Either there is not a disc in the Read drive,\nor the disc is not usable. Please check the "
                      "drive\nand try this operation again.\n",
                      controls_.Control(mode == kModeCdgTracks ? IDC_CDG_TRACKS : IDC_CD_TRACKS), 6,
                      IDI_EXCLAMATION, 0x0808);
  }
  // Cleared before the rows are built, so the final UpdateDriveControls sees the read as finished.
  state_.SetListingDisc(false);
  std::vector<MySongsRow> rows;
  for (int i = 0; i < tracks; ++i) {
    char name[16];
    // Paths run Track01, Track02 and so on: i = 0 gives "Track01" and i = 9 gives "Track10".
    std::snprintf(name, sizeof name, "%s%02d", "Track", i + 1);
    MySongsRow row;
    row.time = songfiles::FormatMinSec(drives->GetTrackSeconds(i));
    row.title = GetTrackTitle(i);
    // Missing titles and artists get fallbacks, so no row has an empty title or artist.
    if (row.title.empty()) row.title = songfiles::DiscTrackTitle(i + 1);
    row.artist = songfiles::LookedUpArtist(GetTrackArtist(i));
    if (row.artist.empty()) row.artist = songfiles::kUnknownArtist;
    row.path = name;
    rows.push_back(std::move(row));
  }
  const bool any = !rows.empty();
  state_.ListInMySongs(std::move(rows));
  // Column 0 is sized only when there are rows.
  if (any) mainview::SizeColumnToHeader(controls_.As<CListCtrl>(IDC_MY_SONGS), 0);
  controls_.Enable({IDC_KARAOKE_FILES, IDC_AUDIO_FILES}, true);
  UpdateDriveControls();
}

void CDiscModesPane::OnDrivesChanged() {
  const int mode = state_.GetSourceMode();
  // A drive change lists the disc again only while a disc mode shows and nothing else runs.
  if ((mode != kModeCdgTracks && mode != kModeCdTracks) || state_.IsListingDisc() || state_.IsGathering() ||
      !state_.IsIdle())
    return;
  ListDiscTracks(mode);
}
