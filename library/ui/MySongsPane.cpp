/*
 * Runs the My Songs pane: the source-mode radios, Folders and Refresh, the search box and the song
 * list on the view's surface. MainViewState's events drive it through tokens kept in listening_.
 * The state holds the rows, and the list widget mirrors them. Sorting and searching work on the
 * state's rows, and FillList redraws the list afterwards. RefreshMySongs scans and gathers songs
 * on a worker while the UI is pumped with a progress dialog, then hands the rows to the state. An
 * event filter on the list's viewport runs the drag from My Songs to the Play List with override
 * cursors, and shows the hover hand.
 */
#include "library/ui/MySongsPane.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <atomic>

#include "library/MainViewState.h"
#include "library/SongGatherer.h"
#include "library/ui/MainViewLooks.h"
#include "library/ui/SystemSound.h"
#include "library/ui/ViewControls.h"
#include "platform/registry/Registry.h"
#include "resources/Images.h"
#include "resources/resource.h"
#include "shell/HintBalloon.h"
#include "shell/SettingsStore.h"
#include "shell/UiPump.h"
#include "shell/UiServices.h"
#include "shell/controls/ColorRadio.h"
#include "shell/controls/DlgProgress.h"
#include "shell/controls/ListCtrl_Column_Picker.h"

using namespace mainview;

namespace {
int ProfileInt(const char* name, int def) { return platform::reg::GetProfileInt("Default", name, def); }
// A settings write that fails is told once by the settings-file notice.
void WriteProfile(const char* name, int value) { (void)platform::reg::WriteProfileInt("Default", name, value); }
// Indexed by source mode: ShowSourceMode checks kModeRadios[mode], so this order must match mode
// numbers 0..3.
constexpr int kModeRadios[4] = {IDC_KARAOKE_FILES, IDC_CDG_TRACKS, IDC_AUDIO_FILES, IDC_CD_TRACKS};
}  // namespace

CMySongsPane::CMySongsPane(MainViewState& state, ViewControls& controls, QObject* parent)
    : QObject(parent), state_(state), controls_(controls) {
  // The tokens stay in listening_, so each handler stays registered as long as the pane lives.
  listening_.push_back(state_.sourceModeChanged.Add([this] { ShowSourceMode(); }));
  listening_.push_back(state_.mySongsListed.Add([this] {
    // A new listing resets every column's next sort direction to false and drops the search's
    // remembered position.
    std::fill(std::begin(sortAscending_), std::end(sortAscending_), false);
    searchState_ = {};
    FillList();
  }));
  listening_.push_back(state_.playStateChanged.Add([this] { UpdateHoverCursor(); }));
  // Nothing that rereads the folders runs while songs play.
  listening_.push_back(state_.songsStarting.Add([this] {
    controls_.Enable({IDC_REFRESH, IDC_SEARCH, IDC_SHOW_ALL, IDC_FOLDERS, IDC_KARAOKE_FILES, IDC_AUDIO_FILES}, false);
  }));
  listening_.push_back(state_.songsEnded.Add([this] {
    controls_.Enable({IDC_REFRESH, IDC_SEARCH, IDC_SHOW_ALL, IDC_FOLDERS, IDC_KARAOKE_FILES, IDC_AUDIO_FILES}, true);
  }));
}

CMySongsPane::~CMySongsPane() { ShutDown(); }

// Restores any drag cursor, so the application is not left with an override cursor, and signals a
// running gathering to stop.
void CMySongsPane::ShutDown() {
  EndDragCursor();
  if (state_.IsGathering()) gatherCancel_.Set();
}

// Each entry holds a command id, its action and the test that enables it.
ViewCommands CMySongsPane::Commands() {
  return {
      {ID_FILE_RENAME, [this] { OnRenameSong(); }, [this] { return CanRenameSong(); }},
      {ID_FILE_DELETE, [this] { OnDeleteSongs(); }, [this] { return CanDeleteSongs(); }},
  };
}

void CMySongsPane::Build() {
  auto* karaokeLabel = controls_.AddLabel(IDC_KARAOKE_LABEL, "Karaoke", 8, 4, 148, 20);
  auto* audioLabel = controls_.AddLabel(IDC_AUDIO_LABEL, "Audio", 160, 4, 148, 20);
  for (QLabel* l : {karaokeLabel, audioLabel}) l->setAlignment(Qt::AlignCenter);
  int x = 8;
  for (auto [id, text] : {std::pair{IDC_KARAOKE_FILES, "Files"}, {IDC_CDG_TRACKS, "CDG"}, {IDC_AUDIO_FILES, "Files"},
                          {IDC_CD_TRACKS, "CD"}}) {
    // x steps 8, 84, 164, 240: the larger gap after CDG puts the audio radios under the Audio
    // label at 160.
    auto* r = controls_.Add(id, new CColorRadio, x, 26, 72, 24);
    r->setText(text);
    // Only the first radio starts a group, so all four form one group.
    r->SetGroupStart(id == IDC_KARAOKE_FILES);
    x += id == IDC_CDG_TRACKS ? 80 : 76;
  }
  auto* folders = controls_.Add(IDC_FOLDERS, new QPushButton("Folders..."), 320, 26, 80, 24);
  auto* refresh = controls_.Add(IDC_REFRESH, new QPushButton("Refresh"), 404, 26, 80, 24);
  auto* frame = controls_.Add(IDC_MY_SONGS_FRAME, new QLabel, 6, 54, 482, 340);
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  frame->setText("");
  controls_.AddLabel(IDC_SEARCH_LABEL, "Search:", 14, 72, 48, 22);
  search_ = controls_.Add(IDC_SEARCH_TEXT, new QLineEdit, 64, 72, 400, 22);
  // Search and All stay hidden at 0,0; Return in the search box runs OnSearch, and the hidden
  // buttons are still enabled and disabled with the others.
  auto* searchButton = controls_.Add(IDC_SEARCH, new QPushButton("Search"), 0, 0, 60, 22);
  auto* allButton = controls_.Add(IDC_SHOW_ALL, new QPushButton("All"), 0, 0, 40, 22);
  searchButton->hide();
  allButton->hide();
  list_ = controls_.Add(IDC_MY_SONGS, new CListCtrl_Column_Picker(nullptr, IDC_MY_SONGS), 6, 100, 482, 294);
  // Never shown; kept for the layout and the balloons that point at them.
  for (int id : {IDC_BOTTOM_BAR, IDC_PATH_BOX, IDC_SUBFOLDERS, IDC_UNUSED_1385, IDC_UNUSED_1427, IDC_UNUSED_1434,
                 IDC_UNUSED_1438, IDC_UNUSED_1439})
    controls_.Add(id, new QLabel, 6, 400, 10, 10)->hide();
  controls_.Add(IDC_BRISEL_LABEL, new QLabel("Brisel"), 200, 420, 60, 18)->hide();
  controls_.Add(IDC_TONMARK_LABEL, new QLabel("Tonmark"), 262, 420, 60, 18)->hide();
  controls_.Add(IDC_DALVOR_LABEL, new QLabel("Dalvor"), 324, 420, 60, 18)->hide();
  controls_.Add(IDC_OSTRELIX_LABEL, new QLabel("Ostrelix"), 386, 420, 60, 18)->hide();

  auto onClick = [this](int id, auto handler) {
    connect(controls_.As<QAbstractButton>(id), &QAbstractButton::clicked, this, handler);
  };
  onClick(IDC_KARAOKE_FILES, [this] { OnKaraokeFiles(); });
  onClick(IDC_AUDIO_FILES, [this] { OnAudioFiles(); });
  connect(refresh, &QAbstractButton::clicked, this, [this] { OnRefresh(); });
  connect(folders, &QAbstractButton::clicked, this, [this] { OnFolders(); });
  connect(searchButton, &QAbstractButton::clicked, this, [this] { OnSearch(); });
  connect(allButton, &QAbstractButton::clicked, this, [this] { OnShowAll(); });
  connect(search_, &QLineEdit::returnPressed, this, &CMySongsPane::OnSearch);
  connect(list_->header(), &QHeaderView::sectionClicked, this, &CMySongsPane::OnColumnClick);
  // Mouse tracking lets MouseMove arrive with no button held, which the hover hand needs.
  list_->viewport()->installEventFilter(this);
  list_->viewport()->setMouseTracking(true);
  search_->installEventFilter(this);
}

void CMySongsPane::SetUpList() {
  tips_ = {"Shows the song or track durations (click to sort;\r\nright-click to hide or show Filenames)",
           "Shows Title or the filename of files in the folder\r\n(click to sort; right-click to hide or show Filenames)",
           "Shows Artist of the files in the folder or \"Unknown\"\r\n(click to sort; right-click to hide or show Filenames)",
           "Shows the filename of this track in the Browse selected folder\r\n(click to sort; right-click to hide or show Filenames)"};
  list_->SetTipTexts(&tips_);
  list_->InsertColumn(0, "Time", 0, ProfileInt("SonglistDurColWidth", 80));
  list_->InsertColumn(1, "Title", 0, ProfileInt("SonglistTitleColWidth", 180));
  list_->InsertColumn(2, "Artist", 0, ProfileInt("SonglistArtistColWidth", 165));
  // A width of -1 means none was saved: the column starts at 90, and FitHeadings later fits it to
  // its heading once.
  const int filenameWidth = ProfileInt("SonglistFilenameColWidth", -1);
  fitFilename_ = filenameWidth < 0;
  list_->InsertColumn(3, "Filename", 0, fitFilename_ ? 90 : filenameWidth);
  list_->SetFirstPickable(3);
  if (ProfileInt("SonglistFilenameColHidden", 0) != 0) list_->ShowColumn(3, false);
  list_->header()->setSectionsClickable(true);
}

void CMySongsPane::InitialUpdate() {
  gatherCancel_.ResetEvent();
  for (int id : kModeRadios) controls_.As<CColorRadio>(id)->SetColours(kBlack, kGreen);
  // The mode of the last run; the disc modes start as their file modes.
  CSettingsStore* settings = GetSettings();
  // Out-of-range values also fall back: a stored 7 or -1 becomes 0. The result is written back, so
  // the settings hold the mode actually used.
  int mode = settings->GetKaraokeAudioID();
  if (mode == 1) mode = 0;
  if (mode == 3) mode = 2;
  if (mode != 0 && mode != 2) mode = 0;
  settings->SetKaraokeAudioID(mode);
  SetSourceMode(mode);
  // The two drag cursors are made once here and reused for every drag.
  dragOverMySongs_ = DragCursor(347);
  dragOverPlayList_ = DragCursor(156);
}

void CMySongsPane::SaveProfile() const {
  WriteProfile("SonglistDurColWidth", list_->GetColumnWidth(0));
  WriteProfile("SonglistTitleColWidth", list_->GetColumnWidth(1));
  WriteProfile("SonglistArtistColWidth", list_->GetColumnWidth(2));
  const bool hidden = !list_->IsColumnVisible(3);
  WriteProfile("SonglistFilenameColHidden", hidden ? 1 : 0);
  // Its width is only known while it shows.
  list_->ShowColumn(3, true);
  WriteProfile("SonglistFilenameColWidth", list_->GetColumnWidth(3));
}

void CMySongsPane::SetSourceMode(int mode) {
  // An out-of-range mode puts the state in kModeNone instead of passing on a value that would
  // index past kModeRadios.
  if (mode < 0 || mode > 3) {
    state_.SetSourceMode(kModeNone);
    AfxMessageBox("Invalid mode. Please contact ZAV.");
    return;
  }
  state_.SetSourceMode(mode);
}

void CMySongsPane::ShowSourceMode() {
  const int mode = state_.GetSourceMode();
  if (mode < 0 || mode > 3) return;
  // Every other radio is unchecked explicitly as well, and the surface is repainted so the
  // coloured radios redraw.
  controls_.As<CColorRadio>(kModeRadios[mode])->SetCheck(true);
  for (int i = 0; i < 4; ++i)
    if (i != mode) controls_.As<CColorRadio>(kModeRadios[i])->SetCheck(false);
  controls_.Surface()->update();
}

void CMySongsPane::EnableModeControls(bool enable) {
  // The disc modes' radios follow the gathering by their own rules.
  controls_.Enable({IDC_KARAOKE_FILES, IDC_AUDIO_FILES}, enable);
  // Folders, Refresh and the search box also need an idle player.
  controls_.Enable({IDC_FOLDERS, IDC_REFRESH, IDC_SEARCH_TEXT}, enable && state_.IsIdle());
}

void CMySongsPane::RefreshMySongs(int mode, bool rebuild) {
  // Only the file modes gather. A second call while one gathering runs returns at once; this
  // matters because the UI keeps pumping during it.
  if (state_.IsGathering() || (mode != kModeKaraokeFiles && mode != kModeAudioFiles)) return;
  // A song the player holds could be one the gathering lists again: not while playing.
  if (!state_.IsIdle()) return;
  // Set before anything else, so clicks handled while pumping hit the guard above.
  state_.SetGathering(true);
  EnableModeControls(false);
  // Folders and data folder are copied on the UI thread; the worker uses only these copies.
  const std::vector<SongFoldersStruct> folders = GetSettings()->GetSongFolders();
  const std::string dataFolder = GetSettings()->GetDataFolder();
  QWidget* surface = controls_.Surface();

  // Cleared per run, so a Cancel from an earlier gathering cannot stop this one.
  gatherCancel_.ResetEvent();
  auto* progress = new CDlgProgress(surface, false);
  progress->Create(surface);
  progress->SetCancelEvent(&gatherCancel_);
  progress->setWindowTitle("Gathering Song Information");
  progress->ProgressBar()->setValue(0);
  progress->show();

  // Written by the worker's progress callback and read by eachStep on the UI thread.
  std::atomic<int> processed{0}, total{0};
  gatherer::Result result;
  // The window stays live while the worker runs: the progress moves and Cancel works. A program
  // that quits cancels the gathering and waits for it.
  uipump::Wait wait(uipump::kUntilEnded);
  wait.step = std::chrono::milliseconds(10);
  wait.eachStep = [&] {
    const int k = processed, n = total;
    // The n > 0 test skips the first steps, before the scan has counted anything. Example: k = 37,
    // n = 150 gives "Processing 37 of 150" and a bar at 37 * 100 / 150 = 24; min caps it at 100.
    if (n > 0) {
      progress->setWindowTitle(QString("Processing %1 of %2").arg(k).arg(n));
      progress->ProgressBar()->setValue(std::min(100, k * 100 / n));
    }
  };
  uipump::RunWhilePumping([&](const std::atomic<bool>&) {
    std::vector<std::string> paths = gatherer::ScanFolders(folders, mode, rebuild);
    total = static_cast<int>(paths.size());
    result = gatherer::Gather(paths, mode, &gatherCancel_, [&](int k, int n) {
      processed = k;
      total = n;
    }, dataFolder);
  }, wait, [this] { gatherCancel_.Set(); });
  // result is read only after RunWhilePumping has returned, once the worker has finished writing
  // it.
  progress->DestroyWindow();

  state_.SetSourceMode(mode);
  // The rows go to the state; the list is refilled from there when mySongsListed fires.
  ShowRows(std::move(result.rows));
  std::string title, text;
  gatherer::ResultMessage(result, title, text);
  // A gathering that went well is news, not a warning.
  const int icon = result.cancelled || !result.failed.empty() ? IDI_EXCLAMATION : IDI_INFORMATION;
  // Only a gathering the user started shows the balloon; clearing userRefresh_ after every run
  // keeps later automatic ones, such as All, silent.
  if (userRefresh_ && !title.empty())
    ShowHintBalloon(title, text, list_, 3, icon, 0x0801, result.errorSummary);
  userRefresh_ = false;
  state_.SetGathering(false);
  surface->update();
  EnableModeControls(true);
  if (closeAfterGathering_) {
    // The close is queued and guarded by QPointer, so it runs after this call unwinds and does
    // nothing if the window is already gone. The unwritten-list messages are skipped.
    QTimer::singleShot(0, surface->window(), [w = QPointer<QWidget>(surface->window())] {
      if (w) w->close();
    });
    return;
  }
  TellUnwritten(result.unwritten);
}

void CMySongsPane::TellUnwritten(const std::vector<songlist::Unwritten>& unwritten) {
  for (const songlist::Unwritten& u : unwritten) {
    // insert fails for a folder already in toldUnwritten_, so each folder is told at most once
    // while the pane lives.
    if (!toldUnwritten_.insert(u.folder).second) continue;
    AfxMessageBox("The song list of the folder\n\n" + u.folder + "\n\ncould not be saved as " + u.file + ":\n" +
                      u.reason +
                      ".\n\nIts songs are listed all the same, read from their own files, and will be read so "
                      "at every start until the list can be saved.",
                  MB_ICONEXCLAMATION);
  }
}

void CMySongsPane::CancelGatheringAndClose() {
  // The flag is set before cancelling, so RefreshMySongs closes the window when its gathering
  // returns.
  closeAfterGathering_ = true;
  gatherCancel_.Set();
}

void CMySongsPane::ShowRows(std::vector<MySongsRow> rows) { state_.ListInMySongs(std::move(rows)); }

void CMySongsPane::FillList() {
  std::vector<std::vector<std::string>> texts;
  texts.reserve(state_.MySongsRows().size());
  // The cells go in column order 0..3: time, title, artist, path.
  for (const MySongsRow& r : state_.MySongsRows()) texts.push_back({r.time, r.title, r.artist, r.path});
  list_->SetAllItems(std::move(texts));
}

void CMySongsPane::SizeTimeColumn() { SizeColumnToHeader(list_, 0); }

void CMySongsPane::FitHeadings() {
  // Fits only once, and only when SetUpList found no saved filename width.
  if (fitFilename_) list_->FitColumnToHeading(3);
  fitFilename_ = false;
}

void CMySongsPane::WriteSongListFiles() {
  TellUnwritten(songlist::WriteAll(state_.MySongsRows(), state_.GetSourceMode()));
}

void CMySongsPane::AppendSongListLine(int mode, const std::string& time, const std::string& title,
                                      const std::string& artist, const std::string& path) {
  // Only the file modes have song-list files; with no default song folder nothing is appended.
  if (mode != kModeKaraokeFiles && mode != kModeAudioFiles) return;
  const std::string folder = GetSettings()->GetDefaultSongFolder();
  if (folder.empty()) return;
  // False also when the folder has no list yet (the next listing builds it whole), so a failure
  // cannot be told apart here; the song file itself was written.
  (void)songlist::AppendIfPresent(songlist::FileName(folder, mode), {time, title, artist, path});
}

bool CMySongsPane::EditSongFolders() {
  // Opened over My Songs, the dialog takes its font and asks about a rescan.
  return GetUiServices().RunDialog(IDD_SONG_FOLDERS, list_, 0) == IDOK;
}

void CMySongsPane::OnKaraokeFiles() {
  // Ignored while a disc is being listed or songs are being gathered. The search text is cleared,
  // since it belonged to the old list.
  if (state_.IsListingDisc() || state_.IsGathering()) return;
  search_->clear();
  SetSourceMode(kModeKaraokeFiles);
  userRefresh_ = true;
  RefreshMySongs(kModeKaraokeFiles, false);
}

void CMySongsPane::OnAudioFiles() {
  if (state_.IsListingDisc() || state_.IsGathering()) return;
  search_->clear();
  SetSourceMode(kModeAudioFiles);
  userRefresh_ = true;
  RefreshMySongs(kModeAudioFiles, false);
}

void CMySongsPane::OnRefresh() {
  const int mode = state_.GetSourceMode();
  if (mode != kModeKaraokeFiles && mode != kModeAudioFiles) return;
  userRefresh_ = true;
  // Refresh passes rebuild as true, unlike the mode radios and Folders.
  RefreshMySongs(mode, true);
}

void CMySongsPane::OnFolders() {
  const int mode = state_.GetSourceMode();
  if (mode != kModeKaraokeFiles && mode != kModeAudioFiles) return;
  if (!EditSongFolders()) return;
  search_->clear();
  userRefresh_ = true;
  // The mode is read again after the dialog.
  RefreshMySongs(state_.GetSourceMode(), false);
}

void CMySongsPane::OnShowAll() { RefreshMySongs(state_.GetSourceMode(), false); }

void CMySongsPane::OnSearch() {
  const std::vector<MySongsRow>& rows = state_.MySongsRows();
  std::vector<const MySongsRow*> ptrs;
  ptrs.reserve(rows.size());
  // The pointers stay valid because the rows are not changed during Search.
  for (const MySongsRow& r : rows) ptrs.push_back(&r);
  mysongs::SearchResult r = mysongs::Search(ptrs, search_->text().toStdString(), searchState_);
  // A miss plays r.sound when it is 0 or more; a hit plays only sound 1. Example: row -1 with
  // sound 2 plays 2; row 5 with sound 1 plays 1 and selects row 5; row 5 with sound 0 plays
  // nothing.
  if (r.sound >= 0 && r.row < 0) PlaySystemSound(r.sound);
  else if (r.sound == 1) PlaySystemSound(1);
  if (r.row < 0) return;
  SelectRow(r.row);
}

void CMySongsPane::OnColumnClick(int column) {
  std::vector<MySongsRow>& rows = state_.MySongsRows();
  if (column < 0 || column > 3 || rows.empty()) return;
  // The state's rows are sorted in place, and the column's direction flips for its next click. The
  // rows have moved, so the search's remembered row is dropped.
  mysongs::SortRows(rows, column, sortAscending_[column]);
  sortAscending_[column] = !sortAscending_[column];
  searchState_.lastRow = -1;
  FillList();
}

std::vector<int> CMySongsPane::SelectedRows() const { return list_->GetSelectedRows(); }

void CMySongsPane::SelectRow(int row) {
  // Every selected row is cleared first, so one row stays selected; it also becomes the current
  // row and is scrolled into view.
  for (int r : list_->GetSelectedRows()) list_->SetRowSelected(r, false);
  list_->SetRowSelected(row, true);
  list_->setCurrentIndex(list_->Model().index(row, 0));
  list_->EnsureRowVisible(row);
}

// ----- The mouse and the keyboard -----

bool CMySongsPane::eventFilter(QObject* watched, QEvent* e) {
  if (watched == list_->viewport()) {
    // A menu asked for from the keyboard has no position: it gets the default handling.
    if (e->type() == QEvent::ContextMenu && static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Mouse) {
      OnContextMenu(static_cast<QContextMenuEvent*>(e)->globalPos());
      return true;
    }
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      auto* m = static_cast<QMouseEvent*>(e);
      // A drag starts only from a press over a row; a press below the last row gives RowAtY < 0.
      dragFromMySongs_ = list_->RowAtY(m->position().toPoint().y()) >= 0;
      if (dragFromMySongs_) UpdateDragCursor(m->globalPosition().toPoint());
    } else if (e->type() == QEvent::MouseMove) {
      auto* m = static_cast<QMouseEvent*>(e);
      // A move without the left button alone, for instance after a release outside the view, ends
      // the drag.
      if (dragFromMySongs_ && m->buttons() != Qt::LeftButton) {
        dragFromMySongs_ = false;
        EndDragCursor();
      }
      if (dragFromMySongs_) UpdateDragCursor(m->globalPosition().toPoint());
      else UpdateHoverCursorAt(m->position().toPoint());
    } else if (e->type() == QEvent::Leave) {
      // (-1, -1) lies outside the viewport, so the hand cursor is removed.
      UpdateHoverCursorAt(QPoint(-1, -1));
    } else if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      const bool wasDragging = dragFromMySongs_;
      dragFromMySongs_ = false;
      EndDragCursor();
      // The drop needs a drag that began on a row and a release over the Play List. Notify is
      // queued, so it runs after this mouse event is done.
      if (wasDragging && OverPlayList(static_cast<QMouseEvent*>(e)->globalPosition().toPoint()))
        QTimer::singleShot(0, this, [this] { state_.droppedOnPlayList.Notify(); });
    }
    // False lets the list still handle the mouse for selection.
    return false;
  }
  if (watched == search_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Return and Enter run the search here and are consumed.
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      OnSearch();
      return true;
    }
  }
  return QObject::eventFilter(watched, e);
}

bool CMySongsPane::OverPlayList(const QPoint& global) const {
  return InListClientArea(controls_.As<CListCtrl>(IDC_PLAY_LIST), global);
}

void CMySongsPane::UpdateDragCursor(const QPoint& global) {
  // 347 while the songs are still over My Songs, 156 where letting go adds them.
  QCursor cursor(Qt::ForbiddenCursor);
  if (InListClientArea(list_, global)) cursor = dragOverMySongs_;
  else if (OverPlayList(global)) cursor = dragOverPlayList_;
  // The override cursor is pushed once and changed after that, so the single restore in
  // EndDragCursor undoes it; dragCursorShown_ keeps the push and the restore paired.
  if (dragCursorShown_) {
    QApplication::changeOverrideCursor(cursor);
  } else {
    QApplication::setOverrideCursor(cursor);
    dragCursorShown_ = true;
  }
}

void CMySongsPane::EndDragCursor() {
  if (!dragCursorShown_) return;
  dragCursorShown_ = false;
  QApplication::restoreOverrideCursor();
}

void CMySongsPane::UpdateHoverCursor() { UpdateHoverCursorAt(list_->viewport()->mapFromGlobal(QCursor::pos())); }

void CMySongsPane::UpdateHoverCursorAt(const QPoint& pos) {
  // The hand over the rows says a click or a drag takes the song; not while songs play.
  QWidget* viewport = list_->viewport();
  const bool overRow = viewport->rect().contains(pos) && list_->RowAtY(pos.y()) >= 0;
  // playStateChanged calls UpdateHoverCursor, so the cursor is checked again at the pointer's
  // position when playing starts or stops.
  if (overRow && !state_.IsPlaying()) viewport->setCursor(Qt::PointingHandCursor);
  else viewport->unsetCursor();
}
