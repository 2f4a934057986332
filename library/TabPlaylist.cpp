/*
 * Builds and drives the main window's two lists: My Songs on the left, filled by a background
 * gathering of song-folder files or from a disc's table of contents, and the Play List on the
 * right, which the player walks. Controls are made once in BuildControls and kept by numeric id in
 * controls_, so later code and the tooltips reach them by id. OnInitialUpdate must run after
 * construction to make the player, the list columns and the saved settings. playState_ gates most
 * commands: gathering, disc listing, removing or reordering Play List songs wait for idle.
 * PlayLoop stays inside player_->Play while events keep running, and g_mainView is tested after
 * such waits.
 */
#include "library/TabPlaylist.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <thread>

#include "discops/WriteList.h"
#include "discops/WriteListAdd.h"
#include "library/AudioRecord.h"
#include "library/LevelMeter.h"
#include "library/SongAdder.h"
#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "library/SongFiles.h"
#include "library/SongGatherer.h"
#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "playback/AudioPlay.h"
#include "playback/CdgPlayer.h"
#include "playback/Player.h"
#include "playback/PlayerViewerWindow.h"
#include "shell/MainFrame.h"
#include <QAction>
#include <QMenuBar>
#include "playback/PlayList.h"
#include "playback/MusicTap.h"
#include "playback/Project.h"
#include "resources/Images.h"
#include "resources/resource.h"
#include "shell/HintBalloon.h"
#include "shell/ListFont.h"
#include "shell/UiPump.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"
#include "shell/Util.h"
#include "shell/controls/ColorButton.h"
#include "shell/controls/ColorRadio.h"
#include "shell/controls/DlgProgress.h"
#include "shell/controls/DynamicLED.h"
#include "shell/controls/ListCtrl_Column_Picker.h"
#include "shell/controls/MySliderControl.h"
#include "shell/controls/SuperList.h"

namespace {

// The one live view: set by the constructor, and cleared by the destructor only while it still
// points at that view. Code that runs after events were pumped tests it to learn whether this view
// still stands.
CTabPlaylist* g_mainView = nullptr;

// Every setting this file reads or writes lives in this one profile section.
constexpr const char* kSection = "Default";
// Colours are in the byte order FromColorRef reads: red in the low byte, then green, then blue,
// which is why kRed is 0x0000FF.
constexpr long kGreen = 0x00FF00, kRed = 0x0000FF, kYellow = 0x00FFFF, kWhite = 0xFFFFFF, kBlack = 0x000000;
constexpr COLORREF kKaraokeBlue = 0xE8A200;
// A song waiting for its turn in the player.
constexpr int kSongWaitFlag = 0x4000;

// Splits a colour value low byte first: 0x0000FF gives red 255, green 0, blue 0.
QColor FromColorRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

int ProfileInt(const char* name, int def) { return platform::reg::GetProfileInt(kSection, name, def); }
void WriteProfile(const char* name, int value) { platform::reg::WriteProfileInt(kSection, name, value); }

struct Tip {
  int id;
  const char* text;
};
// Tooltips by control id. ToolTipText takes the first entry of an id, and an id without an entry
// gets an empty tip. The texts use CR LF line ends, which TipForQt turns into LF.
const Tip kTips[] = {
    {1005, "Select the default global drive/folder, and change the files in My Songs"},
    {1050, "View songs on your hard drive, or tracks on a CD disc in the default drive"},
    {1052, "Shows the current default drive/folder used everywhere"},
    {1169, "Display files with lyrics in the Browse selected folder"},
    {1026, "Display tracks on the CD selected drive, will play with lyrics"},
    {1126, "Display audio files (no lyrics) in the Browse selected folder"},
    {1027, "Display tracks on the CD the selected drive, will play without lyrics"},
    {1004, "Click this if you added new song files to the folder shown above,\r\nbut they don't appear in the list of songs below."},
    {1032, "Click to search for the character or word(s) in the field to the right"},
    {1051, "Begin typing to search in the list below.\r\nA single character will match the first character.\r\nA word will match anywhere"},
    {1002, "Show all songs in the Browse selected folder"},
    {1017, "The list of songs ready to play. Drag here or click the \"Add\" button.\r\nDrag and drop to change the play order."},
    {1000, "Click to add selected files to the Play List or tracks from My Songs\r\nto the Play List, or you can drag and drop them or press \"Ctrl+Insert\""},
    {999, "Remove the selected song(s) from the Play List (no files are deleted),\r\nor press \"Ctrl+Delete\""},
    {1242, "Restart the current song from the beginning"},
    {1159, "Play/Stop the selected (or first) song in the Play List"},
    {1022, "Pause the currently playing song in the Play List"},
    {1021, "Skip to the next song in the Play List"},
    {1003, "Add all selected songs (not CD Tracks) in the Play List to the Write Disc list"},
    {1044, "Click to leave vocals in the playing song"},
    {1006, "Click this on to remove vocals from the playing song"},
    {1244, "Change pitch down 5 half-tones"},
    {1245, "Change pitch down 4 half-tones"},
    {1246, "Change pitch down 3 half-tones"},
    {1247, "Change pitch down 2 half-tones"},
    {1248, "Change pitch down 1 half-tone"},
    {1249, "Play the original song pitch"},
    {1250, "Change pitch up 1 half-tone"},
    {1251, "Change pitch up 2 half-tones"},
    {1252, "Change pitch up 3 half-tones"},
    {1253, "Change pitch up 4 half-tones"},
    {1254, "Change pitch up 5 half-tones"},
    {1388, "Move right to make the Music sound louder"},
    {1387, "Move right to make the Microphone sound louder"},
    {1008, "Click to record the Microphone without playing music"},
    {1454, "Temporarily pause recording to take a break"},
    {1394, "Blinks red whenever recording to the hard drive"},
    {1001, "Is active when a recorded temporary file can be saved under a new name"},
    {1038, "Shows the current position in the song file"},
    {1033, "Click this on to enable the Record functions"},
};

// A list's client area less its scroll bars: the rows and the header.
bool InListClientArea(CListCtrl* list, const QPoint& global) {
  // The point is mapped from screen coordinates into both the viewport and the header. The header
  // counts only while it is visible, so a hidden header's area never counts as the list.
  const QPoint inViewport = list->viewport()->mapFromGlobal(global);
  const QPoint inHeader = list->header()->mapFromGlobal(global);
  return list->viewport()->rect().contains(inViewport) ||
         (list->header()->isVisible() && list->header()->rect().contains(inHeader));
}

// Each CR LF pair becomes a single LF for the Qt tooltip; a lone CR or LF stays as it is.
QString TipForQt(const std::string& text) {
  QString t = Q(text);
  t.replace("\r\n", "\n");
  return t;
}

}  // namespace

CTabPlaylist* GetMainView() { return g_mainView; }

void CTabPlaylist::ShowGlyph(CColorButton* button, char symbol) {
  // The symbol font's glyphs are the program's own images here: no desktop font has them all.
  button->setText(QString());
  button->setIcon(TransportGlyphIcon(symbol));
  button->setIconSize(QSize(16, 16));
  // The symbol stays readable in the "glyph" property, since the button's text is empty.
  button->setProperty("glyph", QString(QChar(symbol)));
}

// A linear search of kTips; an unknown id gives an empty string.
std::string CTabPlaylist::ToolTipText(int id) {
  for (const Tip& t : kTips)
    if (t.id == id) return t.text;
  return {};
}

// Level to meter step: dB is 20·log10(level/32768), and the floor is the dB of 100, about −50.3.
// Step = (dB − floor)·16/50.3, truncated. Level 32768 gives 16, 3277 gives 9, 100 gives 0. A level
// of 0 or below uses −1000000 and gives 0. So does any result outside 0..16. The step is then
// scaled by volume: step 16 at volume 50 of 100 gives 8.
int CTabPlaylist::VuMeterStep(int level, int volume, int volumeMax) {
  auto dB = [](double x) { return x > 0 ? 20.0 * std::log10(x / 32768.0) : -1000000.0; };
  static const double floor = dB(100);
  int n = static_cast<int>((dB(level) - floor) * 16 / (0 - floor));
  if (n < 0 || n > 16) n = 0;
  if (volumeMax > 0) n = std::min(16, n * volume / volumeMax);
  return n;
}

// A microphone peak to a step of 0..12, by magnitude: peak 5460 or −5460 gives 2, and anything of
// 32760 or more gives 12.
int CTabPlaylist::MicMeterStep(int peak) { return std::min(12, std::abs(peak) / 2730); }

// Registers itself as the main view before any control exists. The constructor only makes and
// wires the widgets; the player and the settings come in OnInitialUpdate.
CTabPlaylist::CTabPlaylist(QWidget* parent) : QWidget(parent) {
  g_mainView = this;
  setObjectName("MainView");
  BuildControls();
}

CTabPlaylist::~CTabPlaylist() {
  // A drag cursor still pushed is popped, so the application's override cursor is not left behind.
  // A running gathering is told to cancel.
  EndDragCursor();
  if (gathering_) gatherCancel_.Set();
  // A take recorded alone is kept when the window closes.
  if (recorder_ && recorder_->IsRecording()) recorder_->StopRecord();
  CAudioRecord::SetLevelSource(nullptr);
  // Saves the widths and sliders while the widgets still exist. SaveColumnWidths writes nothing
  // when OnInitialUpdate never finished.
  SaveColumnWidths();
  // The player is destroyed before the Play List control is detached from its list.
  player_.reset();
  // The control goes before the list it shows.
  if (playList_) playList_->SetSource(nullptr);
  if (g_mainView == this) g_mainView = nullptr;
}

template <typename W>
W* CTabPlaylist::Add(int id, W* widget, int x, int y, int w, int h) {
  // Each control becomes a child of this view, is named "ctl" plus its id, and is kept in
  // controls_ by id. Reusing an id replaces the map entry, but both widgets stay children.
  widget->setParent(this);
  widget->setGeometry(x, y, w, h);
  widget->setObjectName(QString("ctl%1").arg(id));
  widget->setProperty("ctlId", id);
  controls_[id] = widget;
  return widget;
}

QLabel* CTabPlaylist::AddLabel(int id, const char* text, int x, int y, int w, int h) {
  auto* l = Add(id, new QLabel(QString::fromUtf8(text)), x, y, w, h);
  l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  return l;
}

// Gives null for an unknown id, where indexing controls_ directly would add an entry.
QWidget* CTabPlaylist::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

// The controls at their first place; the frame's layout moves them with the window.
void CTabPlaylist::BuildControls() {
  // My Songs side.
  auto* karaokeLabel = AddLabel(1460, "Karaoke", 8, 4, 148, 20);
  auto* audioLabel = AddLabel(1461, "Audio", 160, 4, 148, 20);
  for (QLabel* l : {karaokeLabel, audioLabel}) l->setAlignment(Qt::AlignCenter);
  int x = 8;
  // The four source radios, laid out from x = 8; x steps by 80 after CDG and by 76 otherwise,
  // giving 8, 84, 164 and 240. Only the first starts a group, so all four form one group.
  for (auto [id, text] : {std::pair{1169, "Files"}, {1026, "CDG"}, {1126, "Files"}, {1027, "CD"}}) {
    auto* r = Add(id, new CColorRadio, x, 26, 72, 24);
    r->setText(text);
    r->SetGroupStart(id == 1169);
    x += id == 1026 ? 80 : 76;
  }
  auto* folders = Add(1005, new QPushButton("Folders..."), 320, 26, 80, 24);
  auto* refresh = Add(1004, new QPushButton("Refresh"), 404, 26, 80, 24);
  Add(1417, new QLabel, 6, 54, 482, 340)->setFrameStyle(QFrame::Box | QFrame::Sunken);
  static_cast<QLabel*>(controls_[1417])->setText("");
  AddLabel(1412, "Search:", 14, 72, 48, 22);
  search_ = Add(1051, new QLineEdit, 64, 72, 400, 22);
  // Search and All are made at 0,0 and hidden. Their click handlers stay connected, and Return in
  // the search field runs OnSearch directly.
  auto* searchButton = Add(1032, new QPushButton("Search"), 0, 0, 60, 22);
  auto* allButton = Add(1002, new QPushButton("All"), 0, 0, 40, 22);
  searchButton->hide();
  allButton->hide();
  mySongs_ = Add(1050, new CListCtrl_Column_Picker(nullptr, 1050), 6, 100, 482, 294);
  // Never shown; kept for the layout and the balloons that point at them.
  for (int id : {1469, 1052, 1079, 1385, 1427, 1434, 1438, 1439}) Add(id, new QLabel, 6, 400, 10, 10)->hide();
  Add(1457, new QLabel("Brisel"), 200, 420, 60, 18)->hide();
  Add(1436, new QLabel("Tonmark"), 262, 420, 60, 18)->hide();
  Add(1437, new QLabel("Dalvor"), 324, 420, 60, 18)->hide();
  Add(1450, new QLabel("Ostrelix"), 386, 420, 60, 18)->hide();

  // Play List side.
  const int R = 500;
  Add(1418, new QLabel, R, 54, 360, 340)->setFrameStyle(QFrame::Box | QFrame::Sunken);
  add_ = Add(1000, new CColorButton, R + 10, 70, 32, 26);
  add_->setText("+");
  remove_ = Add(999, new CColorButton, R + 46, 70, 32, 26);
  remove_->setText("x");
  restart_ = Add(1242, new CColorButton, R + 86, 70, 32, 26);
  ShowGlyph(restart_, '9');
  playStop_ = Add(1159, new CColorButton, R + 122, 70, 40, 26);
  ShowGlyph(playStop_, '4');
  next_ = Add(1021, new CColorButton, R + 166, 70, 32, 26);
  ShowGlyph(next_, ':');
  // A hidden pause button, 4 pixels wide; it still carries its id for the tooltip table.
  auto* pause = Add(1022, new QPushButton, R + 202, 70, 4, 26);
  pause->setText(";");
  pause->hide();
  // A meter of 16 steps, matching the 0..16 that VuMeterStep gives. The microphone meter below has
  // 12 steps, matching MicMeterStep.
  vuMeter_ = Add(1455, new CLevelMeter(16), R + 210, 73, 140, 20);
  position_ = Add(1038, new CMySliderControl(Qt::Horizontal), R + 10, 98, 200, 22);
  AddLabel(1398, "Volume:", R + 216, 98, 50, 22);
  volumeSlider_ = Add(1388, new CMySliderControl(Qt::Horizontal), R + 266, 98, 84, 22);
  playList_ = Add(1017, new CSuperList, R, 124, 360, 270);

  // Digital Effects, bottom left.
  Add(1416, new QLabel, 6, 360, 490, 80)->setFrameStyle(QFrame::Box | QFrame::Sunken);
  static_cast<QLabel*>(controls_[1416])->setText("Digital Effects (modifies play only)");
  static_cast<QLabel*>(controls_[1416])->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  AddLabel(1458, "Vocals:", 12, 380, 44, 18);
  auto* original = Add(1044, new CColorRadio, 56, 380, 58, 22);
  original->setText("Original");
  original->SetGroupStart(true);
  auto* removeVocals = Add(1006, new CColorRadio, 116, 380, 58, 22);
  removeVocals->setText("Remove");
  AddLabel(1221, "Key:", 180, 380, 28, 18);
  // Eleven key radios, ids 1244 to 1254, labelled −5 to 5. Id 1249 is key 0, the one
  // OnInitialUpdate and SetKeyZero check. Only the first starts a group.
  for (int i = 0; i < 11; ++i) {
    auto* r = Add(1244 + i, new CColorRadio, 208 + i * 26, 380, 25, 22);
    r->setText(QString::number(i - 5));
    r->SetGroupStart(i == 0);
  }
  AddLabel(1220, "Multiplex:", 12, 410, 64, 18);
  Add(1007, new CColorButton, 80, 410, 90, 22)->setText("Stereo");

  // Recording, bottom right, under the Play List.
  Add(1432, new QLabel, R, 360, 348, 80)->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Add(1003, new QPushButton("Add to Write List"), R + 8, 364, 130, 22);
  enableRecording_ = Add(1033, new QCheckBox("Enable Recording"), R + 8, 388, 130, 20);
  // The label as wide as its text in this desktop's font; the slider takes what is left before
  // the meter.
  const int micLabel = std::max(70, QFontMetrics(font()).horizontalAdvance("Microphone:") + 4);
  AddLabel(1397, "Microphone:", R + 8, 414, micLabel, 18);
  // The slider starts right after the label and is 150 less the label wide, so label and slider
  // together span 150 pixels.
  micSlider_ = Add(1387, new CMySliderControl(Qt::Horizontal), R + 8 + micLabel, 414, 150 - micLabel, 22);
  micMeter_ = Add(1444, new CLevelMeter(12), R + 150, 390, 100, 14);
  Add(1008, new CColorButton, R + 164, 410, 56, 24)->setText("Record");
  auto* pauseRec = Add(1454, new CColorButton, R + 224, 410, 28, 24);
  ShowGlyph(pauseRec, ';');
  recordLed_ = Add(1394, new CDynamicLED, R + 256, 414, 16, 16);
  // Its text and the edges the button draws inside.
  const int saveWidth = std::max(64, QFontMetrics(font()).horizontalAdvance("Save As...") + 8);
  Add(1001, new CColorButton, R + 276, 410, saveWidth, 24)->setText("Save As...");

  // Commands.
  auto onClick = [this](QAbstractButton* b, void (CTabPlaylist::*handler)()) {
    connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  onClick(static_cast<QAbstractButton*>(controls_[1169]), &CTabPlaylist::OnKaraokeFiles);
  onClick(static_cast<QAbstractButton*>(controls_[1126]), &CTabPlaylist::OnAudioFiles);
  onClick(static_cast<QAbstractButton*>(controls_[1026]), &CTabPlaylist::OnCdgTracks);
  onClick(static_cast<QAbstractButton*>(controls_[1027]), &CTabPlaylist::OnCdTracks);
  onClick(refresh, &CTabPlaylist::OnRefresh);
  onClick(folders, &CTabPlaylist::OnFolders);
  onClick(searchButton, &CTabPlaylist::OnSearch);
  onClick(allButton, &CTabPlaylist::OnShowAll);
  onClick(add_, &CTabPlaylist::AddToPlayList);
  onClick(remove_, &CTabPlaylist::OnRemoveFromPlayList);
  onClick(playStop_, &CTabPlaylist::OnPlayStop);
  onClick(next_, &CTabPlaylist::OnNext);
  onClick(restart_, &CTabPlaylist::OnRestart);
  onClick(static_cast<QAbstractButton*>(controls_[1003]), &CTabPlaylist::OnAddToWriteList);
  connect(search_, &QLineEdit::returnPressed, this, &CTabPlaylist::OnSearch);
  // A double-click in either list ignores the row index it carries; the handlers read the
  // selection instead.
  connect(mySongs_, &CListCtrl::ItemDoubleClicked, this, [this](int) { OnMySongsDblClk(); });
  connect(mySongs_->header(), &QHeaderView::sectionClicked, this, &CTabPlaylist::OnMySongsColumnClick);
  connect(playList_, &CListCtrl::ItemDoubleClicked, this, [this](int) { OnPlayListDblClk(); });
  connect(playList_, &CListCtrl::SelectionChanged, this, &CTabPlaylist::OnPlayListItemChanged);
  // Songs come and go through every screen that adds to the Play List.
  connect(&playList_->Model(), &QAbstractItemModel::modelReset, this, [this] {
    // Only the current main view updates its button.
    if (g_mainView == this) UpdateWriteListButton();
  });
  connect(playList_, &CListCtrl::Command, this, [this](int id, int) {
    if (id == PlayListDropCommand) OnPlayListDrop();
  });
  // volume_ and micLevel_ follow the sliders on every change, including the setValue calls in
  // OnInitialUpdate.
  connect(volumeSlider_, &QSlider::valueChanged, this, [this](int v) { volume_ = v; });
  connect(micSlider_, &QSlider::valueChanged, this, [this](int v) { micLevel_ = v; });
  // These filters route My Songs mouse and context-menu events and the search field's keys through
  // eventFilter. Mouse tracking lets hover moves arrive with no button held.
  mySongs_->viewport()->installEventFilter(this);
  mySongs_->viewport()->setMouseTracking(true);
  search_->installEventFilter(this);
  ConnectEffectControls();
}

void CTabPlaylist::SetUpLists() {
  playListTips_ = {"", "Shows the song or track durations (drag a song to reorder)",
                   "Shows the type of track that is playing (drag a song to reorder)",
                   "Shows the song or track Title (drag a song to reorder)",
                   "Shows the song or track Artist or \"Unknown\" (drag a song to reorder)"};
  mySongsTips_ = {"Shows the song or track durations (click to sort;\r\nright-click to hide or show Filenames)",
                  "Shows Title or the filename of files in the folder\r\n(click to sort; right-click to hide or show Filenames)",
                  "Shows Artist of the files in the folder or \"Unknown\"\r\n(click to sort; right-click to hide or show Filenames)",
                  "Shows the filename of this track in the Browse selected folder\r\n(click to sort; right-click to hide or show Filenames)"};
  playList_->SetTipTexts(&playListTips_);
  superlist::CSuperListColumns c;
  c.lastColumn = 4;
  const int titleWidth = ProfileInt("PlaylistSongnameColWidth", -1);
  // A missing title width, read as −1, marks the first run: firstLayout_ is set and the title
  // column takes 180.
  firstLayout_ = titleWidth < 0;
  c.widths = {0, ProfileInt("PlaylistDurColWidth", 80), 0, titleWidth < 0 ? 180 : titleWidth,
              ProfileInt("PlaylistSinger1ColWidth", 165)};
  c.titles = {"", "Time", "Type", "Title", "Artist"};
  // Every Play List column is read-only.
  c.readOnly.fill(true);
  c.background = superlist::kWhite;
  c.listId = 1017;
  c.owner = this;
  c.allowDrag = true;
  playList_->Setup(c);
  // Fits the Time column to its heading and to any "mm:ss".
  SizeColumnToHeader(playList_, 1);

  mySongs_->SetTipTexts(&mySongsTips_);
  mySongs_->InsertColumn(0, "Time", 0, ProfileInt("SonglistDurColWidth", 80));
  mySongs_->InsertColumn(1, "Title", 0, ProfileInt("SonglistTitleColWidth", 180));
  mySongs_->InsertColumn(2, "Artist", 0, ProfileInt("SonglistArtistColWidth", 165));
  mySongs_->InsertColumn(3, "Filename", 0, ProfileInt("SonglistFilenameColWidth", 90));
  // Makes Filename the pickable column. Whether it was hidden is restored from the profile and
  // saved again by SaveColumnWidths.
  mySongs_->SetFirstPickable(3);
  if (ProfileInt("SonglistFilenameColHidden", 0) != 0) mySongs_->ShowColumn(3, false);
  mySongs_->header()->setSectionsClickable(true);
  ApplyListFonts();
  SizeColumnToHeader(mySongs_, 0);
}

void CTabPlaylist::OnInitialUpdate() {
  CSettingsStore* settings = GetSettings();
  // 1. The wave-out mutex every audio player of the process shares.
  waveOutMutex_ = CAudioPlay::WaveOutMutex(std::string(songlist::kProductName) + "WaveOutMutex");
  // Both events start reset: no gathering is cancelled, and the recorder has not been told the
  // music started.
  gatherCancel_.ResetEvent();
  recorderStart_.ResetEvent();
  // 2-4. The player and the two lists. The player shows its lyrics in viewer windows.
  InstallPlayerViewerWindows();
  player_ = std::make_unique<CPlayer>();
  player_->SetMainView(this);
  timer101_ = new QTimer(this);
  // Every 50 ms, while it runs, the timer calls OnTimer101 to move the meter and the position.
  timer101_->setInterval(50);
  connect(timer101_, &QTimer::timeout, this, &CTabPlaylist::OnTimer101);
  SetUpLists();
  // 5. Played songs stay in the Play List.
  settings->SetRetainSongAfterPlay(1);
  // 6. The mode, from the last run; the disc modes start as their file modes.
  for (int id : {1169, 1026, 1126, 1027}) static_cast<CColorRadio*>(controls_[id])->SetColours(kBlack, kGreen);
  int mode = settings->GetKaraokeAudioID();
  // Only 0 and 2 survive: 1 becomes 0, 3 becomes 2, and any other value becomes 0. The result is
  // stored back before the radios show it.
  if (mode == 1) mode = 0;
  if (mode == 3) mode = 2;
  if (mode != 0 && mode != 2) mode = 0;
  settings->SetKaraokeAudioID(mode);
  SetSourceMode(mode);
  // 7. Buttons.
  playStop_->SetColours(kBlack, kGreen);
  playStop_->SetFont(false, "Webdings", 24, 0);
  for (CColorButton* b : {next_, restart_}) {
    b->SetColours(kBlack, kYellow);
    b->SetFont(false, "Webdings", 24, 0);
    b->setEnabled(false);
  }
  static_cast<CColorButton*>(controls_[1454])->SetColours(kBlack, kYellow);
  for (int id : {1008, 1001}) static_cast<CColorButton*>(controls_[id])->SetColours(kBlack, kGreen);
  add_->SetColours(kBlack, kGreen);
  remove_->SetColours(kWhite, kRed);
  add_->SetFont(true, "MS Sans Serif", 24, 0);
  remove_->SetFont(true, "MS Sans Serif", 24, 0);
  remove_->setEnabled(false);
  for (int id = 1244; id <= 1254; ++id) static_cast<CColorRadio*>(controls_[id])->SetColours(kBlack, kGreen);
  // The key starts at 0 on the radio for 0, the same state SetKeyZero leaves.
  static_cast<CColorRadio*>(controls_[1249])->SetCheck(true);
  key_ = 0;
  // 8. Sliders.
  for (CMySliderControl* s : {volumeSlider_, micSlider_}) {
    s->setRange(0, 100);
    s->setTickInterval(10);
    s->setTickPosition(QSlider::TicksBelow);
    s->setSingleStep(1);
    s->setPageStep(10);
  }
  // Both levels come from the profile, 100 when none is stored. setValue on each slider stores the
  // same values again through valueChanged.
  volume_ = ProfileInt("MusicVolume", 100);
  micLevel_ = ProfileInt("MicrophoneLevel", 100);
  volumeSlider_->setValue(volume_);
  micSlider_->setValue(micLevel_);
  // 9. Microphone controls.
  EnableMicrophoneControls();
  // 10. The VU meter waits for a song.
  vuMeter_->SetStep(0);
  vuMeter_->hide();
  micMeter_->SetStep(0);
  // 11. Recording and vocals.
  enableRecording_->setChecked(ProfileInt("RecordEnabled", 1) != 0);
  // Applies the stored check box state to the recording controls.
  OnEnableRecording();
  static_cast<CColorRadio*>(controls_[1006])->SetColours(kBlack, kYellow);
  static_cast<CColorRadio*>(controls_[1044])->SetColours(kBlack, kGreen);
  static_cast<CColorButton*>(controls_[1007])->SetColours(kBlack, kGreen);
  ShowVocalRadio();
  SetRecordState(0);
  static_cast<QWidget*>(controls_[1001])->setEnabled(false);
  // 12. An empty Play List.
  NewPlayList();
  // 13. The drag cursors; tooltips.
  dragOverMySongs_ = DragCursor(347);
  dragOverPlayList_ = DragCursor(156);
  ApplyToolTips();
  ApplyColors();
  // 14. The disc modes need a drive.
  position_->setRange(0, 0);
  UpdateDriveControls();
  // From here on SaveColumnWidths writes. A view closed before this point saves nothing.
  initialising_ = false;
}

void CTabPlaylist::ApplyColors() {
  // Background and text colours come from the settings, and the sliders repaint to match.
  const QColor back = FromColorRef(GetSettings()->GetBackgroundColor());
  const QColor text = FromColorRef(GetSettings()->GetTextColor());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, back);
  pal.setColor(QPalette::WindowText, text);
  setPalette(pal);
  setAutoFillBackground(true);
  for (CMySliderControl* s : {position_, volumeSlider_, micSlider_}) s->Refresh(true);
  update();
}

void CTabPlaylist::ApplyListFonts() {
  playList_->LoadListFont(true);
  mySongs_->LoadListFonts(true);
}

void CTabPlaylist::ApplyToolTips() {
  const bool on = GetSettings()->GetShowToolTips() != 0;
  // With tooltips off, every control's tip is cleared rather than hidden. The lists' own column
  // tips follow the same switch.
  for (auto& [id, w] : controls_) w->setToolTip(on ? TipForQt(ToolTipText(id)) : QString());
  playList_->SetTipsOn(on);
  mySongs_->SetTipsOn(on);
}

void CTabPlaylist::SetSourceMode(int mode) {
  // A mode outside 0..3 leaves mode_ at kModeNone, which SaveColumnWidths stores as 0, and shows a
  // message.
  if (mode < 0 || mode > 3) {
    mode_ = kModeNone;
    AfxMessageBox("Invalid mode. Please contact ZAV.");
    return;
  }
  // The radio id for each mode index: 0 Karaoke files, 1 CDG, 2 Audio files, 3 CD. The chosen
  // radio is checked and the other three are cleared.
  static const int radios[4] = {1169, 1026, 1126, 1027};
  static_cast<CColorRadio*>(controls_[radios[mode]])->SetCheck(true);
  for (int i = 0; i < 4; ++i)
    if (i != mode) static_cast<CColorRadio*>(controls_[radios[i]])->SetCheck(false);
  mode_ = mode;
  update();
}

void CTabPlaylist::paintEvent(QPaintEvent*) {
  // Nothing is drawn while the window is minimized.
  if (window()->isMinimized()) return;
  QPainter p(this);
  const QColor back = FromColorRef(GetSettings()->GetBackgroundColor());
  p.fillRect(rect(), back);
  // The active side of My Songs shows as a coloured tab.
  QRect k = controls_[1460]->geometry().adjusted(0, 8, 0, 0);
  QRect a = controls_[1461]->geometry().adjusted(0, 8, 0, 0);
  const bool karaoke = mode_ == kModeKaraokeFiles || mode_ == kModeCdgTracks;
  const bool audio = mode_ == kModeAudioFiles || mode_ == kModeCdTracks;
  p.fillRect(k, karaoke ? FromColorRef(kKaraokeBlue) : back);
  p.fillRect(a, audio ? FromColorRef(0x00FFFF) : back);
  auto* kl = static_cast<QLabel*>(controls_[1460]);
  auto* al = static_cast<QLabel*>(controls_[1461]);
  QPalette kp = kl->palette(), ap = al->palette();
  kp.setColor(QPalette::WindowText, karaoke ? Qt::white : FromColorRef(GetSettings()->GetTextColor()));
  ap.setColor(QPalette::WindowText, audio ? Qt::black : FromColorRef(GetSettings()->GetTextColor()));
  kl->setPalette(kp);
  al->setPalette(ap);
}

// ----- My Songs -----

void CTabPlaylist::EnableModeControls(bool enable) {
  for (int id : {1169, 1126}) controls_[id]->setEnabled(enable);
  // The disc radios are enabled only through UpdateDriveControls, which also needs a drive and the
  // idle state. Folders, Refresh and the search field also need the player idle.
  if (enable) UpdateDriveControls();
  else for (int id : {1026, 1027}) controls_[id]->setEnabled(false);
  const bool idle = playState_ == kStateIdle;
  for (int id : {1005, 1004, 1051}) controls_[id]->setEnabled(enable && idle);
}

void CTabPlaylist::RefreshMySongs(int mode, bool rebuild) {
  // Only the two file modes gather, and a call made while a gathering runs is dropped.
  if (gathering_ || (mode != kModeKaraokeFiles && mode != kModeAudioFiles)) return;
  // A song the player holds could be one the gathering lists again: not while playing.
  if (playState_ != kStateIdle) return;
  gathering_ = true;
  EnableModeControls(false);
  const std::vector<SongFoldersStruct> folders = GetSettings()->GetSongFolders();
  const std::string dataFolder = GetSettings()->GetDataFolder();

  gatherCancel_.ResetEvent();
  auto* progress = new CDlgProgress(this, false);
  progress->Create(this);
  progress->SetCancelEvent(&gatherCancel_);
  progress->setWindowTitle("Gathering Song Information");
  progress->ProgressBar()->setValue(0);
  progress->show();

  // The worker writes these counts and the UI thread reads them in eachStep every 10 ms; they are
  // atomic because they cross threads.
  std::atomic<int> processed{0}, total{0};
  gatherer::Result result;
  // The window stays live while the worker runs: the progress moves and Cancel works. A program
  // that quits cancels the gathering and waits for it.
  uipump::Wait wait(uipump::kUntilEnded);
  wait.step = std::chrono::milliseconds(10);
  wait.eachStep = [&] {
    const int k = processed, n = total;
    if (n > 0) {
      progress->setWindowTitle(QString("Processing %1 of %2").arg(k).arg(n));
      // Percent from the counts: 37 of 148 gives 25. The min keeps it at 100 if processed ever
      // passes total.
      progress->ProgressBar()->setValue(std::min(100, k * 100 / n));
    }
  };
  uipump::RunWhilePumping([&](const std::atomic<bool>&) {
    // The worker first lists the candidate paths, then reads their rows. Gather polls the cancel
    // event that the dialog's Cancel sets.
    std::vector<std::string> paths = gatherer::ScanFolders(folders, mode, rebuild);
    total = static_cast<int>(paths.size());
    result = gatherer::Gather(paths, mode, &gatherCancel_, [&](int k, int n) {
      processed = k;
      total = n;
    }, dataFolder);
  }, wait, [this] { gatherCancel_.Set(); });
  progress->DestroyWindow();

  // mode_ is set only after the gathering ends. The sort directions and the search position start
  // over for the new rows.
  mode_ = mode;
  rows_ = std::move(result.rows);
  std::fill(std::begin(sortAscending_), std::end(sortAscending_), false);
  search_state_ = {};
  FillMySongs();
  std::string title, text;
  gatherer::ResultMessage(result, title, text);
  // A gathering that went well is news, not a warning.
  const int icon = result.cancelled || !result.failed.empty() ? IDI_EXCLAMATION : IDI_INFORMATION;
  // A balloon appears only for a gathering the user asked for, and only when ResultMessage gave a
  // title.
  if (userRefresh_ && !title.empty()) ShowBalloon(title, text, mySongs_, 3, 0x0801, result.errorSummary, icon);
  userRefresh_ = false;
  gathering_ = false;
  update();
  EnableModeControls(true);
  // The close runs from the event loop once this call has unwound; the QPointer skips it if the
  // window has gone meanwhile.
  if (closeAfterGathering_) QTimer::singleShot(0, window(), [w = QPointer<QWidget>(window())] {
    if (w) w->close();
  });
}

// For a window that must close during a gathering: the cancel lets RefreshMySongs return, and
// RefreshMySongs then closes the window.
void CTabPlaylist::CancelGatheringAndClose() {
  closeAfterGathering_ = true;
  gatherCancel_.Set();
}

void CTabPlaylist::FillMySongs() {
  std::vector<std::vector<std::string>> texts;
  texts.reserve(rows_.size());
  // The list gets the four columns in rows_ order, so a row index in the list is also an index
  // into rows_. AddToPlayList and OnSearch rely on this.
  for (const MySongsRow& r : rows_) texts.push_back({r.time, r.title, r.artist, r.path});
  mySongs_->SetAllItems(std::move(texts));
}

// Writes every folder's list from the current rows. The folders WriteAll could not write are
// dropped.
void CTabPlaylist::WriteSongListFiles() { songlist::WriteAll(rows_, mode_); }

void CTabPlaylist::AppendSongListLine(int mode, const std::string& time, const std::string& title,
                                      const std::string& artist, const std::string& path) {
  // Only the default song folder's list of a file mode takes the line, and only when that list
  // already exists.
  if (mode != kModeKaraokeFiles && mode != kModeAudioFiles) return;
  const std::string folder = GetSettings()->GetDefaultSongFolder();
  if (folder.empty()) return;
  songlist::AppendIfPresent(songlist::FileName(folder, mode), {time, title, artist, path});
}

bool CTabPlaylist::EditSongFolders() { return GetUiServices().RunDialog(IDD_SONG_FOLDERS, this, 0) == IDOK; }

void CTabPlaylist::OnKaraokeFiles() {
  // Ignored during a disc listing or a gathering. Otherwise the radios switch first, and the
  // gathering reads existing song-list files without a rebuild.
  if (discListing_ || gathering_) return;
  search_->clear();
  SetSourceMode(kModeKaraokeFiles);
  userRefresh_ = true;
  RefreshMySongs(kModeKaraokeFiles, false);
}

void CTabPlaylist::OnAudioFiles() {
  if (discListing_ || gathering_) return;
  search_->clear();
  SetSourceMode(kModeAudioFiles);
  userRefresh_ = true;
  RefreshMySongs(kModeAudioFiles, false);
}

bool CTabPlaylist::DiscModesAvailable() const {
  CDeviceManager* drives = ExistingDeviceManager();
  return drives && drives->GetDriveCount() > 0;
}

void CTabPlaylist::UpdateDriveControls() {
  // The disc radios need a drive, the idle state, and no gathering or disc listing. The Write List
  // button is checked at the same time.
  const bool on = DiscModesAvailable() && playState_ == kStateIdle && !gathering_ && !discListing_;
  for (int id : {1026, 1027}) controls_[id]->setEnabled(on);
  UpdateWriteListButton();
}

bool CTabPlaylist::CanAddToWriteList() const {
  if (playState_ != kStateIdle || !DiscModesAvailable() || !GetWriteList()) return false;
  std::string writer = GetSettings()->GetWriterName();
  // The writer name is lower-cased so that "None" in any case means no writer. The result is true
  // as soon as one Play List song can be written.
  for (char& c : writer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (writer.empty() || writer == "none") return false;
  CPlayList* list = GetPlayList();
  const int count = list ? list->GetCount() : 0;
  for (int r = 0; r < count; ++r)
    if (CSong* song = list->GetSong(r); song && writelistadd::CanBeWritten(song->GetPath())) return true;
  return false;
}

void CTabPlaylist::UpdateWriteListButton() {
  if (QWidget* button = Control(1003)) button->setEnabled(CanAddToWriteList());
}

void CTabPlaylist::OnCdgTracks() {
  if (discListing_ || gathering_ || playState_ != kStateIdle) return;
  search_->clear();
  ListDiscTracks(kModeCdgTracks);
  controls_[1026]->setFocus();
}

void CTabPlaylist::OnCdTracks() {
  if (discListing_ || gathering_ || playState_ != kStateIdle) return;
  search_->clear();
  ListDiscTracks(kModeCdTracks);
  controls_[1027]->setFocus();
}

void CTabPlaylist::ClearTemporarySongs() {
  CPlayList* list = GetPlayList();
  if (!list) return;
  // In a disc mode the My Songs rows are disc tracks, and they are dropped.
  if (mode_ == kModeCdgTracks || mode_ == kModeCdTracks) {
    rows_.clear();
    FillMySongs();
  }
  // Only the files the program itself put there (extracted or recorded songs), not songs in
  // folders below it.
  const std::string temp = platform::fs::WithTrailingSlash(GetSettings()->GetTempFolder());
  // Walks backwards, so RemoveAt leaves the indexes still to visit unchanged.
  for (int i = list->GetCount() - 1; i >= 0; --i) {
    CSong* song = list->GetSong(i);
    if (!song) continue;
    const std::string path = song->GetPath();
    // A temp folder of one character or none matches nothing. Only songs directly in the temp
    // folder are taken, not songs in folders below it.
    if (temp.size() <= 1 || songfiles::FolderOf(path) != temp) continue;
    // The player is stopped before a song it may hold is removed and its file deleted.
    if (playState_ == kStateRecordingAlone) StopRecordingAlone();
    if (playState_ != kStateIdle) StopPlaying();
    list->RemoveAt(i);
    std::remove(path.c_str());
    // The companion file: the path's last three characters replaced by "cdg", so "x.mp3" also
    // removes "x.cdg".
    if (path.size() >= 3) std::remove((path.substr(0, path.size() - 3) + "cdg").c_str());
  }
}

void CTabPlaylist::ListDiscTracks(int mode) {
  if (mode != kModeCdgTracks && mode != kModeCdTracks) return;
  SetSourceMode(mode);
  update();
  // The mode radios, Refresh and the search controls all stay off until the listing ends.
  for (int id : {1169, 1026, 1126, 1027, 1004, 1051, 1032, 1002}) controls_[id]->setEnabled(false);
  CSettingsStore* settings = GetSettings();
  CDeviceManager* drives = GetDeviceManager(window());
  // Reading the TOC keeps the window's messages going: the mode buttons wait for it.
  discListing_ = true;
  ClearTemporarySongs();
  if (CPlayList* list = GetPlayList()) {
    for (int i = list->GetCount() - 1; i >= 0; --i) {
      CSong* song = list->GetSong(i);
      // Songs whose track number reads as 1 or more leave the Play List; the rest stay.
      if (song && std::atoi(song->GetTrack()) >= 1) list->RemoveAt(i);
    }
    if (list->GetCount() == 0) remove_->setEnabled(false);
  }
  rows_.clear();
  search_state_ = {};
  FillMySongs();
  // A drive plugged in since the last scan is found; a drive busy elsewhere keeps the table.
  if (drives->Reset(2000)) drives->Init(nullptr);
  int tracks = 0;
  DriveRecord r;
  // The Read drive is found by its stored name. With no such drive, tracks stays 0 and the list
  // stays empty, with no balloon.
  const int index = drives->FindDriveByName(settings->GetReaderName().c_str(), &r);
  if (index >= 0) {
    tracks = drives->LoadToc(index, settings->GetEnableFreeDB() != 0, false);
    if (tracks <= 0)
      ShowBalloon("Drive Not Ready",
                  "Either there is not a disc in the Read drive,\nor the disc is not usable. Please check the "
                  "drive\nand try this operation again.\n",
                  controls_[mode == kModeCdgTracks ? 1026 : 1027], 6, 0x0808);
  }
  discListing_ = false;
  // If the view went away while the table of contents was read, nothing more is touched.
  if (g_mainView != this) return;
  for (int i = 0; i < tracks; ++i) {
    char name[16];
    // The row's path is "Track" plus the two-digit number, index plus one: index 0 gives
    // "Track01".
    std::snprintf(name, sizeof name, "%s%02d", "Track", i + 1);
    MySongsRow row;
    row.time = songfiles::FormatMinSec(drives->GetTrackSeconds(i));
    row.title = GetTrackTitle(i);
    // A track with no looked-up title gets a numbered title, and one with no artist gets the
    // unknown artist.
    if (row.title.empty()) row.title = songfiles::DiscTrackTitle(i + 1);
    row.artist = songfiles::LookedUpArtist(GetTrackArtist(i));
    if (row.artist.empty()) row.artist = songfiles::kUnknownArtist;
    row.path = name;
    rows_.push_back(std::move(row));
  }
  std::fill(std::begin(sortAscending_), std::end(sortAscending_), false);
  FillMySongs();
  if (!rows_.empty()) SizeColumnToHeader(mySongs_, 0);
  // The file radios come back here; the disc radios come back through UpdateDriveControls.
  for (int id : {1169, 1126}) controls_[id]->setEnabled(true);
  UpdateDriveControls();
}

void CTabPlaylist::OnDrivesChanged() {
  // Relists only while a disc mode is shown and nothing else is going on.
  if ((mode_ != kModeCdgTracks && mode_ != kModeCdTracks) || discListing_ || gathering_ || playState_ != kStateIdle)
    return;
  ListDiscTracks(mode_);
}

void CTabPlaylist::OnRefresh() {
  if (mode_ != kModeKaraokeFiles && mode_ != kModeAudioFiles) return;
  userRefresh_ = true;
  // Refresh passes rebuild as true, unlike the mode buttons and Folders.
  RefreshMySongs(mode_, true);
}

void CTabPlaylist::OnFolders() {
  if (mode_ != kModeKaraokeFiles && mode_ != kModeAudioFiles) return;
  if (!EditSongFolders()) return;
  search_->clear();
  userRefresh_ = true;
  RefreshMySongs(mode_, false);
}

// Gathers again in the current mode without a rebuild. In a disc mode RefreshMySongs does nothing.
void CTabPlaylist::OnShowAll() { RefreshMySongs(mode_, false); }

void CTabPlaylist::OnSearch() {
  std::vector<const MySongsRow*> ptrs;
  ptrs.reserve(rows_.size());
  for (const MySongsRow& r : rows_) ptrs.push_back(&r);
  // The search works on pointers into rows_, so the row it returns indexes both rows_ and the
  // list. search_state_ carries the last match from one call to the next.
  mysongs::SearchResult r = mysongs::Search(ptrs, search_->text().toStdString(), search_state_);
  // With no match the result's sound plays; with a match, only sound 1 plays.
  if (r.sound >= 0 && r.row < 0) PlaySystemSound(r.sound);
  else if (r.sound == 1) PlaySystemSound(1);
  if (r.row < 0) return;
  SelectMySongsRow(r.row);
}

void CTabPlaylist::OnMySongsColumnClick(int column) {
  if (column < 0 || column > 3 || rows_.empty()) return;
  // Each click flips that column's direction, so two clicks in a row sort it both ways. The search
  // then restarts from the top.
  mysongs::SortRows(rows_, column, sortAscending_[column]);
  sortAscending_[column] = !sortAscending_[column];
  search_state_.lastRow = -1;
  FillMySongs();
}

std::vector<int> CTabPlaylist::SelectedMySongsRows() const { return mySongs_->GetSelectedRows(); }

// ----- The Play List -----

CPlayList* CTabPlaylist::GetPlayList() const { return project_ ? project_->GetPlayList() : nullptr; }

int CTabPlaylist::NewPlayList() {
  if (!project_) project_ = std::make_unique<CProject>();
  // The control is detached before the project replaces its list, then joined to the new list; the
  // player gets the new list too. Returns 0 when the project gives no list.
  playList_->SetSource(nullptr);
  if (!project_->NewPlayList() || !project_->GetPlayList()) return 0;
  CPlayList* list = project_->GetPlayList();
  list->SetView(playList_);
  playList_->SetSource(list);
  if (player_) player_->SetPlayList(list);
  return 1;
}

std::vector<int> CTabPlaylist::SelectedPlayListRows() const {
  std::vector<int> rows;
  // Collects the selected rows in ascending order, starting each search one past the row just
  // found.
  for (int r = playList_->NextSelectedRow(0); r >= 0; r = playList_->NextSelectedRow(r + 1)) rows.push_back(r);
  return rows;
}

void CTabPlaylist::OnAddToWriteList() {
  std::vector<std::string> paths;
  CPlayList* list = GetPlayList();
  for (int row : SelectedPlayListRows())
    if (CSong* song = list ? list->GetSong(row) : nullptr) paths.push_back(song->GetPath());
  writelistadd::AddPlayListSongs(paths, playList_, &PlaySystemSound);
}

bool CTabPlaylist::IsPlaying() const { return playState_ == kStatePlaying || playState_ == kStatePaused; }

void CTabPlaylist::ShowBalloon(const std::string& title, const std::string& text, QWidget* anchor, int anchorCode,
                               unsigned options, const std::string& url, int iconId) {
  ShowHintBalloon(title, text, anchor, anchorCode, iconId, options, url);
}

void CTabPlaylist::AddToPlayList() {
  CPlayList* list = GetPlayList();
  if (!list) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::vector<int> selected = SelectedMySongsRows();
  if (selected.empty()) {
    QApplication::restoreOverrideCursor();
    ShowBalloon("Please Make a Selection", "No selection has been made in 'My Songs' List.", mySongs_, 3, 0x0808);
    // The false here is what tells OnMySongsDblClk that nothing was selected.
    addSucceeded_ = false;
    return;
  }
  const int oldCount = list->GetCount();
  // The old selection is cleared, so only the new songs end up selected.
  for (int r : SelectedPlayListRows()) playList_->SetRowSelection(r, false);
  int appended = 0;
  for (int row : selected) {
    // A song is made per selected row in the current mode. A balloon can come with or without a
    // song; a row that makes no song is skipped.
    songadder::Outcome o = songadder::MakeSong(rows_[static_cast<size_t>(row)], mode_);
    if (!o.balloonTitle.empty()) ShowBalloon(o.balloonTitle, o.balloonText, mySongs_, 3, 0x0808);
    if (!o.song) continue;
    list->AddSong(std::move(o.song));
    ++appended;
    // The Time column is fitted once, when the list gets its first song.
    if (list->GetCount() == 1) SizeColumnToHeader(playList_, 1);
    // In the disc modes, events are pumped once after each song is added.
    if (mode_ == kModeCdgTracks || mode_ == kModeCdTracks) uipump::PumpOnce(false);
  }
  QApplication::restoreOverrideCursor();
  if (appended == 0) return;
  const int count = list->GetCount();
  // The new rows are selected. Scrolling to the last new row and then to the first leaves the
  // first one in view.
  for (int r = oldCount; r < count; ++r) playList_->SetRowSelection(r, true);
  playList_->EnsureVisible(count - 1);
  playList_->EnsureVisible(oldCount);
  remove_->setEnabled(true);
}

void CTabPlaylist::OnMySongsDblClk() {
  if (playState_ != kStateIdle) return;
  CPlayList* list = GetPlayList();
  if (!list) return;
  const int n = list->GetCount();
  addSucceeded_ = true;
  AddToPlayList();
  // The count is checked too, since addSucceeded_ stays true when rows were selected but no song
  // was made. The new rows are then selected, and play starts from the event loop at the first of
  // them.
  if (!addSucceeded_ || list->GetCount() <= n) return;
  for (int r = 0; r < list->GetCount(); ++r) playList_->SetRowSelection(r, r >= n);
  playList_->EnsureVisible(n);
  playList_->setFocus();
  playList_->SetCurrentRow(n);
  QTimer::singleShot(0, this, &CTabPlaylist::OnPlayStop);
}

void CTabPlaylist::OnRemoveFromPlayList() {
  // Nothing that removes Play List songs runs while the player may hold one of them.
  if (playState_ != kStateIdle) return;
  RemoveSelectedSongs();
  CPlayList* list = GetPlayList();
  if (list && list->GetCount() == 0) {
    remove_->setEnabled(false);
  } else {
    // Recomputes whether any remaining selected song can be removed.
    OnPlayListItemChanged();
  }
}

void CTabPlaylist::RemoveSelectedSongs() {
  CPlayList* list = GetPlayList();
  // removing_ stops a call made while rows are still being taken out. Cued, playing or waiting
  // songs are never removed.
  if (!list || removing_) return;
  removing_ = true;
  std::vector<int> rows;
  for (int r : SelectedPlayListRows()) {
    CSong* song = list->GetSong(r);
    if (song && !song->HasFlags(SONG_CUE | SONG_PLAY | kSongWaitFlag)) rows.push_back(r);
  }
  // An open cell edit is ended before any row goes.
  if (playList_->IsEditing()) playList_->EndEdit(false);
  // Reverse order keeps the indexes still to remove valid.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    playList_->SetRowSelection(*it, false);
    list->RemoveAt(*it);
  }
  // When the highest removed index equals the new count and is above 0, the row before it becomes
  // current: removing only row 4 of five rows makes row 3 current.
  if (!rows.empty() && rows.back() == list->GetCount() && rows.back() > 0) playList_->SetCurrentRow(rows.back() - 1);
  removing_ = false;
}

void CTabPlaylist::OnPlayListDrop() {
  CPlayList* list = GetPlayList();
  if (!list) return;
  // The dragged song is the current row. A cued or playing song stays where it is.
  const int from = playList_->GetCurrentRow();
  const int to = playList_->GetDropRow();
  CSong* song = list->GetSong(from);
  if (!song || song->HasFlags(SONG_CUE | SONG_PLAY)) return;
  list->MoveSong(from, to);
}

void CTabPlaylist::OnPlayListItemChanged() {
  CPlayList* list = GetPlayList();
  bool removable = false;
  // Remove is enabled only when the player is idle and at least one selected song carries none of
  // the cue, play or wait flags.
  if (list && playState_ == kStateIdle)
    for (int r : SelectedPlayListRows()) {
      CSong* s = list->GetSong(r);
      if (s && !s->HasFlags(SONG_CUE | SONG_PLAY | kSongWaitFlag)) {
        removable = true;
        break;
      }
    }
  remove_->setEnabled(removable);
}

// ----- Transport -----

void CTabPlaylist::OnPlayStop() {
  // A toggle: while playing or paused it stops and enables Remove; otherwise PlayLoop runs, and it
  // returns only when play ends.
  if (IsPlaying()) {
    StopPlaying();
    remove_->setEnabled(true);
    return;
  }
  remove_->setEnabled(false);
  PlayLoop();
}

void CTabPlaylist::SetKeyZero() {
  key_ = 0;
  GetSettings()->SetKeyChange(0);
  if (player_) player_->SetKey(0);
  static_cast<CColorRadio*>(controls_[1249])->SetCheck(true);
}

void CTabPlaylist::ResetEffects() {
  // The multiplex command from its last step: vocals original, "Stereo" on its green face.
  channelMode_ = 4;
  // Runs the multiplex command from step 4, then sets the key back to 0.
  OnMultiplex();
  SetKeyZero();
}

void CTabPlaylist::EnableRestartAndNext(bool enable) {
  next_->setEnabled(enable);
  restart_->setEnabled(enable);
}

// A high below low gives an empty range at low.
void CTabPlaylist::SetPositionRange(int low, int high) { position_->setRange(low, std::max(low, high)); }

void CTabPlaylist::SetPlayState(int state) {
  // The state is stored before the frame is asked, so UpdateCommandUI sees the new state. The
  // hover cursor is refreshed because the hand depends on IsPlaying.
  playState_ = state;
  // The frame's disc commands and "Add to Write List" work only while idle.
  if (auto* frame = qobject_cast<CMainFrame*>(window())) frame->UpdateCommandUI();
  UpdateWriteListButton();
  UpdateHoverCursor(mySongs_->viewport()->mapFromGlobal(QCursor::pos()));
}

void CTabPlaylist::SetDiscMenus(bool enable) {
  auto* frame = qobject_cast<CMainFrame*>(window());
  if (!frame) return;
  if (enable) {
    frame->UpdateCommandUI();
  } else {
    // While playing, the frame's Import, Write and Duplicate disc commands are switched off.
    // Enabling asks the frame to work them out again.
    for (int id : {ID_IMPORT_TRACKS, ID_WRITE_DISC, ID_DUPLICATE_DISC})
      if (QAction* a = frame->Action(id)) a->setEnabled(false);
  }
  frame->menuBar()->update();
}

void CTabPlaylist::PlayLoop() {
  // The loop repeats only for a replay: OnPlayListDblClk sets replay_ and stops, and once Play
  // returns, play starts again from the selected row.
  while (g_mainView == this && playState_ == kStateIdle) {
    CPlayList* list = GetPlayList();
    if (!list || list->GetCount() == 0 || !player_) {
      PlaySystemSound(0);
      return;
    }
    player_->SetContinuous(true);
    timer101_->stop();
    const std::vector<int> selected = SelectedPlayListRows();
    // Play starts at the first selected row, or at row 0 with no selection.
    playList_->SetCurrentRow(selected.empty() ? 0 : selected.front());
    SetDiscMenus(false);
    if (project_ && playState_ == kStateIdle) {
      // Nothing that replaces or removes Play List songs runs while the player may hold one.
      SetPlayState(kStatePlaying);
      playStop_->SetColours(kBlack, kRed);
      ShowGlyph(playStop_, '<');
      EnableRestartAndNext(true);
      // Every source, refresh, folder and search control is off while the song plays.
      for (int id : {1004, 1032, 1002, 1005, 1169, 1126, 1026, 1027}) controls_[id]->setEnabled(false);
      remove_->setEnabled(false);
      SetRecordState(2);
      if (recordEnabled_) {
        // The take is written from when the music starts: the player sets the event.
        recorderStart_.ResetEvent();
        // The music of every song of the take goes into one file, each at its time.
        if (StartRecorder()) MusicTap::BeginSession();
      }
      // The recording switch, Save As and Add to Write List are off while playing.
      for (int id : {1033, 1001, 1003}) controls_[id]->setEnabled(false);
      player_->SetKey(key_);
      player_->SetVocalRemove(vocalRemove_);
      player_->SetChannelMode(channelMode_);
      player_->SetStartedEvent(&recorderStart_);
      setFocus();
      timer101_->start();
      vuMeter_->show();

      // Play returns only when play ends; the timer started above keeps the meter and position
      // moving meanwhile.
      player_->Play(1);
      // If the view was destroyed while playing, nothing of it is touched.
      if (g_mainView != this) return;

      recorderStart_.Set();
      vuMeter_->hide();
      timer101_->stop();
      vuMeter_->SetStep(0);
      position_->setValue(0);
      // A take recorded with the music is closed together with its music session and marked as
      // having music.
      if (recording_) {
        StopRecorder();
        MusicTap::EndSession();
        takeWithMusic_ = true;
      }
      controls_[1033]->setEnabled(true);
      SetRecordState(0);
      playStop_->SetColours(kBlack, kGreen);
      ShowGlyph(playStop_, '4');
      EnableRestartAndNext(false);
      // The disc radios are not in this list; UpdateDriveControls decides them.
      for (int id : {1004, 1032, 1002, 1005, 1169, 1126}) controls_[id]->setEnabled(true);
      SetKeyZero();
      SetPlayState(kStateIdle);
      UpdateDriveControls();
      OnPlayListItemChanged();
    }
    SetDiscMenus(true);
    if (!replay_) break;
    replay_ = false;
  }
}

void CTabPlaylist::StopPlaying() {
  // With nothing to stop, system sound 0 plays. Otherwise the button shows its stopped face and
  // the player stops. PlayLoop does the rest once Play returns.
  if (!project_ || !IsPlaying() || !player_) {
    PlaySystemSound(0);
    return;
  }
  playStop_->SetColours(kBlack, kGreen);
  ShowGlyph(playStop_, '4');
  EnableRestartAndNext(false);
  player_->Stop();
  SetKeyZero();
  timer101_->stop();
  vuMeter_->SetStep(0);
  position_->setValue(0);
}

void CTabPlaylist::OnNext() {
  CPlayList* list = GetPlayList();
  if (!project_ || !IsPlaying() || !player_ || !list) return;
  // Sets the state directly, not through SetPlayState, so the frame's commands are not refreshed
  // here.
  playState_ = kStatePlaying;
  const int playing = list->FindByFlags(SONG_PLAY);
  // On the last song, or when no song is marked playing, Next stops the player instead.
  if (playing < 0 || playing + 1 >= list->GetCount()) {
    player_->Stop();
    return;
  }
  player_->StopForNext();
  SetKeyZero();
}

void CTabPlaylist::OnRestart() {
  if (!player_ || !IsPlaying()) {
    PlaySystemSound(0);
    return;
  }
  playState_ = kStatePlaying;
  player_->StopForRestart();
}

void CTabPlaylist::OnTimer101() {
  int level = 0, pos = 0;
  CAudioPlay* audio = player_ ? player_->GetAudioPlay() : nullptr;
  MCdgPlayer* cdg = GetCdgPlayer();
  // The open audio device comes first, then a running CDG player. With neither, the level and the
  // position are 0.
  if (audio && audio->IsDeviceOpen()) {
    level = audio->GetPeak();
    // The range is the song's length in tenths of a second.
    pos = position_->maximum() - static_cast<int>(audio->GetRemaining() / 1000000);
  } else if (cdg && cdg->GetRunState() == MCdgPlayer::kRunning) {
    level = cdg->GetPeak();
    pos = static_cast<int>(cdg->GetFramesPlayed());
  }
  // The step is scaled by the volume slider's share of its maximum.
  vuMeter_->SetStep(VuMeterStep(level, volumeSlider_->value(), volumeSlider_->maximum()));
  position_->setValue(pos);
}

void CTabPlaylist::OnPlayListDblClk() {
  // Ignored while recording alone. While playing, a double-click with a selection stops play and
  // asks PlayLoop to start again from the selection. When idle, play starts from the event loop.
  if (playState_ == kStateRecordingAlone) return;
  if (IsPlaying()) {
    if (!SelectedPlayListRows().empty()) {
      replay_ = true;
      StopPlaying();
    }
    return;
  }
  QTimer::singleShot(0, this, &CTabPlaylist::OnPlayStop);
}

void CTabPlaylist::SizeColumnToHeader(CListCtrl* list, int column) {
  const QFontMetrics fm(list->font());
  const QString heading = Q(list->GetColumnHeading(column));
  // The width is the widest of the heading, measured in both the list's font and the header's
  // font, and of every cell, plus 16.
  int width = std::max(fm.horizontalAdvance(heading), list->header()->fontMetrics().horizontalAdvance(heading));
  // A time column fits any "mm:ss", also of the rows still to come.
  if (heading == "Time") width = std::max(width, fm.horizontalAdvance("00:00"));
  for (int r = 0; r < list->GetItemCount(); ++r)
    width = std::max(width, fm.horizontalAdvance(Q(list->CellTextForView(r, column))));
  list->SetColumnWidth(column, width + 16);
}

// ----- Keyboard, drag and shut-down -----

bool CTabPlaylist::eventFilter(QObject* watched, QEvent* e) {
  if (watched == mySongs_->viewport()) {
    // A menu asked for from the keyboard has no position: it gets the default handling.
    if (e->type() == QEvent::ContextMenu && static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Mouse) {
      OnContextMenu(static_cast<QContextMenuEvent*>(e)->globalPos());
      return true;
    }
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      auto* m = static_cast<QMouseEvent*>(e);
      // A press starts a drag only when it lands on a row.
      dragFromMySongs_ = mySongs_->RowAtY(m->position().toPoint().y()) >= 0;
      if (dragFromMySongs_) UpdateDragCursor(m->globalPosition().toPoint());
    } else if (e->type() == QEvent::MouseMove) {
      auto* m = static_cast<QMouseEvent*>(e);
      // A move without the left button alone ends the drag, so a release the viewport never saw
      // does not leave the drag cursor behind.
      if (dragFromMySongs_ && m->buttons() != Qt::LeftButton) {
        dragFromMySongs_ = false;
        EndDragCursor();
      }
      if (dragFromMySongs_) UpdateDragCursor(m->globalPosition().toPoint());
      else UpdateHoverCursor(m->position().toPoint());
    } else if (e->type() == QEvent::Leave) {
      UpdateHoverCursor(QPoint(-1, -1));
    } else if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      const bool wasDragging = dragFromMySongs_;
      dragFromMySongs_ = false;
      EndDragCursor();
      // A drop on the Play List adds the selection from the event loop, once the release has been
      // handled.
      if (wasDragging && OverPlayList(static_cast<QMouseEvent*>(e)->globalPosition().toPoint()))
        QTimer::singleShot(0, this, &CTabPlaylist::AddToPlayList);
    }
    // Viewport events still reach the list, so selection and clicks keep working.
    return false;
  }
  if (watched == search_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Return is consumed here, so returnPressed never reaches the line edit to run OnSearch a
    // second time.
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      OnSearch();
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

bool CTabPlaylist::OverPlayList(const QPoint& global) const { return InListClientArea(playList_, global); }

void CTabPlaylist::UpdateDragCursor(const QPoint& global) {
  // 347 while the songs are still over My Songs, 156 where letting go adds them.
  QCursor cursor(Qt::ForbiddenCursor);
  if (InListClientArea(mySongs_, global)) cursor = dragOverMySongs_;
  else if (OverPlayList(global)) cursor = dragOverPlayList_;
  // The first call pushes one override cursor and later calls change it, so the single restore in
  // EndDragCursor pops it.
  if (dragCursorShown_) {
    QApplication::changeOverrideCursor(cursor);
  } else {
    QApplication::setOverrideCursor(cursor);
    dragCursorShown_ = true;
  }
}

void CTabPlaylist::EndDragCursor() {
  if (!dragCursorShown_) return;
  dragCursorShown_ = false;
  QApplication::restoreOverrideCursor();
}

void CTabPlaylist::UpdateHoverCursor(const QPoint& pos) {
  // The hand over the rows says a click or a drag takes the song; not while songs play.
  QWidget* viewport = mySongs_->viewport();
  const bool overRow = viewport->rect().contains(pos) && mySongs_->RowAtY(pos.y()) >= 0;
  // The hand shows only over a row and only while no song plays or is paused.
  if (overRow && !IsPlaying()) viewport->setCursor(Qt::PointingHandCursor);
  else viewport->unsetCursor();
}

void CTabPlaylist::SaveColumnWidths() {
  if (initialising_) return;
  if (playList_ && mySongs_) {
    WriteProfile("SonglistDurColWidth", mySongs_->GetColumnWidth(0));
    WriteProfile("SonglistTitleColWidth", mySongs_->GetColumnWidth(1));
    WriteProfile("SonglistArtistColWidth", mySongs_->GetColumnWidth(2));
    const bool hidden = !mySongs_->IsColumnVisible(3);
    WriteProfile("SonglistFilenameColHidden", hidden ? 1 : 0);
    // The Filename column is shown before its width is read, and it stays shown; its hidden state
    // was saved just before.
    mySongs_->ShowColumn(3, true);
    WriteProfile("SonglistFilenameColWidth", mySongs_->GetColumnWidth(3));
    static const char* const names[5] = {"PlaylistStatusColWidth", "PlaylistDurColWidth", "PlaylistTypeColWidth",
                                         "PlaylistSongnameColWidth", "PlaylistSinger1ColWidth"};
    // The five Play List column widths, by the names matching their columns.
    for (int c = 0; c < 5; ++c) WriteProfile(names[c], playList_->GetColumnWidth(c));
  }
  WriteProfile("MusicVolume", volumeSlider_->value());
  WriteProfile("MicrophoneLevel", micSlider_->value());
  // Runs only while a settings store still exists. kModeNone is stored as mode 0.
  if (CSettingsStore* s = CSettingsStore::PeekInstance()) s->SetKaraokeAudioID(mode_ == kModeNone ? 0 : mode_);
}
