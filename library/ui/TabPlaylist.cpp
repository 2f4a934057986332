/*
 * Builds the program's main view from five panes that share one MainViewState and one ViewControls
 * table, and answers for them as a whole. The constructor makes the panes, has them place their
 * controls in dialog order, and gathers the menu and key commands that My Songs and the Play List
 * serve. OnInitialUpdate must run once before use: it creates the player, sets up the lists,
 * fonts, tooltips and colours, then clears initialising_. Colours, fonts and tooltips can be
 * applied again later when settings change. The destructor shuts the panes down and saves their
 * settings only when the initial update has finished.
 */
#include "library/ui/TabPlaylist.h"

#include <QPainter>

#include "library/ui/DiscModesPane.h"
#include "library/ui/EffectsPane.h"
#include "library/ui/MainViewLooks.h"
#include "library/ui/MySongsPane.h"
#include "library/ui/PlayListPane.h"
#include "library/ui/RecorderPane.h"
#include "playback/audio/AudioPlay.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "shell/controls/ListCtrl_Column_Picker.h"
#include "shell/controls/MySliderControl.h"
#include "shell/controls/SuperList.h"

using namespace mainview;

namespace {

// The one registered main view, set through SetMainView; the destructor clears it only when it
// still points at the view being destroyed, so a view registered later stays.
CTabPlaylist* g_mainView = nullptr;

// One tooltip per control id; "\r\n" inside a text marks a line break that TipForQt turns into
// "\n" for Qt.
struct Tip {
  int id;
  const char* text;
};
// Looked up by a linear scan in ToolTipText, so with a repeated id only the first entry would ever
// be shown.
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

// Example: "Click this if ...,\r\nbut ..." becomes two lines joined by a single "\n"; an id
// without an entry gives an empty text and so an empty tooltip.
QString TipForQt(const std::string& text) {
  QString t = QString::fromStdString(text);
  t.replace("\r\n", "\n");
  return t;
}

}  // namespace

CTabPlaylist* GetMainView() { return g_mainView; }
void SetMainView(CTabPlaylist* view) { g_mainView = view; }

// An id absent from kTips returns an empty string, which ApplyToolTips sets as an empty tooltip.
std::string CTabPlaylist::ToolTipText(int id) {
  for (const Tip& t : kTips)
    if (t.id == id) return t.text;
  return {};
}

// BuildControls runs only after all five panes exist, because it interleaves calls across them;
// the host's frame and write list are handed to the disc modes pane.
CTabPlaylist::CTabPlaylist(MainViewHost host, QWidget* parent) : QWidget(parent) {
  setObjectName("MainView");
  // The panes hear of each other's changes in the order they are made: when the songs end, the
  // take ends before My Songs' buttons come back.
  effects_ = std::make_unique<CEffectsPane>(state_, controls_);
  recorder_ = std::make_unique<CRecorderPane>(state_, controls_);
  mySongs_ = std::make_unique<CMySongsPane>(state_, controls_);
  playList_ = std::make_unique<CPlayListPane>(state_, controls_, host.viewers);
  discModes_ = std::make_unique<CDiscModesPane>(state_, controls_, std::move(host.frame), std::move(host.writeList));
  BuildControls();
  // My Songs' commands come first, then the Play List's are appended, so the list keeps both
  // panes' entries in that order.
  commands_ = mySongs_->Commands();
  for (ViewCommand& c : playList_->Commands()) commands_.push_back(std::move(c));
}

// My Songs and the recorder stop before the settings are saved and the Play List after;
// SaveProfile writes nothing if OnInitialUpdate never completed.
CTabPlaylist::~CTabPlaylist() {
  mySongs_->ShutDown();
  recorder_->ShutDown();
  SaveProfile();
  playList_->ShutDown();
  if (g_mainView == this) g_mainView = nullptr;
}

// As is a static_cast of the stored widget, so this relies on IDC_MY_SONGS having been added as a
// CListCtrl_Column_Picker; it is null before BuildControls.
CListCtrl_Column_Picker* CTabPlaylist::MySongs() const {
  return controls_.As<CListCtrl_Column_Picker>(IDC_MY_SONGS);
}

CSuperList* CTabPlaylist::PlayList() const { return controls_.As<CSuperList>(IDC_PLAY_LIST); }

// The controls at their first place, made in the dialog's order (their stacking and tab order);
// the frame's layout moves them with the window.
void CTabPlaylist::BuildControls() {
  // The x where the right-hand column starts; the volume controls, for example, go at x 500 + 216
  // = 716, y 98.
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

// Runs once after construction; the player must exist before the Play List is set up, and the
// lists get their fonts before the time column and headings are sized.
void CTabPlaylist::OnInitialUpdate() {
  CSettingsStore* settings = GetSettings();
  // The wave-out mutex every audio player of the process shares.
  state_.SetWaveOutMutex(CAudioPlay::WaveOutMutex(std::string(songlist::kProductName) + "WaveOutMutex"));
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
  playList_->NewPlayList();
  ApplyToolTips();
  ApplyColors();
  // The disc modes need a drive.
  discModes_->UpdateDriveControls();
  // Cleared only after every step above, which is what lets SaveProfile write settings from then
  // on.
  initialising_ = false;
}

// Takes the background and text colours from the settings into this widget's palette; update()
// repaints through paintEvent, which fills the background again.
void CTabPlaylist::ApplyColors() {
  const QColor back = FromColorRef(GetSettings()->GetBackgroundColor());
  const QColor text = FromColorRef(GetSettings()->GetTextColor());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, back);
  pal.setColor(QPalette::WindowText, text);
  setPalette(pal);
  setAutoFillBackground(true);
  // The position, volume and microphone sliders are refreshed so they pick up the new colours; all
  // three ids must have been added by BuildControls.
  for (int id : {IDC_POSITION, IDC_VOLUME, IDC_MIC_LEVEL}) controls_.As<CMySliderControl>(id)->Refresh(true);
  update();
}

void CTabPlaylist::ApplyListFonts() {
  PlayList()->LoadListFont(true);
  MySongs()->LoadListFonts(true);
}

// A zero ShowToolTips setting gives every control an empty tooltip; the two lists also switch
// their own item tips through SetTipsOn.
void CTabPlaylist::ApplyToolTips() {
  const bool on = GetSettings()->GetShowToolTips() != 0;
  for (auto& [id, w] : controls_.All()) w->setToolTip(on ? TipForQt(ToolTipText(id)) : QString());
  PlayList()->SetTipsOn(on);
  MySongs()->SetTipsOn(on);
}

// Nothing is drawn while the window is minimised; otherwise the whole area is filled with the
// background colour before the tabs are drawn.
void CTabPlaylist::paintEvent(QPaintEvent*) {
  if (window()->isMinimized()) return;
  QPainter p(this);
  const QColor back = FromColorRef(GetSettings()->GetBackgroundColor());
  p.fillRect(rect(), back);
  // The active side of My Songs shows as a coloured tab.
  auto* kl = controls_.As<QLabel>(IDC_KARAOKE_LABEL);
  auto* al = controls_.As<QLabel>(IDC_AUDIO_LABEL);
  // The tab rectangle is the label's geometry with its top moved 8 pixels down.
  const QRect k = kl->geometry().adjusted(0, 8, 0, 0);
  const QRect a = al->geometry().adjusted(0, 8, 0, 0);
  // Example: with kModeCdgTracks the karaoke tab is filled with kKaraokeBlue and its text turns
  // white, while the audio tab keeps the background and the text colour; with no mode both tabs
  // look like the background.
  const int mode = state_.GetSourceMode();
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

// Each pane saves its own settings first; the source mode is stored only when a settings store
// instance exists, with kModeNone stored as 0.
void CTabPlaylist::SaveProfile() {
  if (initialising_) return;
  mySongs_->SaveProfile();
  playList_->SaveProfile();
  effects_->SaveProfile();
  recorder_->SaveProfile();
  if (CSettingsStore* s = CSettingsStore::PeekInstance()) {
    const int mode = state_.GetSourceMode();
    s->SetKaraokeAudioID(mode == kModeNone ? 0 : mode);
  }
}
