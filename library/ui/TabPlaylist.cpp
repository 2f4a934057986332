#include "library/ui/TabPlaylist.h"

#include <QPainter>
#include <cmath>

#include "drives/DeviceManager.h"
#include "library/ui/DiscModesPane.h"
#include "library/ui/EffectsPane.h"
#include "library/ui/MainViewLooks.h"
#include "library/ui/MySongsPane.h"
#include "library/ui/PlayListPane.h"
#include "library/ui/RecorderPane.h"
#include "playback/audio/AudioPlay.h"
#include "playback/ui/PlayerViewerWindow.h"
#include "resources/resource.h"
#include "shell/ui/FrameCommands.h"
#include "shell/SettingsStore.h"
#include "shell/controls/ListCtrl_Column_Picker.h"
#include "shell/controls/MySliderControl.h"
#include "shell/controls/SuperList.h"

using namespace mainview;

namespace {

CTabPlaylist* g_mainView = nullptr;

struct Tip {
  int id;
  const char* text;
};
const Tip kTips[] = {
    {IDC_FOLDERS, "Select the default global drive/folder, and change the files in My Songs"},
    {IDC_MY_SONGS, "View songs on your hard drive, or tracks on a CD disc in the default drive"},
    {IDC_PATH_BOX, "Shows the current default drive/folder used everywhere"},
    {IDC_KARAOKE_FILES, "Display files with lyrics in the Browse selected folder"},
    {IDC_CDG_TRACKS, "Display tracks on the CD selected drive, will play with lyrics"},
    {IDC_AUDIO_FILES, "Display audio files (no lyrics) in the Browse selected folder"},
    {IDC_CD_TRACKS, "Display tracks on the CD the selected drive, will play without lyrics"},
    {IDC_REFRESH, "Click this if you added new song files to the folder shown above,\r\nbut they don't appear in the list of songs below."},
    {IDC_SEARCH, "Click to search for the character or word(s) in the field to the right"},
    {IDC_SEARCH_TEXT, "Begin typing to search in the list below.\r\nA single character will match the first character.\r\nA word will match anywhere"},
    {IDC_SHOW_ALL, "Show all songs in the Browse selected folder"},
    {IDC_PLAY_LIST, "The list of songs ready to play. Drag here or click the \"Add\" button.\r\nDrag and drop to change the play order."},
    {IDC_ADD, "Click to add selected files to the Play List or tracks from My Songs\r\nto the Play List, or you can drag and drop them or press \"Ctrl+Insert\""},
    {IDC_REMOVE, "Remove the selected song(s) from the Play List (no files are deleted),\r\nor press \"Ctrl+Delete\""},
    {IDC_RESTART, "Restart the current song from the beginning"},
    {IDC_PLAY_STOP, "Play/Stop the selected (or first) song in the Play List"},
    {IDC_PAUSE, "Pause the currently playing song in the Play List"},
    {IDC_NEXT, "Skip to the next song in the Play List"},
    {IDC_ADD_TO_WRITE_LIST, "Add all selected songs (not CD Tracks) in the Play List to the Write Disc list"},
    {IDC_VOCALS_ORIGINAL, "Click to leave vocals in the playing song"},
    {IDC_VOCALS_REMOVE, "Click this on to remove vocals from the playing song"},
    {IDC_KEY_MINUS5, "Change pitch down 5 half-tones"},
    {IDC_KEY_MINUS4, "Change pitch down 4 half-tones"},
    {IDC_KEY_MINUS3, "Change pitch down 3 half-tones"},
    {IDC_KEY_MINUS2, "Change pitch down 2 half-tones"},
    {IDC_KEY_MINUS1, "Change pitch down 1 half-tone"},
    {IDC_KEY_0, "Play the original song pitch"},
    {IDC_KEY_PLUS1, "Change pitch up 1 half-tone"},
    {IDC_KEY_PLUS2, "Change pitch up 2 half-tones"},
    {IDC_KEY_PLUS3, "Change pitch up 3 half-tones"},
    {IDC_KEY_PLUS4, "Change pitch up 4 half-tones"},
    {IDC_KEY_PLUS5, "Change pitch up 5 half-tones"},
    {IDC_VOLUME, "Move right to make the Music sound louder"},
    {IDC_MIC_LEVEL, "Move right to make the Microphone sound louder"},
    {IDC_RECORD, "Click to record the Microphone without playing music"},
    {IDC_RECORD_PAUSE, "Temporarily pause recording to take a break"},
    {IDC_RECORD_LED, "Blinks red whenever recording to the hard drive"},
    {IDC_SAVE_AS, "Is active when a recorded temporary file can be saved under a new name"},
    {IDC_POSITION, "Shows the current position in the song file"},
    {IDC_ENABLE_RECORDING, "Click this on to enable the Record functions"},
};

QString TipForQt(const std::string& text) {
  QString t = QString::fromStdString(text);
  t.replace("\r\n", "\n");
  return t;
}

}  // namespace

CTabPlaylist* GetMainView() { return g_mainView; }

void CTabPlaylist::ShowGlyph(CColorButton* button, char symbol) { mainview::ShowGlyph(button, symbol); }

std::string CTabPlaylist::ToolTipText(int id) {
  for (const Tip& t : kTips)
    if (t.id == id) return t.text;
  return {};
}

int CTabPlaylist::VuMeterStep(int level, int volume, int volumeMax) {
  auto dB = [](double x) { return x > 0 ? 20.0 * std::log10(x / 32768.0) : -1000000.0; };
  static const double floor = dB(100);
  int n = static_cast<int>((dB(level) - floor) * 16 / (0 - floor));
  if (n < 0 || n > 16) n = 0;
  if (volumeMax > 0) n = std::min(16, n * volume / volumeMax);
  return n;
}

int CTabPlaylist::MicMeterStep(int peak) { return std::min(12, std::abs(peak) / 2730); }

CTabPlaylist::CTabPlaylist(QWidget* parent) : QWidget(parent) {
  g_mainView = this;
  setObjectName("MainView");
  effects_ = std::make_unique<CEffectsPane>(controls_);
  mySongs_ = std::make_unique<CMySongsPane>(*this, controls_);
  playList_ = std::make_unique<CPlayListPane>(*this, controls_);
  recorder_ = std::make_unique<CRecorderPane>(*this, controls_);
  discModes_ = std::make_unique<CDiscModesPane>(*this, controls_);
  BuildControls();
}

CTabPlaylist::~CTabPlaylist() {
  mySongs_->ShutDown();
  recorder_->ShutDown();
  SaveColumnWidths();
  playList_->ShutDown();
  if (g_mainView == this) g_mainView = nullptr;
}

// The controls at their first place, made in the dialog's order (their stacking and tab order);
// the frame's layout moves them with the window.
void CTabPlaylist::BuildControls() {
  const int right = 500;
  mySongs_->Build();
  playList_->BuildTransport(right);
  effects_->BuildVolume(right + 216, 98);
  playList_->BuildList(right);
  effects_->Build();
  recorder_->BuildFrame(right);
  discModes_->Build(right);
  recorder_->Build(right);
}

void CTabPlaylist::OnInitialUpdate() {
  CSettingsStore* settings = GetSettings();
  // The wave-out mutex every audio player of the process shares.
  waveOutMutex_ = CAudioPlay::WaveOutMutex(std::string(songlist::kProductName) + "WaveOutMutex");
  // The player shows its lyrics in viewer windows.
  InstallPlayerViewerWindows();
  playList_->CreatePlayer();
  playList_->SetUpList();
  mySongs_->SetUpList();
  ApplyListFonts();
  mySongs_->SizeTimeColumn();
  mySongs_->FitHeadings();
  // Played songs stay in the Play List.
  settings->SetRetainSongAfterPlay(1);
  mySongs_->InitialUpdate();
  playList_->InitialUpdate();
  effects_->InitialUpdate();
  recorder_->InitialUpdate();
  // An empty Play List.
  NewPlayList();
  ApplyToolTips();
  ApplyColors();
  // The disc modes need a drive.
  UpdateDriveControls();
  initialising_ = false;
}

void CTabPlaylist::ApplyColors() {
  const QColor back = FromColorRef(GetSettings()->GetBackgroundColor());
  const QColor text = FromColorRef(GetSettings()->GetTextColor());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, back);
  pal.setColor(QPalette::WindowText, text);
  setPalette(pal);
  setAutoFillBackground(true);
  for (int id : {IDC_POSITION, IDC_VOLUME, IDC_MIC_LEVEL}) controls_.As<CMySliderControl>(id)->Refresh(true);
  update();
}

void CTabPlaylist::ApplyListFonts() {
  PlayList()->LoadListFont(true);
  MySongs()->LoadListFonts(true);
}

void CTabPlaylist::ApplyToolTips() {
  const bool on = GetSettings()->GetShowToolTips() != 0;
  for (auto& [id, w] : controls_.All()) w->setToolTip(on ? TipForQt(ToolTipText(id)) : QString());
  PlayList()->SetTipsOn(on);
  MySongs()->SetTipsOn(on);
}

void CTabPlaylist::paintEvent(QPaintEvent*) {
  if (window()->isMinimized()) return;
  QPainter p(this);
  const QColor back = FromColorRef(GetSettings()->GetBackgroundColor());
  p.fillRect(rect(), back);
  // The active side of My Songs shows as a coloured tab.
  auto* kl = controls_.As<QLabel>(IDC_KARAOKE_LABEL);
  auto* al = controls_.As<QLabel>(IDC_AUDIO_LABEL);
  const QRect k = kl->geometry().adjusted(0, 8, 0, 0);
  const QRect a = al->geometry().adjusted(0, 8, 0, 0);
  const int mode = GetSourceMode();
  const bool karaoke = mode == kModeKaraokeFiles || mode == kModeCdgTracks;
  const bool audio = mode == kModeAudioFiles || mode == kModeCdTracks;
  p.fillRect(k, karaoke ? FromColorRef(kKaraokeBlue) : back);
  p.fillRect(a, audio ? FromColorRef(0x00FFFF) : back);
  QPalette kp = kl->palette(), ap = al->palette();
  kp.setColor(QPalette::WindowText, karaoke ? Qt::white : FromColorRef(GetSettings()->GetTextColor()));
  ap.setColor(QPalette::WindowText, audio ? Qt::black : FromColorRef(GetSettings()->GetTextColor()));
  kl->setPalette(kp);
  al->setPalette(ap);
}

void CTabPlaylist::SetPlayState(int state) {
  playState_ = state;
  // The frame's disc commands and "Add to Write List" work only while idle.
  if (auto* frame = dynamic_cast<FrameCommands*>(window())) frame->UpdateCommandUI();
  UpdateWriteListButton();
  mySongs_->UpdateHoverCursor();
}

void CTabPlaylist::SongsStarting() {
  controls_.Enable({IDC_REFRESH, IDC_SEARCH, IDC_SHOW_ALL, IDC_FOLDERS, IDC_KARAOKE_FILES, IDC_AUDIO_FILES,
                    IDC_CDG_TRACKS, IDC_CD_TRACKS},
                   false);
  recorder_->SongsStarting();
  controls_.Enable({IDC_ADD_TO_WRITE_LIST}, false);
}

void CTabPlaylist::SongsEnded() {
  recorder_->SongsEnded();
  controls_.Enable({IDC_REFRESH, IDC_SEARCH, IDC_SHOW_ALL, IDC_FOLDERS, IDC_KARAOKE_FILES, IDC_AUDIO_FILES}, true);
  effects_->SetKeyZero();
}

void CTabPlaylist::SaveColumnWidths() {
  if (initialising_) return;
  mySongs_->SaveProfile();
  playList_->SaveProfile();
  effects_->SaveProfile();
  recorder_->SaveProfile();
  if (CSettingsStore* s = CSettingsStore::PeekInstance()) {
    const int mode = GetSourceMode();
    s->SetKaraokeAudioID(mode == kModeNone ? 0 : mode);
  }
}

// ----- Passed on to the panes -----

int CTabPlaylist::GetSourceMode() const { return mySongs_ ? mySongs_->Mode() : kModeNone; }
void CTabPlaylist::SetSourceMode(int mode) { mySongs_->SetSourceMode(mode); }
bool CTabPlaylist::FirstLayoutFlag() const { return playList_->FirstLayoutFlag(); }
void CTabPlaylist::ClearFirstLayoutFlag() { playList_->ClearFirstLayoutFlag(); }

void CTabPlaylist::RefreshMySongs(int mode, bool rebuild) { mySongs_->RefreshMySongs(mode, rebuild); }
void CTabPlaylist::WriteSongListFiles() { mySongs_->WriteSongListFiles(); }
void CTabPlaylist::AppendSongListLine(int mode, const std::string& time, const std::string& title,
                                      const std::string& artist, const std::string& path) {
  mySongs_->AppendSongListLine(mode, time, title, artist, path);
}
bool CTabPlaylist::EditSongFolders() { return mySongs_->EditSongFolders(); }
void CTabPlaylist::OnKaraokeFiles() { mySongs_->OnKaraokeFiles(); }
void CTabPlaylist::OnAudioFiles() { mySongs_->OnAudioFiles(); }
void CTabPlaylist::OnRefresh() { mySongs_->OnRefresh(); }
void CTabPlaylist::OnFolders() { mySongs_->OnFolders(); }
void CTabPlaylist::OnShowAll() { mySongs_->OnShowAll(); }
void CTabPlaylist::OnSearch() { mySongs_->OnSearch(); }
void CTabPlaylist::OnMySongsColumnClick(int column) { mySongs_->OnColumnClick(column); }
const std::vector<MySongsRow>& CTabPlaylist::MySongsRows() const { return mySongs_->Rows(); }
bool CTabPlaylist::IsGathering() const { return mySongs_ && mySongs_->IsGathering(); }
void CTabPlaylist::CancelGatheringAndClose() { mySongs_->CancelGatheringAndClose(); }
bool CTabPlaylist::CanRenameSong() const { return mySongs_->CanRenameSong(); }
bool CTabPlaylist::CanDeleteSongs() const { return mySongs_->CanDeleteSongs(); }
void CTabPlaylist::OnDeleteSongs() { mySongs_->OnDeleteSongs(); }
void CTabPlaylist::OnRenameSong() { mySongs_->OnRenameSong(); }
void CTabPlaylist::OnContextMenu(const QPoint& globalPos) { mySongs_->OnContextMenu(globalPos); }
CListCtrl_Column_Picker* CTabPlaylist::MySongs() const { return mySongs_->List(); }

void CTabPlaylist::OnCdgTracks() { discModes_->OnCdgTracks(); }
void CTabPlaylist::OnCdTracks() { discModes_->OnCdTracks(); }
void CTabPlaylist::ListDiscTracks(int mode) { discModes_->ListDiscTracks(mode); }
bool CTabPlaylist::IsListingDisc() const { return discModes_->IsListing(); }
void CTabPlaylist::UpdateDriveControls() { discModes_->UpdateDriveControls(); }
bool CTabPlaylist::CanAddToWriteList() const { return discModes_->CanAddToWriteList(); }
void CTabPlaylist::UpdateWriteListButton() { discModes_->UpdateWriteListButton(); }
void CTabPlaylist::SetDiscMenus(bool enable) { discModes_->SetDiscMenus(enable); }
void CTabPlaylist::OnDrivesChanged() { discModes_->OnDrivesChanged(); }
void CTabPlaylist::OnAddToWriteList() { discModes_->OnAddToWriteList(); }

void CTabPlaylist::AddToPlayList() { playList_->AddToPlayList(); }
void CTabPlaylist::OnMySongsDblClk() { playList_->OnMySongsDblClk(); }
void CTabPlaylist::OnRemoveFromPlayList() { playList_->OnRemoveFromPlayList(); }
void CTabPlaylist::RemoveSelectedSongs() { playList_->RemoveSelectedSongs(); }
void CTabPlaylist::OnPlayListDrop() { playList_->OnPlayListDrop(); }
void CTabPlaylist::OnPlayListItemChanged() { playList_->OnPlayListItemChanged(); }
int CTabPlaylist::NewPlayList() { return playList_->NewPlayList(); }
CPlayList* CTabPlaylist::GetPlayList() const { return playList_->GetPlayList(); }
std::vector<int> CTabPlaylist::SelectedPlayListRows() const { return playList_->SelectedRows(); }
bool CTabPlaylist::OverPlayList(const QPoint& globalPos) const { return playList_->Contains(globalPos); }
CSuperList* CTabPlaylist::PlayList() const { return playList_->List(); }
void CTabPlaylist::OnPlayStop() { playList_->OnPlayStop(); }
void CTabPlaylist::StopPlaying() { playList_->StopPlaying(); }
void CTabPlaylist::OnNext() { playList_->OnNext(); }
void CTabPlaylist::OnRestart() { playList_->OnRestart(); }
void CTabPlaylist::OnPlayListDblClk() { playList_->OnPlayListDblClk(); }
void CTabPlaylist::PlayLoop() { playList_->PlayLoop(); }
CPlayer* CTabPlaylist::Player() const { return playList_->Player(); }
void CTabPlaylist::EnableRestartAndNext(bool enable) { playList_->EnableRestartAndNext(enable); }
void CTabPlaylist::SetPositionRange(int low, int high) { playList_->SetPositionRange(low, high); }
platform::Event* CTabPlaylist::DriveAbortEvent() {
  CDeviceManager* drives = ExistingDeviceManager();
  return drives ? drives->GetAbortEvent() : nullptr;
}

EffectSettings* CTabPlaylist::Effects() { return effects_->Settings(); }
void CTabPlaylist::ResetEffects() { effects_->ResetEffects(); }
int CTabPlaylist::GetKey() const { return effects_->Key(); }
bool CTabPlaylist::GetVocalRemove() const { return effects_->VocalRemove(); }
int CTabPlaylist::GetChannelMode() const { return effects_->ChannelMode(); }
void CTabPlaylist::OnKey(int key) { effects_->OnKey(key); }
bool CTabPlaylist::SetKey(int key) { return effects_->SetKey(key); }
void CTabPlaylist::OnVocalsOriginal() { effects_->OnVocalsOriginal(); }
void CTabPlaylist::OnVocalsRemove() { effects_->OnVocalsRemove(); }
void CTabPlaylist::ShowVocalRadio() { effects_->ShowVocalRadio(); }
void CTabPlaylist::OnMultiplex() { effects_->OnMultiplex(); }

void CTabPlaylist::OnEnableRecording() { recorder_->OnEnableRecording(); }
void CTabPlaylist::OnRecord() { recorder_->OnRecord(); }
void CTabPlaylist::OnRecordPause() { recorder_->OnRecordPause(); }
void CTabPlaylist::OnSaveRecording() { recorder_->OnSaveRecording(); }
void CTabPlaylist::SetRecordState(int state) { recorder_->SetRecordState(state); }
void CTabPlaylist::SetPauseState(int state) { recorder_->SetPauseState(state); }
void CTabPlaylist::StopRecordingAlone() { recorder_->StopRecordingAlone(); }
int CTabPlaylist::GetRecordState() const { return recorder_->GetRecordState(); }
int CTabPlaylist::GetPauseState() const { return recorder_->GetPauseState(); }
bool CTabPlaylist::IsRecording() const { return recorder_->IsRecording(); }
bool CTabPlaylist::TakeWithMusic() const { return recorder_->TakeWithMusic(); }
CAudioRecord* CTabPlaylist::Recorder() const { return recorder_->Recorder(); }
