/*
 * Builds and runs the Play List pane: the transport buttons, the list control, the VU meter and
 * position slider, and the player that plays the list. Its play state, source mode, Play List and
 * My Songs rows all live in the shared MainViewState, which the pane reads and sets; the player's
 * requests (enable Restart and Next, set the position range) and My Songs' drops arrive through
 * that state's observers. BuildTransport must run before InitialUpdate, BuildList before SetUpList
 * and NewPlayList, and CreatePlayer before anything plays. PlayLoop blocks inside the player until
 * the list ends, so a Stop or double-click during play only sets flags and stops the player, and
 * the loop does the cleanup.
 */
#include "library/ui/PlayListPane.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "library/MainViewState.h"
#include "library/MeterSteps.h"
#include "library/SongAdder.h"
#include "library/ui/LevelMeter.h"
#include "library/ui/MainViewLooks.h"
#include "library/ui/SystemSound.h"
#include "library/ui/ViewControls.h"
#include "platform/registry/Registry.h"
#include "playback/audio/AudioPlay.h"
#include "playback/cdg/CdgPlayer.h"
#include "playback/player/PlayList.h"
#include "playback/player/Player.h"
#include "playback/player/Project.h"
#include "playback/songs/Song.h"
#include "resources/resource.h"
#include "shell/HintBalloon.h"
#include "shell/UiPump.h"
#include "shell/UiServices.h"
#include "shell/controls/ColorButton.h"
#include "shell/controls/ListCtrl_Column_Picker.h"
#include "shell/controls/MySliderControl.h"
#include "shell/controls/SuperList.h"

using namespace mainview;

namespace {
// A song waiting for its turn in the player.
constexpr int kSongWaitFlag = 0x4000;
// Reads an integer from the profile's "Default" section, giving def when the name is not stored.
int ProfileInt(const char* name, int def) { return platform::reg::GetProfileInt("Default", name, def); }
}  // namespace

// The observer tokens are held in members, so each subscription lasts as long as the pane.
CPlayListPane::CPlayListPane(MainViewState& state, ViewControls& controls, PlayerViewerFactory viewers,
                             QObject* parent)
    : QObject(parent), state_(state), controls_(controls), viewers_(viewers) {
  // What the player asks of the view while it plays.
  restartAndNext_ = state_.restartAndNextEnabled.Add([this](bool enable) { EnableRestartAndNext(enable); });
  positionRange_ = state_.positionRangeSet.Add([this](int low, int high) { SetPositionRange(low, high); });
  // My Songs' rows let go over the list are added as "+" adds them.
  listening_.push_back(state_.droppedOnPlayList.Add([this] { AddToPlayList(); }));
  listening_.push_back(state_.playListSongAdded.Add([this] { OnPlayListItemChanged(); }));
}

// ShutDown runs before the members go, so the state no longer points at the project's Play List by
// the time project_ is destroyed.
CPlayListPane::~CPlayListPane() { ShutDown(); }

void CPlayListPane::BuildTransport(int x) {
  // A sunken box framing the transport row and the list; the list is placed inside it at
  // BuildList.
  controls_.Add(IDC_PLAY_LIST_FRAME, new QLabel, x, 54, 360, 340)->setFrameStyle(QFrame::Box | QFrame::Sunken);
  add_ = controls_.Add(IDC_ADD, new CColorButton, x + 10, 70, 32, 26);
  add_->setText("+");
  remove_ = controls_.Add(IDC_REMOVE, new CColorButton, x + 46, 70, 32, 26);
  remove_->setText("x");
  restart_ = controls_.Add(IDC_RESTART, new CColorButton, x + 86, 70, 32, 26);
  ShowGlyph(restart_, '9');
  playStop_ = controls_.Add(IDC_PLAY_STOP, new CColorButton, x + 122, 70, 40, 26);
  ShowGlyph(playStop_, '4');
  next_ = controls_.Add(IDC_NEXT, new CColorButton, x + 166, 70, 32, 26);
  ShowGlyph(next_, ':');
  auto* pause = controls_.Add(IDC_PAUSE, new QPushButton, x + 202, 70, 4, 26);
  pause->setText(";");
  pause->hide();
  vuMeter_ = controls_.Add(IDC_VU_METER, new CLevelMeter(16), x + 210, 73, 140, 20);
  position_ = controls_.Add(IDC_POSITION, new CMySliderControl(Qt::Horizontal), x + 10, 98, 200, 22);

  // Each button calls the same handler as its key in Commands, so the button and the key act
  // alike.
  connect(add_, &QAbstractButton::clicked, this, [this] { AddToPlayList(); });
  connect(remove_, &QAbstractButton::clicked, this, [this] { OnRemoveFromPlayList(); });
  connect(playStop_, &QAbstractButton::clicked, this, [this] { OnPlayStop(); });
  connect(next_, &QAbstractButton::clicked, this, [this] { OnNext(); });
  connect(restart_, &QAbstractButton::clicked, this, [this] { OnRestart(); });
}

void CPlayListPane::BuildList(int x) {
  list_ = controls_.Add(IDC_PLAY_LIST, new CSuperList, x, 124, 360, 270);
  // SelectionChanged keeps Remove's enabled state in step with the selection; the Command signal
  // carries a finished drag that reorders the list.
  connect(list_, &CListCtrl::ItemDoubleClicked, this, [this](int) { OnPlayListDblClk(); });
  connect(list_, &CListCtrl::SelectionChanged, this, &CPlayListPane::OnPlayListItemChanged);
  connect(list_, &CListCtrl::Command, this, [this](int id, int) {
    if (id == PlayListDropCommand) OnPlayListDrop();
  });
  // A double-click on a song of My Songs adds it and plays it.
  connect(controls_.As<CListCtrl>(IDC_MY_SONGS), &CListCtrl::ItemDoubleClicked, this, [this](int) { OnMySongsDblClk(); });
}

ViewCommands CPlayListPane::Commands() {
  return {
      {IDC_PLAY_STOP, [this] { OnPlayStop(); }, nullptr},
      {IDC_RESTART, [this] { OnRestart(); }, nullptr},
      {IDC_NEXT, [this] { OnNext(); }, nullptr},
      {IDC_ADD, [this] { AddToPlayList(); }, nullptr},
      {ID_EDIT_CUT, [this] { OnRemoveFromPlayList(); }, nullptr},
      // Esc, as in any dialog.
      {IDCANCEL, [this] { StopPlaying(); }, nullptr},
  };
}

// The meter timer is created stopped and is started only by PlayLoop while a song plays; every 50
// ms it refreshes the meter and the slider.
void CPlayListPane::CreatePlayer() {
  player_ = std::make_unique<CPlayer>(viewers_);
  player_->SetMainView(&state_);
  meterTimer_ = new QTimer(this);
  meterTimer_->setInterval(50);
  connect(meterTimer_, &QTimer::timeout, this, &CPlayListPane::OnMeterTimer);
}

// Column widths come from the profile. A missing title width (-1) marks a first layout, which the
// frame reads through FirstLayoutFlag, and gives the title column 180. Columns 0 and 2 start at
// width 0.
void CPlayListPane::SetUpList() {
  tips_ = {"", "Shows the song or track durations (drag a song to reorder)",
           "Shows the type of track that is playing (drag a song to reorder)",
           "Shows the song or track Title (drag a song to reorder)",
           "Shows the song or track Artist or \"Unknown\" (drag a song to reorder)"};
  list_->SetTipTexts(&tips_);
  superlist::CSuperListColumns c;
  c.lastColumn = 4;
  const int titleWidth = ProfileInt("PlaylistSongnameColWidth", -1);
  firstLayout_ = titleWidth < 0;
  c.widths = {0, ProfileInt("PlaylistDurColWidth", 80), 0, titleWidth < 0 ? 180 : titleWidth,
              ProfileInt("PlaylistSinger1ColWidth", 165)};
  c.titles = {"", "Time", "Type", "Title", "Artist"};
  c.readOnly.fill(true);
  c.background = superlist::kWhite;
  c.listId = IDC_PLAY_LIST;
  c.owner = controls_.Surface();
  c.allowDrag = true;
  list_->Setup(c);
  SizeColumnToHeader(list_, 1);
}

// Next and Restart stay disabled until PlayLoop enables them for a song. Remove stays disabled
// until songs are added or selected.
void CPlayListPane::InitialUpdate() {
  playStop_->SetColours(kBlack, kGreen);
  playStop_->SetFont(false, "Webdings", 24, 0);
  for (CColorButton* b : {next_, restart_}) {
    b->SetColours(kBlack, kYellow);
    b->SetFont(false, "Webdings", 24, 0);
    b->setEnabled(false);
  }
  add_->SetColours(kBlack, kGreen);
  remove_->SetColours(kWhite, kRed);
  add_->SetFont(true, "MS Sans Serif", 24, 0);
  remove_->SetFont(true, "MS Sans Serif", 24, 0);
  remove_->setEnabled(false);
  // The VU meter waits for a song.
  vuMeter_->SetStep(0);
  vuMeter_->hide();
  // A 0..0 range until the player sets the song's range through positionRangeSet.
  position_->setRange(0, 0);
}

// The names follow column order 0 to 4; SetUpList reads back those of columns 1, 3 and 4.
void CPlayListPane::SaveProfile() const {
  static const char* const names[5] = {"PlaylistStatusColWidth", "PlaylistDurColWidth", "PlaylistTypeColWidth",
                                       "PlaylistSongnameColWidth", "PlaylistSinger1ColWidth"};
  // A settings write that fails is told once by the settings-file notice.
  for (int c = 0; c < 5; ++c) (void)platform::reg::WriteProfileInt("Default", names[c], list_->GetColumnWidth(c));
}

// A second call finds player_ already empty and clears the source and the state again.
void CPlayListPane::ShutDown() {
  player_.reset();
  // The control goes before the list it shows.
  if (list_) list_->SetSource(nullptr);
  state_.SetPlayList(nullptr);
}

// The control and the state let go of the old list before the project makes a new one. If that
// fails they stay detached, so a return of 0 leaves no Play List to add to. On success the list,
// its view, the state and the player are all pointed at the new list.
int CPlayListPane::NewPlayList() {
  if (!project_) project_ = std::make_unique<CProject>();
  list_->SetSource(nullptr);
  state_.SetPlayList(nullptr);
  if (!project_->NewPlayList() || !project_->GetPlayList()) return 0;
  CPlayList* list = project_->GetPlayList();
  state_.SetPlayList(list);
  list->SetView(list_);
  list_->SetSource(list);
  if (player_) player_->SetPlayList(list);
  return 1;
}

std::vector<int> CPlayListPane::SelectedRows() const { return SelectedPlayListRows(list_); }

// ----- Songs in and out -----

void CPlayListPane::AddToPlayList() {
  CPlayList* list = state_.GetPlayList();
  if (!list) return;
  auto* mySongs = controls_.As<CListCtrl>(IDC_MY_SONGS);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::vector<int> selected = mySongs->GetSelectedRows();
  if (selected.empty()) {
    // The wait cursor is restored on this path and after the loop, so no exit leaves it set.
    QApplication::restoreOverrideCursor();
    ShowHintBalloon("Please Make a Selection", "No selection has been made in 'My Songs' List.", mySongs, 3,
                    IDI_EXCLAMATION, 0x0808);
    addSucceeded_ = false;
    return;
  }
  const int oldCount = list->GetCount();
  // The Play List's own selection is cleared first, so only the new rows end up selected.
  for (int r : SelectedRows()) list_->SetRowSelection(r, false);
  int appended = 0;
  const int mode = state_.GetSourceMode();
  for (int row : selected) {
    songadder::Outcome o = songadder::MakeSong(state_.MySongsRows()[static_cast<size_t>(row)], mode);
    if (!o.balloonTitle.empty())
      ShowHintBalloon(o.balloonTitle, o.balloonText, mySongs, 3, IDI_EXCLAMATION, 0x0808);
    if (!o.song) continue;
    list->AddSong(std::move(o.song));
    ++appended;
    // The Time column is sized again once the list holds its first song.
    if (list->GetCount() == 1) SizeColumnToHeader(list_, 1);
    // For disc tracks the UI pump runs once after each track.
    if (mode == kModeCdgTracks || mode == kModeCdTracks) uipump::PumpOnce(false);
  }
  QApplication::restoreOverrideCursor();
  if (appended == 0) return;
  const int count = list->GetCount();
  for (int r = oldCount; r < count; ++r) list_->SetRowSelection(r, true);
  // Scrolling to the last new row and then to the first brings the added block into view, starting
  // from its top.
  list_->EnsureVisible(count - 1);
  list_->EnsureVisible(oldCount);
  remove_->setEnabled(true);
}

// Only while idle. n is the count before the add. When the add appends rows, exactly those rows
// are selected and row n becomes current. OnPlayStop is queued on a zero timer, so playing starts
// after the double-click handler returns. PlayLoop then starts from the first selected row, which
// is n. Example: 5 songs, one added: row 5 plays.
void CPlayListPane::OnMySongsDblClk() {
  if (!state_.IsIdle()) return;
  CPlayList* list = state_.GetPlayList();
  if (!list) return;
  const int n = list->GetCount();
  addSucceeded_ = true;
  AddToPlayList();
  // Both tests are needed: addSucceeded_ catches an empty selection, and the count catches adds
  // where every song failed.
  if (!addSucceeded_ || list->GetCount() <= n) return;
  for (int r = 0; r < list->GetCount(); ++r) list_->SetRowSelection(r, r >= n);
  list_->EnsureVisible(n);
  list_->setFocus();
  list_->SetCurrentRow(n);
  QTimer::singleShot(0, this, &CPlayListPane::OnPlayStop);
}

void CPlayListPane::OnRemoveFromPlayList() {
  // Nothing that removes Play List songs runs while the player may hold one of them.
  if (!state_.IsIdle()) return;
  RemoveSelectedSongs();
  CPlayList* list = state_.GetPlayList();
  if (list && list->GetCount() == 0) {
    remove_->setEnabled(false);
  } else {
    OnPlayListItemChanged();
  }
}

// Selected songs flagged as cue, playing or waiting are kept. removing_ makes a call made while
// one runs return at once. Rows are removed from the highest index down, so the indices still to
// be removed stay valid. Example: 5 songs, only row 4 selected: after removal the count is 4,
// which equals the removed row, so row 3 becomes current.
void CPlayListPane::RemoveSelectedSongs() {
  CPlayList* list = state_.GetPlayList();
  if (!list || removing_) return;
  removing_ = true;
  std::vector<int> rows;
  for (int r : SelectedRows()) {
    CSong* song = list->GetSong(r);
    if (song && !song->HasFlags(SONG_CUE | SONG_PLAY | kSongWaitFlag)) rows.push_back(r);
  }
  if (list_->IsEditing()) list_->EndEdit(false);
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    list_->SetRowSelection(*it, false);
    list->RemoveAt(*it);
  }
  if (!rows.empty() && rows.back() == list->GetCount() && rows.back() > 0) list_->SetCurrentRow(rows.back() - 1);
  removing_ = false;
}

// The song at the current row moves to the drop row, unless it is cued or playing, in which case
// the order is kept.
void CPlayListPane::OnPlayListDrop() {
  CPlayList* list = state_.GetPlayList();
  if (!list) return;
  const int from = list_->GetCurrentRow();
  const int to = list_->GetDropRow();
  CSong* song = list->GetSong(from);
  if (!song || song->HasFlags(SONG_CUE | SONG_PLAY)) return;
  list->MoveSong(from, to);
}

// Remove is enabled only while idle and only when some selected song passes the same flag test
// RemoveSelectedSongs uses.
void CPlayListPane::OnPlayListItemChanged() {
  CPlayList* list = state_.GetPlayList();
  bool removable = false;
  if (list && state_.IsIdle())
    for (int r : SelectedRows()) {
      CSong* s = list->GetSong(r);
      if (s && !s->HasFlags(SONG_CUE | SONG_PLAY | kSongWaitFlag)) {
        removable = true;
        break;
      }
    }
  remove_->setEnabled(removable);
}

// ----- Transport -----

void CPlayListPane::OnPlayStop() {
  if (state_.IsPlaying()) {
    StopPlaying();
    remove_->setEnabled(true);
    return;
  }
  remove_->setEnabled(false);
  PlayLoop();
}

void CPlayListPane::EnableRestartAndNext(bool enable) {
  next_->setEnabled(enable);
  restart_->setEnabled(enable);
}

// A high below low is raised to low, e.g. (0, -5) gives 0..0.
void CPlayListPane::SetPositionRange(int low, int high) { position_->setRange(low, std::max(low, high)); }

void CPlayListPane::ShowPlayButton(bool playing) {
  playStop_->SetColours(kBlack, playing ? kRed : kGreen);
  ShowGlyph(playStop_, playing ? '<' : '4');
}

// The loop repeats only when replay_ was set, by a Play List double-click during play. It then
// starts again from the first selected row. Without a project the play state is left unchanged,
// and the loop ends unless replay_ is set.
void CPlayListPane::PlayLoop() {
  // The player pumps the window's messages until the list ends. The pane outlives that: the frame
  // refuses to close while a song plays, and the program's end leaves every message loop before
  // the frame and its view are deleted.
  while (state_.IsIdle()) {
    CPlayList* list = state_.GetPlayList();
    // No list, an empty list or no player: a system sound, and nothing plays.
    if (!list || list->GetCount() == 0 || !player_) {
      PlaySystemSound(0);
      return;
    }
    player_->SetContinuous(true);
    meterTimer_->stop();
    const std::vector<int> selected = SelectedRows();
    // Play starts at the first selected row, or at the top when none is selected.
    list_->SetCurrentRow(selected.empty() ? 0 : selected.front());
    if (project_ && state_.IsIdle()) {
      // Nothing that replaces or removes Play List songs runs while the player may hold one.
      state_.SetPlayState(kStatePlaying);
      ShowPlayButton(true);
      EnableRestartAndNext(true);
      remove_->setEnabled(false);
      state_.songsStarting.Notify();
      player_->SetStartedEvent(&state_.RecorderStart());
      controls_.Surface()->setFocus();
      meterTimer_->start();
      vuMeter_->show();

      // Blocks until the list ends or the player is stopped; the steps below then undo the playing
      // view.
      player_->Play(1);

      vuMeter_->hide();
      meterTimer_->stop();
      vuMeter_->SetStep(0);
      position_->setValue(0);
      ShowPlayButton(false);
      EnableRestartAndNext(false);
      state_.songsEnded.Notify();
      state_.KeyToZero();
      // The idle state is set only after the view is reset, and Remove's enabled state is worked
      // out again afterwards.
      state_.SetPlayState(kStateIdle);
      OnPlayListItemChanged();
    }
    if (!replay_) break;
    replay_ = false;
  }
}

// This stops the player and resets the meter, slider and buttons, but leaves the play state alone:
// PlayLoop sets idle once Play returns. When nothing plays it gives a system sound instead.
void CPlayListPane::StopPlaying() {
  if (!project_ || !state_.IsPlaying() || !player_) {
    PlaySystemSound(0);
    return;
  }
  ShowPlayButton(false);
  EnableRestartAndNext(false);
  player_->Stop();
  state_.KeyToZero();
  meterTimer_->stop();
  vuMeter_->SetStep(0);
  position_->setValue(0);
}

// When no song is marked as playing, or the last song plays, the whole run stops rather than
// moving on. Example: 3 songs with row 2 playing: 2 + 1 >= 3, so Stop.
void CPlayListPane::OnNext() {
  CPlayList* list = state_.GetPlayList();
  if (!project_ || !state_.IsPlaying() || !player_ || !list) return;
  const int playing = list->FindByFlags(SONG_PLAY);
  if (playing < 0 || playing + 1 >= list->GetCount()) {
    player_->Stop();
    return;
  }
  player_->StopForNext();
  state_.KeyToZero();
}

void CPlayListPane::OnRestart() {
  if (!player_ || !state_.IsPlaying()) {
    PlaySystemSound(0);
    return;
  }
  player_->StopForRestart();
}

// With an open audio device, the position is the slider's maximum less the remaining time scaled
// down by 1000000. Example: maximum 2400, scaled remainder 600: position 1800. A running CDG
// player gives its frames played instead. Otherwise the level and position are 0. The level is
// scaled by the volume slider before it sets the meter.
void CPlayListPane::OnMeterTimer() {
  int level = 0, pos = 0;
  CAudioPlay* audio = player_ ? player_->GetAudioPlay() : nullptr;
  MCdgPlayer* cdg = GetCdgPlayer();
  if (audio && audio->IsDeviceOpen()) {
    level = audio->GetPeak();
    // The range is the song's length in tenths of a second.
    pos = position_->maximum() - static_cast<int>(audio->GetRemaining() / 1000000);
  } else if (cdg && cdg->GetRunState() == MCdgPlayer::kRunning) {
    level = cdg->GetPeak();
    pos = static_cast<int>(cdg->GetFramesPlayed());
  }
  auto* volume = controls_.As<CMySliderControl>(IDC_VOLUME);
  vuMeter_->SetStep(meters::VuStep(level, volume->value(), volume->maximum()));
  position_->setValue(pos);
}

// Ignored while recording alone. During play, a double-click with a selection sets replay_ and
// stops, so PlayLoop restarts at the selection. When idle, play starts from a zero timer, after
// the click handler returns.
void CPlayListPane::OnPlayListDblClk() {
  if (state_.GetPlayState() == kStateRecordingAlone) return;
  if (state_.IsPlaying()) {
    if (!SelectedRows().empty()) {
      replay_ = true;
      StopPlaying();
    }
    return;
  }
  QTimer::singleShot(0, this, &CPlayListPane::OnPlayStop);
}
