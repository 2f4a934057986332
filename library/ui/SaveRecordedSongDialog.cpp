/*
 * Names and saves a recorded take. The constructor builds the form, shows the recorded-songs
 * folder, lists its WAV files, prefills the name and restores the saved geometry. OnOK checks the
 * name, adds .wav, asks before replacing a file, and calls SaveTake with the take, the music-tap
 * file and the microphone adjust. On success it adds the file to the song lists, refreshes My
 * Songs when that folder is listed, stores the geometry and destPath_, and accepts.
 */
#include "library/ui/SaveRecordedSongDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "library/AudioRecord.h"
#include "library/SaveRecording.h"
#include "library/SongListSync.h"
#include "library/SongFiles.h"
#include "library/ui/MySongsPane.h"
#include "library/ui/TabPlaylist.h"
#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "playback/audio/AudioPlay.h"
#include "resources/ControlName.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"
#include "shell/Util.h"

namespace {
// Missing values read as 0, which the geometry restore below treats as unset.
int Profile(const char* name) { return platform::reg::GetProfileInt("Default", name, 0); }
// A settings write that fails is told once by the settings-file notice.
void WriteProfile(const char* name, int v) { (void)platform::reg::WriteProfileInt("Default", name, v); }
}  // namespace

CSaveRecordedSongDialog::CSaveRecordedSongDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("SaveRecordedSong");
  setWindowTitle("Save Recorded Song");
  setMinimumSize(460, 285);
  auto* grid = new QGridLayout(this);
  folderBox_ = new QLineEdit;
  folderBox_->setObjectName(ControlName(IDC_SAVE_SONG_FOLDER));
  folderBox_->setReadOnly(true);
  auto* browse = new QPushButton("Browse...");
  browse->setObjectName(ControlName(IDC_SAVE_SONG_BROWSE));
  grid->addWidget(folderBox_, 0, 0, 1, 2);
  grid->addWidget(browse, 0, 2);
  songs_ = new QListWidget;
  songs_->setObjectName(ControlName(IDC_SAVE_SONG_SONGS));
  songs_->setSortingEnabled(true);
  songs_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->addWidget(songs_, 1, 0, 1, 3);
  grid->addWidget(new QLabel("File name:"), 2, 0);
  name_ = new QLineEdit;
  name_->setObjectName(ControlName(IDC_SAVE_SONG_NAME));
  grid->addWidget(name_, 2, 1, 1, 2);
  grid->addWidget(new QLabel("Field Order:"), 3, 0);
  fieldOrder_ = new QLineEdit;
  fieldOrder_->setObjectName(ControlName(IDC_SAVE_SONG_FIELD_ORDER));
  fieldOrder_->setReadOnly(true);
  fieldOrder_->setToolTip(" This is set using the \"Tools > Define Field Order...\" dialog. ");
  grid->addWidget(fieldOrder_, 3, 1, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  save_ = new QPushButton("Save");
  save_->setObjectName(ControlName(IDOK));
  save_->setDefault(true);
  auto* cancel = new QPushButton("Cancel");
  cancel->setObjectName(ControlName(IDCANCEL));
  buttons->addWidget(save_);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 4, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(1, 1);

  connect(save_, &QPushButton::clicked, this, &CSaveRecordedSongDialog::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, &CSaveRecordedSongDialog::OnBrowse);
  // Save is available only while a name is typed; OnOK also returns on an empty name.
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& t) { save_->setEnabled(!t.isEmpty()); });
  connect(songs_, &QListWidget::itemSelectionChanged, this, [this] {
    const auto items = songs_->selectedItems();
    // Picking an existing file copies its name, so saving asks before replacing it.
    if (!items.isEmpty()) name_->setText(items.front()->text());
  });
  // A double-click saves under the selected name.
  connect(songs_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { OnOK(); });

  // Opening.
  ShowRecordFolder();
  ListRecordedSongs();
  // The placeholder is selected, so the first keystroke replaces it.
  name_->setText("*.wav");
  name_->setFocus();
  name_->selectAll();
  fieldOrder_->setText(QString::fromStdString(saverecording::FieldOrderText()));
  const int left = Profile("SaveAsDlgLeft"), top = Profile("SaveAsDlgTop"), width = Profile("SaveAsDlgWidth"),
            height = Profile("SaveAsDlgHeight");
  // All four values must be nonzero. A window stored at left 0, for example, falls back to 520 by
  // 340.
  if (left && top && width && height) setGeometry(left, top, width, height);
  else resize(520, 340);
}

void CSaveRecordedSongDialog::ShowRecordFolder() {
  folder_ = GetSettings()->GetCurRecordFolder();
  // An empty setting is resolved once through CheckRecordFolder(false), then read again.
  if (folder_.empty()) {
    GetUtil()->CheckRecordFolder(false);
    folder_ = GetSettings()->GetCurRecordFolder();
  }
  // The trailing slash lets folder_ + name form the path below.
  folder_ = platform::fs::WithTrailingSlash(folder_);
  folderBox_->setText(QString::fromStdString(folder_));
}

void CSaveRecordedSongDialog::ListRecordedSongs() {
  songs_->clear();
  // Only names longer than four characters that end in ".wav" in any case and exist as files are
  // listed, so ".wav" alone is skipped.
  for (const std::string& name : platform::fs::ListFolder(folder_))
    if (name.size() > 4 && songfiles::Lower(name.substr(name.size() - 4)) == ".wav" &&
        platform::fs::FileExists(folder_ + name))
      songs_->addItem(QString::fromStdString(name));
}

void CSaveRecordedSongDialog::OnBrowse() {
  // When the check fails, the folder shown is left as it was.
  if (!GetUtil()->CheckRecordFolder(true)) return;
  folder_ = platform::fs::WithTrailingSlash(GetSettings()->GetCurRecordFolder());
  folderBox_->setText(QString::fromStdString(folder_));
}

void CSaveRecordedSongDialog::StayOnName() {
  name_->setFocus();
  name_->selectAll();
}

void CSaveRecordedSongDialog::OnOK() {
  // An empty setting leaves folder empty, so dest is the bare file name.
  std::string folder = GetSettings()->GetCurRecordFolder();
  if (!folder.empty()) folder = platform::fs::WithTrailingSlash(folder);
  std::string name = name_->text().toStdString();
  if (name.empty()) return;
  if (saverecording::HasForbiddenChar(name)) {
    AfxMessageBox(saverecording::ForbiddenNameText(folder));
    StayOnName();
    return;
  }
  name = saverecording::WithWavExtension(name);
  const std::string dest = folder + name;
  // Answering No keeps the dialog open on the name.
  if (platform::fs::FileExists(dest) &&
      AfxMessageBox("The file \"" + name + "\" already exists.\nDo you want to replace the existing file?",
                    MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
    StayOnName();
    return;
  }
  const int adjust = platform::reg::GetProfileInt("Default", "MicrophoneAdjust", 0);
  const saverecording::Outcome o =
      saverecording::SaveTake(withMusic_, CAudioRecord::GetTakePath(), CAudioPlay::MusicTapPath(), dest, adjust);
  // A failed save shows its error and keeps the dialog open for another name.
  if (!o.ok) {
    AfxMessageBox(o.error);
    StayOnName();
    return;
  }
  // A take saved alone is as much a new song of the folder as a mix.
  saverecording::AddToSongLists(dest);
  CTabPlaylist* view = GetMainView();
  if (view && songlistsync::FolderListed(dest, view->State().GetSourceMode(), GetSettings()->GetSongFolders())) {
    // My Songs is gathered again once this dialog is gone.
    QTimer::singleShot(0, view, [view] { view->MySongsPane().OnShowAll(); });
  }
  // The geometry is stored only after a successful save.
  const QRect r = geometry();
  WriteProfile("SaveAsDlgLeft", r.left());
  WriteProfile("SaveAsDlgTop", r.top());
  WriteProfile("SaveAsDlgWidth", r.width());
  WriteProfile("SaveAsDlgHeight", r.height());
  destPath_ = dest;
  accept();
}
