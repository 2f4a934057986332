/*
 * A dialog that reads a CD's table of contents, lists its tracks with looked-up or generated
 * names, and hands the selected tracks to a CImporter in the chosen kind and format. DoModal runs
 * OnInitDialog before exec; it creates the importer, sets up the list columns, checks the song
 * folder, fills the drive list, and restores the saved window and choices, which SaveState writes
 * back once. OnReadDisc and FillTrackList load the disc and fill the import list.
 * UpdateImportedMarks flags rows whose target file already exists, and OnImport runs the import
 * with the controls disabled. While importRunning_ is set, every way of closing the dialog is
 * refused.
 */
#include "discops/import/ui/TabImport.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "resources/resource.h"
#include "shell/HintBalloon.h"
#include "discops/WriteListAdd.h"
#include "discops/import/LameEncoder.h"
#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "library/SongFiles.h"
#include "library/ui/SystemSound.h"
#include "library/ui/MySongsPane.h"
#include "library/ui/TabPlaylist.h"
#include "platform/dll/Dll.h"
#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "playback/player/PlayList.h"
#include "playback/songs/Song.h"
#include "playback/songs/SongType.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"
#include "shell/Util.h"
#include "shell/ui/UtilWindow.h"
#include "shell/controls/ColorRadio.h"
#include "shell/controls/ColorStatic.h"
#include "shell/controls/DlgProgress.h"
#include "shell/controls/SuperList.h"

using namespace importflags;

namespace {

// Settings section that every value of this dialog is read from and written to.
constexpr const char* kSection = "Default";
// Bit rates in kbps; the combo box index saved as ImportScreenBitrate indexes this array, so its
// default of 6 is 128.
constexpr int kRates[] = {320, 256, 224, 192, 160, 144, 128, 112, 96, 80, 64, 56, 48, 40, 32};
constexpr const char* kEncoderPage = "https://lame.sourceforge.io/download.php";

struct ColumnSpec {
  const char* title;
  const char* value;
  int width;
};
// Each column's header, the setting that keeps its width, and the width used when none is saved.
constexpr ColumnSpec kColumns[6] = {{"Sel", "ImportListSelColWidth", 40},
                                    {"Trk", "ImportListTrkColWidth", 40},
                                    {"Time", "ImportListDurColWidth", 49},
                                    {"Title", "ImportListSongnameColWidth", 282},
                                    {"Artist", "ImportListFileBandSingernameColWidth", 257},
                                    {"Status", "ImportListFileStatusColWidth", 85}};

int Profile(const char* name, int def) { return platform::reg::GetProfileInt(kSection, name, def); }

// Used to turn double quotes in disc data into apostrophes.
std::string Replace(std::string s, char from, char to) {
  std::replace(s.begin(), s.end(), from, to);
  return s;
}

// Strips spaces and tabs at both ends: "  ab \t" gives a = 2 and a last index of 3, so substr(2,
// 2) is "ab"; an all-blank string gives "".
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// A network interface other than loopback is up: the lookup server may be reached.
bool ComputerOnline() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool online = false;
  // One such interface is enough to answer true; the list is freed whatever the answer.
  for (ifaddrs* i = list; i; i = i->ifa_next)
    if (i->ifa_addr && (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK)) online = true;
  freeifaddrs(list);
  return online;
}

// The program's progress window over the import dialog.
class ProgressWindow : public ImportProgressView {
 public:
  explicit ProgressWindow(QWidget* owner) : owner_(owner) {}
  ~ProgressWindow() override { Close(); }
  // Each Open makes a new progress dialog, wired to the given cancel event.
  void Open(platform::Event* cancel) override {
    dlg_ = new CDlgProgress(owner_, true);
    dlg_->Create(owner_);
    dlg_->SetCancelEvent(cancel);
    // Cancel also tells the importer, which then stops after this track.
    QObject::connect(dlg_->CancelButton(), &QPushButton::clicked, [] {
      if (CImporter* imp = GetImporter()) imp->SetAborted();
    });
    dlg_->show();
  }
  void SetTitle(const std::string& title) override {
    if (dlg_) dlg_->setWindowTitle(QString::fromStdString(title));
  }
  void SetPercent(int percent) override {
    // Values outside 0–100 are clamped before reaching the bar.
    if (dlg_) dlg_->ProgressBar()->setValue(std::clamp(percent, 0, 100));
  }
  void SetBlink(bool blink) override {
    if (!dlg_) return;
    if (blink) dlg_->Led()->StartBlinking();
    else dlg_->Led()->StopBlinking();
  }
  void DisableCancel() override {
    if (dlg_) dlg_->CancelButton()->setEnabled(false);
  }
  // A second Close does nothing because dlg_ is null; the destructor relies on this.
  void Close() override {
    if (dlg_) dlg_->DestroyWindow();
    dlg_ = nullptr;
  }

 private:
  QWidget* owner_;
  CDlgProgress* dlg_ = nullptr;
};

}  // namespace


// The factory given to the importer in OnInitDialog, so each import's progress window sits over
// this dialog.
std::unique_ptr<ImportProgressView> MakeImportProgressWindow(QWidget* owner) {
  return std::make_unique<ProgressWindow>(owner);
}

// Builds a four-row grid of controls above the track list, with a Close button below; the controls
// start empty, and OnInitDialog fills them.
CTabImport::CTabImport(QWidget* parent, CWriteList* writeList) : QDialog(parent), songsToWrite_(writeList) {
  setWindowTitle("Import CD Tracks");
  setObjectName("CTabImport");
  setMinimumSize(768, 270);
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  auto named = [](auto* w, const char* name) {
    w->setObjectName(name);
    return w;
  };
  readDisc_ = named(new QPushButton("Read Disc", this), "readDisc");
  karaoke_ = named(new CColorRadio(this), "karaoke");
  karaoke_->setText("Karaoke");
  karaoke_->SetGroupStart(true);
  audio_ = named(new CColorRadio(this), "audio");
  audio_->setText("Audio");
  drives_ = named(new QComboBox(this), "drives");
  formats_ = named(new QComboBox(this), "formats");
  bitrateLabel_ = named(new QLabel("MP3 Bitrate (kbps):", this), "bitrateLabel");
  bitrates_ = named(new QComboBox(this), "bitrates");
  discId_ = named(new QLineEdit(this), "discId");
  folders_ = named(new QPushButton("Folders...", this), "folders");
  folder_ = named(new CColorStatic(this), "folder");
  selectAll_ = named(new QCheckBox("Select All", this), "selectAll");
  import_ = named(new QPushButton("Import Selected Tracks", this), "import");
  autoName_ = named(new QCheckBox("Auto Name Files", this), "autoName");
  prefix_ = named(new QLineEdit(this), "prefix");
  playList_ = named(new QPushButton("Play List", this), "playList");
  writeList_ = named(new QPushButton("Write List", this), "writeList");
  grid->addWidget(readDisc_, 0, 0);
  grid->addWidget(karaoke_, 0, 1);
  grid->addWidget(audio_, 0, 2);
  grid->addWidget(new QLabel("Reading drive:", this), 0, 3);
  grid->addWidget(drives_, 0, 4);
  grid->addWidget(new QLabel("Format:", this), 1, 0);
  grid->addWidget(formats_, 1, 1);
  grid->addWidget(bitrateLabel_, 1, 2);
  grid->addWidget(bitrates_, 1, 3);
  grid->addWidget(new QLabel("DiscID:", this), 1, 4);
  grid->addWidget(discId_, 1, 5);
  grid->addWidget(folders_, 2, 0);
  grid->addWidget(folder_, 2, 1, 1, 5);
  grid->addWidget(selectAll_, 3, 0);
  grid->addWidget(import_, 3, 1);
  grid->addWidget(autoName_, 3, 2);
  grid->addWidget(prefix_, 3, 3);
  grid->addWidget(playList_, 3, 4);
  grid->addWidget(writeList_, 3, 5);
  top->addLayout(grid);
  list_ = named(new CSuperList(this), "tracks");
  top->addWidget(list_, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  close_ = named(new QPushButton("Close", this), "close");
  // Not an auto-default button, so Return does not press it; keyPressEvent handles Return itself.
  close_->setAutoDefault(false);
  bottom->addWidget(close_);
  top->addLayout(bottom);
  // The folder is shortened to the width its box gets from the layout.
  folder_->installEventFilter(this);

  connect(readDisc_, &QPushButton::clicked, this, &CTabImport::OnReadDisc);
  connect(import_, &QPushButton::clicked, this, &CTabImport::OnImport);
  connect(selectAll_, &QCheckBox::clicked, this, &CTabImport::OnSelectAll);
  connect(karaoke_, &QPushButton::clicked, this, &CTabImport::OnKaraoke);
  connect(audio_, &QPushButton::clicked, this, &CTabImport::OnAudio);
  connect(autoName_, &QCheckBox::clicked, this, &CTabImport::OnAutoName);
  connect(folders_, &QPushButton::clicked, this, &CTabImport::OnFolders);
  connect(playList_, &QPushButton::clicked, this, &CTabImport::OnPlayList);
  connect(writeList_, &QPushButton::clicked, this, &CTabImport::OnWriteList);
  // Close goes through OnOK, which saves the window edges and is refused during an import.
  connect(close_, &QPushButton::clicked, this, &CTabImport::OnOK);
  connect(drives_, qOverload<int>(&QComboBox::activated), this, &CTabImport::OnDriveChange);
  connect(formats_, qOverload<int>(&QComboBox::activated), this, &CTabImport::OnFormatChange);
  connect(discId_, &QLineEdit::textEdited, this, &CTabImport::OnDiscIdChange);
  // The disc id is part of every target file name, so the marks are refreshed again when editing
  // ends.
  connect(discId_, &QLineEdit::editingFinished, this, [this] { UpdateImportedMarks(); });
}

// The list is detached from the import list before the importer goes, so it keeps no pointer into
// it.
CTabImport::~CTabImport() {
  SaveState();
  list_->SetSource(nullptr);
  importer_.reset();
}

int CTabImport::DoModal() {
  OnInitDialog();
  return exec();
}

void CTabImport::OnInitDialog() {
  CSettingsStore* settings = GetSettings();
  importer_ = std::make_unique<CImporter>();
  // The import list reads the Auto Name box and the prefix through this callback each time it
  // asks, so it sees their current state.
  importer_->SetProgressViewFactory([this] { return MakeImportProgressWindow(this); });
  importer_->GetImportList()->SetNamingSource([this] {
    return CImportList::Naming{autoName_->isChecked(), prefix_->text().toStdString()};
  });
  superlist::CSuperListColumns c;
  c.lastColumn = 5;
  for (int i = 0; i < 6; ++i) {
    c.titles[i] = kColumns[i].title;
    c.widths[i] = Profile(kColumns[i].value, kColumns[i].width);
    // Only Title (3) and Artist (4) can be edited in place.
    c.readOnly[i] = i != 3 && i != 4;
  }
  c.listId = IDC_IMPORT_TRACKS;
  c.editId = IDC_IMPORT_TRACK_EDIT;
  c.owner = this;
  c.background = superlist::kWhite;
  c.allowDrag = false;
  list_->Setup(c);
  // Times and status words are never cut, whatever width was saved.
  auto atLeast = [this](int column, std::initializer_list<const char*> texts) {
    int width = 0;
    for (const char* t : texts) width = std::max(width, list_->fontMetrics().horizontalAdvance(t));
    // The widest text plus the text inset on each side plus 4 pixels.
    width += 2 * superlist::kTextInset + 4;
    if (list_->GetColumnWidth(column) < width) list_->SetColumnWidth(column, width);
  };
  atLeast(2, {"00:00"});
  atLeast(5, {"IMPORTED", "RECORD", "ABORTED", "READY"});
  importer_->GetImportList()->Attach(list_);
  list_->SetSource(importer_->GetImportList());

  importFolder_ = settings->GetDefaultSongFolder();
  if (importFolder_.empty()) {
    settings->ChooseSongFolders(false);
    importFolder_ = settings->GetDefaultSongFolder();
  }
  // A saved folder that no longer exists is replaced by "Songs/" under the music folder, which is
  // made the default and created.
  if (!platform::fs::FolderExists(importFolder_)) {
    char text[1200];
    std::snprintf(text, sizeof text,
                  "The Import folder \"%s\"\ncannot be found. The default folder will be used.",
                  importFolder_.c_str());
    Balloon(folder_, "Folder Not Found", text);
    std::string music = settings->GetMusicFolder();
    CSettingsStore::AddTrailingBackslash(music);
    settings->SetDefaultSongFolderPath(music + "Songs/", true);
    settings->ChooseSongFolders(false);
    importFolder_ = settings->GetDefaultSongFolder();
    // A folder that cannot be made fails the imports into it, which say so.
    (void)platform::fs::CreateFolders(importFolder_);
  }
  ShowFolder();

  lookup_ = settings->GetEnableFreeDB() != 0;
  autoName_->setChecked(true);
  settings->SetCompressRatioWMA(24);
  discId_->setMaxLength(15);
  prefix_->clear();

  CDeviceManager* m = GetDeviceManager(nullptr);
  m->Init(nullptr);
  drives_->clear();
  const std::string reading = settings->GetReadDriveName();
  int chosen = 0;
  for (int i = 0; i < m->GetDriveCount(); ++i) {
    DriveRecord r;
    // Only drives that read R-W subcode are listed. chosen counts list entries rather than drive
    // indexes, since skipped drives leave gaps.
    if (m->GetDrive(i, &r) < 0 || !r.readsRwSubcode) continue;
    if (reading == r.displayName) chosen = drives_->count();
    drives_->addItem(QString::fromUtf8(r.displayName));
  }
  if (drives_->count()) drives_->setCurrentIndex(chosen);

  // The four saved edges are used only when they give a positive size; the 16-byte placement read
  // next, written by SaveState, wins when present.
  if (settings->GetImportDlgLeftPos() != 0) {
    const int l = settings->GetImportDlgLeftPos(), t = settings->GetImportDlgTopPos();
    const int r = settings->GetImportDlgRightPos(), b = settings->GetImportDlgBottomPos();
    if (r > l && b > t) setGeometry(l, t, r - l, b - t);
  }
  if (auto placement = platform::reg::GetProfileBinary(kSection, "ImportScreenPlacement");
      placement && placement->size() == 16) {
    int32_t r[4];
    // Four int32 values: left, top, right, bottom.
    std::memcpy(r, placement->data(), 16);
    if (r[2] > r[0] && r[3] > r[1]) setGeometry(r[0], r[1], r[2] - r[0], r[3] - r[1]);
  }
  // Maximizing comes after the normal geometry is set, so restoring the window returns to that
  // geometry.
  if (Profile("ImportScreenMaximized", 0)) setWindowState(windowState() | Qt::WindowMaximized);

  import_->setEnabled(false);
  selectAll_->setEnabled(false);
  playList_->setEnabled(false);
  writeList_->setEnabled(false);
  ResetForCd();
  const bool tips = settings->GetShowToolTips() != 0;
  if (tips) {
    readDisc_->setToolTip(" Click to show the tracks on the Disc in the selected Reading drive ");
    drives_->setToolTip(" Shows the selected Read drive, chosen in the Tools menu Default Drives dialog ");
    karaoke_->setToolTip(" Import uncompressed audio with lyrics as BIN files ");
    audio_->setToolTip(" Import uncompressed audio without lyrics as WAV files ");
    discId_->setToolTip(" If blank after click Read Disc, enter the DiscID of the CD you are importing ");
    folders_->setToolTip(" Select the global default drive/folder for imported tracks to be saved into ");
    folder_->setToolTip(" Shows the current global default drive/folder ");
    selectAll_->setToolTip(" Click to select all tracks to import (click individual track Sel boxes off) ");
    import_->setToolTip(" Starts importing the selected tracks, saving in the default folder ");
    autoName_->setToolTip(" Automatically generate Song Titles in the list below ");
    prefix_->setToolTip(" String to use for automatic Song Title names ");
    close_->setToolTip(" Close this dialog and return to the Main Screen ");
    playList_->setToolTip(" Add all Imported songs to the Play List ");
    writeList_->setToolTip(" Add the Imported  songs to the open Write Disc list ");
    formats_->setToolTip(" Choose the file type to import ");
    bitrates_->setToolTip(" Choose the compression ratio for the MP3 file ");
  }

  const int saved = Profile("ImportScreenFormat", 0);
  encoder_ = LoadEncoder();
  // Without the encoder, both kinds fall back to format 0 (WAV or BIN), since every other format
  // needs MP3.
  karaokeFormat_ = audioFormat_ = encoder_ ? saved : 0;
  // SaveState writes 2 for audio and 0 for karaoke, so any nonzero value selects audio.
  if (Profile("ImportAsKaraokeAudio", 0)) OnAudio();
  else OnKaraoke();
  bitrates_->clear();
  for (int r : kRates) bitrates_->addItem(QString::number(r));
  // The saved index is clamped to the 15 rates.
  bitrates_->setCurrentIndex(std::clamp(Profile("ImportScreenBitrate", 6), 0, bitrates_->count() - 1));
  UpdateFormatControls();
}

// When the first load fails, a probe load decides between the missing-library and
// incomplete-library messages, each with its own don't-show-again setting. A final load is then
// tried, since LoadLameLibrary loads again after each failure.
bool CTabImport::LoadEncoder() {
  if (LoadLameLibrary()) return true;
  // Whether the library is there at all decides which message is due.
  platform::Dll probe;
  const bool present = probe.Load(platform::kLameLibrary);
  const char* hide = present ? "HideMP3VersionMessage" : "HideMP3Message";
  if (Profile(hide, 0) == 0) {
    PromptRequest p;
    p.caption = "MP3 Support Not Found";
    p.iconId = IDI_EXCLAMATION;
    p.buttons = {{IDOK, "OK"}};
    p.defaultButton = p.escapeButton = IDOK;
    p.checkBoxText = "Don't show this message again.";
    p.launchUrl = kEncoderPage;
    p.parent = this;
    p.text = present
                 ? std::string("A \"libmp3lame.so.0\" was found on your system that does not include\nsupport for all "
                               "of the features that Melodane requires. Without the proper level of MP3 "
                               "support,\nMP3 and ZIP files cannot be imported.\n\nInstall your system's LAME "
                               "encoder library (package libmp3lame0), or see\n") +
                       kEncoderPage
                 : std::string("To be able to Import CD Tracks as MP3 audio or ZIP files containing MP3 audio,\n"
                               "you will need the LAME encoder library \"libmp3lame.so.0\" installed on your "
                               "system\n(package libmp3lame0).\n\nIMPORTANT NOTE: If there are legal problems in "
                               "your country with this encoder,\nthen you must consider whether you should use it "
                               "or not.\n\n") +
                       kEncoderPage;
    const PromptResult r = GetUiServices().Prompt(p);
    // A settings write that fails is told once by the settings-file notice.
    (void)platform::reg::WriteProfileInt(kSection, hide, r.checked ? 1 : 0);
  }
  return LoadLameLibrary();
}

void CTabImport::ShowFolder() { FitPathToWindow(folder_, GetSettings()->GetDefaultSongFolder()); }

void CTabImport::Balloon(QWidget* anchor, const char* title, const std::string& text, int icon) {
  ShowHintBalloon(title, text, anchor, 0, icon);
}

// An empty box's index of -1 becomes 0.
int CTabImport::FormatIndex() const { return std::max(0, formats_->currentIndex()); }

int CTabImport::GetBitrate() const {
  bool ok = false;
  const int r = bitrates_->currentText().toInt(&ok);
  // Falls back to 128 when the text is not a number.
  return ok ? r : 128;
}

// Empties the track list and leaves Import and Select All off until a disc is read again.
void CTabImport::ResetForCd() {
  GetSettings()->SetImportType("CD");
  importer_->ClearList();
  list_->Refresh(-1);
  import_->setEnabled(false);
  selectAll_->setEnabled(false);
}

void CTabImport::FillFormats() {
  formats_->clear();
  if (kind_ == kImportAudio) {
    formats_->addItems({"WAV", "MP3"});
    // A karaoke format of 2 (ZIP) shows as MP3 here, the last audio entry.
    formats_->setCurrentIndex(std::min(audioFormat_, 1));
  } else {
    formats_->addItems({"BIN", "MP3+G", "ZIP (mp3+g)"});
    formats_->setCurrentIndex(std::clamp(karaokeFormat_, 0, 2));
  }
}

void CTabImport::OnKaraoke() { SelectKind(kImportKaraoke); }

void CTabImport::OnAudio() { SelectKind(kImportAudio); }

void CTabImport::SelectKind(int kind) {
  // Each kind keeps the format last chosen for it.
  if (kind_ == kImportAudio && kind != kImportAudio) audioFormat_ = FormatIndex();
  if (kind_ == kImportKaraoke && kind != kImportKaraoke) karaokeFormat_ = FormatIndex();
  kind_ = kind;
  CColorRadio* chosen = kind == kImportKaraoke ? karaoke_ : audio_;
  CColorRadio* other = kind == kImportKaraoke ? audio_ : karaoke_;
  chosen->SetColours(0x000000, 0x00FF00);
  chosen->SetCheck(true);
  other->SetCheck(false);
  // FillFormats selects the format kept for the new kind.
  FillFormats();
  UpdateFormatControls();
}

void CTabImport::OnFormatChange() { UpdateFormatControls(); }

void CTabImport::UpdateFormatControls() {
  // Format 0 is WAV or BIN; every later one is MP3 or an archive holding MP3, so only those use
  // the bit rate.
  const bool mp3 = FormatIndex() > 0;
  bitrateLabel_->setEnabled(mp3);
  bitrates_->setEnabled(mp3);
  UpdateImportedMarks();
}

// Sets or clears kImported on each row by whether the file the importer would write exists; the
// list is redrawn only when some flag changed.
void CTabImport::UpdateImportedMarks() {
  if (!importer_) return;
  CImportList* l = importer_->GetImportList();
  bool changed = false;
  const std::string id = discId_->text().toStdString();
  for (int i = 0; i < l->GetCount(); ++i) {
    _importdata* e = l->Entry(i);
    // The same name the importer will give the file.
    const std::string path = CImporter::TargetName(importFolder_, e->artist, e->title, id, e->track,
                                                   std::max(kind_, 0), FormatIndex());
    const int before = e->flags;
    if (platform::fs::FileExists(path)) e->flags |= kImported;
    else e->flags &= ~kImported;
    changed = changed || before != e->flags;
  }
  if (changed) list_->Refresh(-1);
}

void CTabImport::OnDiscIdChange() {
  // While the box holds typed text, FillTrackList does not overwrite it with the looked-up id.
  discIdEdited_ = !discId_->text().isEmpty();
  UpdateImportedMarks();
}

void CTabImport::OnReadDisc() {
  readDisc_->setEnabled(false);
  importer_->ClearList();
  selectAll_->setChecked(false);
  selectAll_->setEnabled(false);
  import_->setEnabled(false);
  writeList_->setEnabled(false);
  playList_->setEnabled(false);
  {
    CDeviceManager* m = GetDeviceManager(nullptr);
    m->Init(nullptr);
    DriveRecord r;
    const int index = m->FindDriveByName(GetSettings()->GetReadDriveName().c_str(), &r);
    // The table of contents is loaded here without using the result; FillTrackList loads it again
    // and takes the track count from that load.
    if (index >= 0) m->LoadToc(index, lookup_, false);
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (lookup_ && !ComputerOnline())
    Balloon(readDisc_, "No Internet Connection",
            "Your computer appears to be offline.\nThe Online Database cannot be accessed at this time.");
  // Brand and looked-up id are cleared so FillTrackList fetches them fresh for this disc; they are
  // restored when filling fails.
  const std::string brand = brand_, id = lookedUpDiscId_;
  brand_.clear();
  lookedUpDiscId_.clear();
  if (!FillTrackList()) {
    brand_ = brand;
    lookedUpDiscId_ = id;
  }
  QApplication::restoreOverrideCursor();
  writeList_->setEnabled(false);
  playList_->setEnabled(false);
  readDisc_->setEnabled(true);
}

bool CTabImport::FillTrackList() {
  DeleteUtil();
  CDeviceManager* m = GetDeviceManager(nullptr);
  m->Init(nullptr);
  DriveRecord r;
  const int index = m->FindDriveByName(GetSettings()->GetReadDriveName().c_str(), &r);
  // No matching drive counts as no tracks.
  trackCount_ = index >= 0 ? m->LoadToc(index, lookup_, false) : 0;
  if (trackCount_ <= 0) {
    Balloon(readDisc_, "Drive Not Ready",
            "The CD/DVD drive is not ready. Please insert a disc and try again.\nIt is also possible that your "
            "CD/DVD drive requires a firmware upgrade.");
    return false;
  }
  importer_->ClearList();
  if (lookup_) {
    std::string id;
    // Drops ' " - . # & from the id, so "AB-12.3" becomes "AB123"; the box keeps at most 15
    // characters, its length limit.
    for (char c : GetDiscId())
      if (!std::strchr("'\"-.#&", c)) id += c;
    lookedUpDiscId_ = id;
    if (!discIdEdited_) discId_->setText(QString::fromStdString(id).left(15));
    if (brand_.empty()) brand_ = GetDiscBrand();
    brand_ = Replace(brand_, '"', '\'');
  }
  bool missing = false;
  int added = 0;
  const std::string prefix = prefix_->text().toStdString();
  // Stops at the first track of zero length. Each pass adds one entry, so added equals i and
  // indexes the row just added.
  for (int i = 0; i < trackCount_ && m->GetTrackSeconds(i) > 0; ++i) {
    const int s = m->GetTrackSeconds(i);
    char number[16], time[32];
    std::snprintf(number, sizeof number, "%02d", i + 1);
    // 245 seconds give "04:05".
    std::snprintf(time, sizeof time, "%02d:%02d", s / 60, s % 60);
    importer_->AddEntry(number, time);
    std::string artist = Replace(GetTrackArtist(i), '"', '\''), title = Replace(GetTrackTitle(i), '"', '\'');
    // Looked-up names are kept only when both artist and title came back. Otherwise auto naming
    // supplies both, or the row stays blank and Import stays off.
    if (lookup_ && !artist.empty() && !title.empty()) {
      namesGiven_ = true;
    } else if (autoName_->isChecked()) {
      title = songfiles::DiscTrackTitle(i + 1, prefix);
      artist = songfiles::kUnknownArtist;
      namesGiven_ = true;
    } else {
      artist.clear();
      title.clear();
      missing = true;
    }
    _importdata* e = importer_->GetImportList()->Entry(added);
    SetField(e->artist, Trim(artist));
    SetField(e->title, Trim(title));
    e->type = SongType::CdCdg;
    ++added;
  }
  list_->SetSource(importer_->GetImportList());
  bool ok = true;
  if (missing) {
    Balloon(prefix_, "Auto File Name", "'Auto Name File' must be selected before you can import tracks.");
    prefix_->setFocus();
    ok = false;
  } else {
    // Select All is offered only when every row has names.
    selectAll_->setEnabled(added > 0);
  }
  if (added > 0) UpdateImportedMarks();
  selectAll_->setChecked(false);
  import_->setEnabled(ok);
  return ok;
}

void CTabImport::OnAutoName() {
  // Select All needs rows, plus names that were already given or that auto naming will make.
  selectAll_->setEnabled(importer_->GetImportList()->GetCount() > 0 && (namesGiven_ || autoName_->isChecked()));
  if (autoName_->isChecked()) prefix_->setFocus();
}

void CTabImport::OnSelectAll() {
  CImportList* l = importer_->GetImportList();
  if (selectAll_->isChecked()) {
    // SelectAll returns the row count, which bounds the naming loop.
    const int n = l->SelectAll(false);
    if (autoName_->isChecked()) {
      const std::string prefix = prefix_->text().toStdString();
      for (int row = 0; row < n; ++row) {
        // Empty titles and artists get auto names through SetText, so the list shows them.
        if (!l->Entry(row)->title[0]) l->SetText(row, 3, songfiles::DiscTrackTitle(row + 1, prefix).c_str());
        if (!l->Entry(row)->artist[0]) l->SetText(row, 4, songfiles::kUnknownArtist);
      }
      namesGiven_ = true;
    }
  } else {
    l->UncheckAll();
  }
}

// Play List and Write List are not touched here. Re-enabling calls UpdateFormatControls, because
// enabling every control would turn the bit-rate box on for WAV or BIN.
void CTabImport::SetImportControls(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{import_, selectAll_, readDisc_, drives_, karaoke_, audio_,
                                                    formats_, bitrates_, folders_, close_})
    w->setEnabled(enabled);
  if (enabled) UpdateFormatControls();
}

void CTabImport::OnImport() {
  // -1 means no kind has been chosen.
  if (kind_ == -1) {
    Balloon(karaoke_, "Select Import Type", "Before you can import tracks from a CD,\nyou must select the import type.\n");
    return;
  }
  CImportList* l = importer_->GetImportList();
  bool any = false;
  for (int i = 0; i < l->GetCount(); ++i) any = any || (l->GetRowFlags(i) & kSelected);
  if (!any) {
    Balloon(import_, "Nothing Selected",
            "You must first click one or more of the\nSel check boxes at the left of the tracks\nto select the songs "
            "you want to import\nor convert.\n\nThen click the 'Import Selected Tracks'\nbutton again.",
            IDI_INFORMATION);
    return;
  }
  const std::string id = discId_->text().toStdString();
  if (id.empty()) {
    Balloon(discId_, "DiscID Required", "Please enter a valid DiscID before Importing any tracks.");
    return;
  }
  // A DiscID of "UNKNOWN" needs confirmation; Cancel returns before anything has changed.
  if (id == "UNKNOWN" &&
      AfxMessageBox("The current DiscID setting is \"UNKNOWN\". To continue with this,\npress \"OK\". To change "
                    "this before importing, press \"Cancel\".",
                    MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
    return;
  // The next disc read may fill the DiscID box again.
  discIdEdited_ = false;
  SetImportControls(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  importer_->SetSetNumber("1");
  importer_->SetBrand(brand_);
  importer_->SetDiscId(id);
  importer_->SetKind(kind_);
  importer_->SetBitRate(GetBitrate());
  // Set across ImportTracks; done, closeEvent, OnOK and keyPressEvent refuse to close the dialog
  // while it is set.
  importRunning_ = true;
  // n counts the tracks imported. Only when it is positive are Play List and Write List enabled
  // and the song-book count raised by n and saved.
  const int n = importer_->ImportTracks(FormatIndex());
  if (n > 0) {
    writeList_->setEnabled(true);
    playList_->setEnabled(true);
    CSettingsStore* s = GetSettings();
    s->SetSongBookNewTrkCount(s->GetSongBookNewTrkCount() + n);
    // A settings write that fails is told once by the settings-file notice.
    (void)platform::reg::WriteProfileInt(kSection, "SongBookNewTrkCount", s->GetSongBookNewTrkCount());
  }
  importRunning_ = false;
  QApplication::restoreOverrideCursor();
  SetImportControls(true);
  selectAll_->setChecked(false);
  // Selections are cleared whatever the outcome; songsAdded_ makes SaveState refresh the song
  // lists.
  l->UncheckAll();
  songsAdded_ = true;
}

void CTabImport::OnPlayList() {
  CTabPlaylist* view = GetMainView();
  CPlayList* playList = view ? view->State().GetPlayList() : nullptr;
  int added = 0;
  CImportList* l = importer_->GetImportList();
  for (int i = 0; playList && i < l->GetCount(); ++i) {
    const _importdata* e = l->Entry(i);
    if (!e->path[0]) continue;
    const std::string path = e->path;
    // Takes the last four characters, so "x.mp3" gives ".mp3"; a path shorter than that gets no
    // type and is skipped. A .mp3 with a .cdg of the same base name beside it, such as song.mp3
    // with song.cdg, counts as MP3+G.
    const std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : "";
    // The file's own extension says what it holds, whatever the kind shows now.
    const SongType type =
        ext == ".zip"   ? SongType::Zip
        : ext == ".wav" ? SongType::Wav
        : ext == ".bin" ? SongType::Bin
        : ext == ".mp3" ? (platform::fs::FileExists(path.substr(0, path.size() - 4) + ".cdg") ? SongType::Mp3g : SongType::Mp3)
                        : SongType::Unknown;
    if (type == SongType::Unknown) continue;
    auto song = std::make_unique<CSong>();
    song->SetTitle(e->title);
    song->SetArtist(e->artist);
    song->SetPath(path);
    song->SetDuration(e->time);
    song->SetType(type);
    song->SetReadyFlag();
    // Counts only songs the play list accepted.
    if (playList->AddSong(std::move(song))) ++added;
  }
  if (added > 0 && view) view->PlayList()->Refresh(-1);
  // Plays one system sound when songs were added and another when none were.
  PlaySystemSound(added > 0 ? 2 : 0);
}

void CTabImport::OnWriteList() {
  std::vector<std::pair<std::string, std::string>> entries;
  CImportList* l = importer_->GetImportList();
  for (int i = 0; i < l->GetCount(); ++i) {
    const _importdata* e = l->Entry(i);
    // Only rows with a path are passed, each with its time.
    if (e->path[0]) entries.emplace_back(e->path, e->time);
  }
  // Without a write-disc dialog (no writing drive) nothing is added, and that sounds as a failure.
  PlaySystemSound(writelistadd::AddImportedSongs(songsToWrite_, entries) ? 2 : 0);
}

void CTabImport::OnFolders() {
  CTabPlaylist* view = GetMainView();
  // The folder is read again whether or not editing succeeded, and the rows are re-marked against
  // it.
  if (view && view->MySongsPane().EditSongFolders()) songsAdded_ = true;
  importFolder_ = GetSettings()->GetDefaultSongFolder();
  ShowFolder();
  UpdateImportedMarks();
}

void CTabImport::OnDriveChange() {
  const std::string name = drives_->currentText().toStdString();
  // Stores and selects the new drive; the tracks listed from the previous drive are cleared.
  GetSettings()->SetReadDriveName(name);
  GetDeviceManager(nullptr)->SelectReadDrive(name);
  ResetForCd();
}

void CTabImport::OnOK() {
  // During an import, closing only plays a sound.
  if (importRunning_) {
    PlaySystemSound(0);
    return;
  }
  // normalGeometry gives the unmaximized size, saved as left, top, right and bottom edges.
  const QRect g = normalGeometry();
  CSettingsStore* s = GetSettings();
  s->SetImportDlgLeftPos(g.left());
  s->SetImportDlgTopPos(g.top());
  s->SetImportDlgRightPos(g.left() + g.width());
  s->SetImportDlgBottomPos(g.top() + g.height());
  accept();
}

bool CTabImport::eventFilter(QObject* watched, QEvent* e) {
  // Fits the folder path again to the box's new width.
  if (watched == folder_ && e->type() == QEvent::Resize) ShowFolder();
  return QDialog::eventFilter(watched, e);
}

void CTabImport::done(int result) {
  // An import in progress keeps the dialog open, however it is asked to close.
  if (importRunning_) {
    PlaySystemSound(0);
    return;
  }
  QDialog::done(result);
}

void CTabImport::closeEvent(QCloseEvent* e) {
  if (importRunning_) {
    PlaySystemSound(0);
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void CTabImport::keyPressEvent(QKeyEvent* e) {
  // During an import these keys are swallowed, so none of them can close the dialog or press a
  // button.
  if (importRunning_ && (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    e->accept();
    return;
  }
  // Return and Enter close through OnOK instead of pressing a default button.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    OnOK();
    return;
  }
  QDialog::keyPressEvent(e);
}

void CTabImport::resizeEvent(QResizeEvent* e) { QDialog::resizeEvent(e); }

void CTabImport::SaveState() {
  // Runs only once: saved_ makes every later call return at once.
  if (saved_) return;
  saved_ = true;
  const QRect g = normalGeometry();
  // Four int32 values, 16 bytes, in the layout OnInitDialog reads back.
  const int32_t r[4] = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  // A settings write that fails is told once by the settings-file notice.
  (void)platform::reg::WriteProfileBinary(kSection, "ImportScreenPlacement",
                                          std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(r),
                                                               reinterpret_cast<const uint8_t*>(r) + 16));
  (void)platform::reg::WriteProfileInt(kSection, "ImportScreenMaximized", isMaximized() ? 1 : 0);
  // The current widths, including any minimums raised in OnInitDialog.
  for (int i = 0; i < 6; ++i) (void)platform::reg::WriteProfileInt(kSection, kColumns[i].value, list_->GetColumnWidth(i));
  (void)platform::reg::WriteProfileInt(kSection, "ImportAsKaraokeAudio", kind_ == kImportAudio ? 2 : 0);
  (void)platform::reg::WriteProfileInt(kSection, "ImportScreenFormat", FormatIndex());
  (void)platform::reg::WriteProfileInt(kSection, "ImportScreenBitrate", bitrates_->currentIndex());
  CTabPlaylist* view = GetMainView();
  const int mode = view ? view->State().GetSourceMode() : kModeNone;
  // The song lists are refreshed only when this dialog added songs and the main view shows karaoke
  // or audio files.
  if (songsAdded_ && view && (mode == kModeKaraokeFiles || mode == kModeAudioFiles))
    view->MySongsPane().RefreshMySongs(mode, false);  // the song lists already hold the new songs
}
