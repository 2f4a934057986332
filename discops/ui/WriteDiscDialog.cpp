/*
 * Builds and runs the Write Disc dialog around a CWriteList member. The list holds the songs,
 * media, pre-gap and list name, and every edit goes through it. After each edit, Refill copies all
 * of its rows into the song list control and refreshes the caption, the time left and the button
 * states. List-file commands go through a CWriteListFiles made over the list and a file chooser,
 * and writing goes through a CDiscWrite sharing the list and the dialog's progress window. Build
 * places controls at fixed positions, and resizeEvent stretches the song list and pins the bottom
 * buttons to the lower edge.
 */
#include "discops/ui/WriteDiscDialog.h"

#include <QCheckBox>
#include <algorithm>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "discops/RtfSongList.h"
#include "drives/DeviceManager.h"
#include "library/ui/SystemSound.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"
#include "shell/controls/FileDialogColumns.h"
#include "shell/controls/ZavListCtrl.h"

namespace {

struct Tip {
  int id;
  const char* text;
};
// Tooltips keyed by control id, applied in Build when tips are switched on.
const Tip kTips[] = {
    {IDC_WRITE_KARAOKE, " Selects to write a Karaoke CDG format disc "},
    {IDC_WRITE_AUDIO, " Selects to write an Audio CDDA format disc "},
    {IDC_WRITE_DRIVE, " Shows the selected Write drive, chosen in the Tools > Default Drives dialog "},
    {IDC_WRITE_MEDIA, " Select the media record time for the disc you will insert to write "},
    {IDC_WRITE_SPEED, " Change the writing speed if the drive fails when writing the media "},
    {IDC_WRITE_REMAINING, " Remaining time for the selected Disc Media, less TOC and lead-out "},
    {IDC_WRITE_PRE_GAP, " Click on add 2-second gaps before each track (click off for no gaps) "},
    {IDC_WRITE_EXPORT_RTF, " Click to create an .RTF file with the Write Disc List contents for a label "},
    {IDC_WRITE_SONGS, " Songs in order to be written to disc. Add, delete or move as needed. "},
    {IDC_WRITE_NEW, " Click to create a new Write Disc project "},
    {IDC_WRITE_OPEN, " Click to open an existing Write Disc project (.LST file) "},
    {IDC_WRITE_SAVE, " Click to save the tracks in the Write Disc List to the project (.LST) file "},
    {IDC_WRITE_SAVE_AS, " Click to save the tracks in the Write Disc List with a different project name "},
    {IDC_WRITE_ADD_SONGS, " Add files to the List from the hard drive, allows selecting a new folder "},
    {IDC_WRITE_MOVE_UP, " Moves a selected track up to a higher track number in the Write Disc list "},
    {IDC_WRITE_MOVE_DOWN, " Moves a selected track down to a lower track number in the Write Disc list "},
    {IDC_WRITE_DELETE, " Removes selected tracks from the list, does not delete files on the hard drive "},
    {IDC_WRITE_CD, " Write the tracks to the CD "},
    {IDC_WRITE_TEST_CD, " Does the same as Write CD, but disables the writing laser to use the CD again "},
    {IDOK, " Close this dialog and return to the Main Screen "},
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// List-file chooser backed by Qt file dialogs. Each method returns an empty string when the dialog
// is cancelled or nothing is selected.
class QtChooser : public ListFileChooser {
 public:
  explicit QtChooser(QWidget* owner) : owner_(owner) {}
  std::string OpenListFile() override {
    QFileDialog d(owner_, "Open List File", {}, "List Files (*.lst)");
    d.setFileMode(QFileDialog::ExistingFile);
    FileDialogColumns::Attach(&d);
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().front().toStdString()
                                                                           : std::string();
  }
  std::string SaveListFileAs(const std::string& proposed) override {
    QFileDialog d(owner_, "Save List File As", {}, "List Files (*.lst)");
    d.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets .lst appended.
    d.setDefaultSuffix("lst");
    d.selectFile(Q(proposed));
    FileDialogColumns::Attach(&d);
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().front().toStdString()
                                                                           : std::string();
  }

 private:
  // The dialog that owns this chooser through ownChooser_, so it outlives the chooser.
  QWidget* owner_;
};

}  // namespace

CWriteDiscDialog::CWriteDiscDialog(QWidget* parent)
    : QDialog(parent), progress_(this), writer_(list_, progress_, [](int kind) { PlaySystemSound(kind); }) {
  ownChooser_ = std::make_unique<QtChooser>(this);
  // SetChooser also creates files_ over list_ with this chooser.
  SetChooser(ownChooser_.get());
  // UpdateTitle touches only list_ and the caption, so it can run before Build creates any
  // control.
  UpdateTitle();
  setMinimumSize(555, 480);
  Build();
}

// Stores the list's media capacity in the settings, so it is kept after the dialog is gone.
CWriteDiscDialog::~CWriteDiscDialog() {
  files_->OnDestroy();
  GetSettings()->SetDiscMediaSpace(list_.Capacity());
}

void CWriteDiscDialog::SetChooser(ListFileChooser* chooser) {
  chooser_ = chooser;
  // Replaces files_ with one over the new chooser. ownChooser_ is left in place.
  files_ = std::make_unique<CWriteListFiles>(list_, *chooser_);
}

QWidget* CWriteDiscDialog::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void CWriteDiscDialog::Build() {
  // Like a registry entry, but it also sets the control's fixed geometry and gives list_ the
  // widget as an anchor under the same id.
  auto add = [this](int id, QWidget* w, int x, int y, int width, int height) {
    w->setParent(this);
    w->setObjectName(QString::number(id));
    w->setGeometry(x, y, width, height);
    controls_[id] = w;
    list_.SetAnchor(id, w);
    return w;
  };
  karaoke_ = static_cast<QRadioButton*>(add(IDC_WRITE_KARAOKE, new QRadioButton("Karaoke"), 10, 10, 90, 22));
  audio_ = static_cast<QRadioButton*>(add(IDC_WRITE_AUDIO, new QRadioButton("Audio"), 105, 10, 80, 22));
  auto* label = new QLabel("Writing drive:", this);
  label->setGeometry(195, 10, 90, 22);
  drives_ = static_cast<QComboBox*>(add(IDC_WRITE_DRIVE, new QComboBox, 285, 10, 260, 22));
  label = new QLabel("Disc Media:", this);
  label->setGeometry(10, 40, 80, 22);
  media_ = static_cast<QComboBox*>(add(IDC_WRITE_MEDIA, new QComboBox, 90, 40, 90, 22));
  // Items follow CWriteList::kMedia in order, so a combo index is the media index passed to
  // SetMedia and read back from MediaIndex.
  for (const auto& m : CWriteList::kMedia) media_->addItem(m.text);
  auto* speed = static_cast<QComboBox*>(add(IDC_WRITE_SPEED, new QComboBox, 190, 40, 70, 22));
  speed->addItem("Max");
  label = new QLabel("Time left:", this);
  label->setGeometry(270, 40, 70, 22);
  remaining_ = static_cast<QLineEdit*>(add(IDC_WRITE_REMAINING, new QLineEdit, 340, 40, 60, 22));
  remaining_->setReadOnly(true);
  preGap_ = static_cast<QCheckBox*>(
      add(IDC_WRITE_PRE_GAP, new QCheckBox(" Add a 2-second gap\n before each track"), 405, 36, 150, 32));
  // Each button is as wide as its text needs, never narrower than the others' 64 pixels.
  int x = 10;
  for (auto [id, text] : std::initializer_list<std::pair<int, const char*>>{
           {IDC_WRITE_NEW, "New"},
           {IDC_WRITE_OPEN, "Open"},
           {IDC_WRITE_SAVE, "Save"},
           {IDC_WRITE_SAVE_AS, "Save As"},
           {IDC_WRITE_ADD_SONGS, "Add Songs"},
           {IDC_WRITE_MOVE_UP, "Move Up"},
           {IDC_WRITE_MOVE_DOWN, "Move Down"},
           {IDC_WRITE_DELETE, "Delete"}}) {
    auto* b = new QPushButton(text);
    b->setAutoDefault(false);
    // A size hint of 50 gives a 64-pixel button; a hint of 80 gives 80.
    const int width = std::max(64, b->sizeHint().width());
    add(id, b, x, 74, width, 24);
    x += width + 3;
  }
  // The right edge of the last list button, without the trailing 3-pixel gap. FitWidth keeps this
  // edge inside the dialog.
  listButtonsEnd_ = x - 3;
  songs_ = new CZavListCtrl(this, IDC_WRITE_SONGS);
  add(IDC_WRITE_SONGS, songs_, 10, 104, 535, 300);
  // Kept as a member because the list control receives a pointer to it, which must stay valid.
  headerTips_ = {" Shows the track number that will be assigned in the disc Table of Contents ",
                 " Shows the duration for each track ",
                 " Shows Title or the filename of the chosen files (NOT written to the disc) ",
                 " Shows Artist of the chosen files or \"Unknown\" (NOT written to the disc) ",
                 " Shows the file name of each track "};
  songs_->SetTipTexts(&headerTips_);
  const char* headings[] = {"Trk", "Time", "Title", "Artist", "Song File Name"};
  const int widths[] = {30, 40, 185, 168, 90};
  for (int c = 0; c < 5; ++c) {
    songs_->InsertColumn(c, headings[c], 0, widths[c]);
    songs_->FitColumnToHeading(c);
  }
  for (auto [id, text] : std::initializer_list<std::pair<int, const char*>>{
           {IDC_WRITE_EXPORT_RTF, "Export Song List as .rtf File for Label"},
           {IDC_WRITE_CD, "Write CD"},
           {IDC_WRITE_TEST_CD, "Test CD Before Writing"},
           {IDOK, "Close"}}) {
    // The start position is temporary, since resizeEvent moves the whole bottom row. Each button
    // is at least 100 pixels wide, or wider if its text needs it.
    auto* b = static_cast<QPushButton*>(add(id, new QPushButton(text), 10, 410, 100, 24));
    b->setAutoDefault(false);
    b->resize(std::max(b->width(), b->sizeHint().width()), 24);
  }
  const bool tips = GetSettings()->GetShowToolTips() != 0;
  songs_->SetTipsOn(tips);
  for (const Tip& t : kTips)
    if (QWidget* w = Control(t.id)) w->setToolTip(tips ? Q(std::string(t.text).substr(0, 80)) : QString());

  auto button = [this](int id) { return static_cast<QPushButton*>(Control(id)); };
  // discType_ is 0 for Karaoke and 2 for Audio and is passed to the writer. No radio is checked in
  // Build, so it stays -1 until one is clicked. The chosen button is shown in green and the other
  // is cleared.
  connect(karaoke_, &QRadioButton::clicked, this, [this] {
    discType_ = 0;
    karaoke_->setStyleSheet("background-color: rgb(0, 255, 0);");
    audio_->setStyleSheet({});
  });
  connect(audio_, &QRadioButton::clicked, this, [this] {
    discType_ = 2;
    audio_->setStyleSheet("background-color: rgb(0, 255, 0);");
    karaoke_->setStyleSheet({});
  });
  // activated fires only on a user's choice, so the selection set in OnInitDialog saves nothing.
  connect(drives_, &QComboBox::activated, this, [this](int) {
    const std::string name = drives_->currentText().toStdString();
    GetSettings()->SetWriteDriveName(name);
    GetDeviceManager()->SelectWriteDrive(name);
  });
  connect(media_, &QComboBox::activated, this, [this](int index) {
    // When the list refuses the media, the combo returns to the list's current media index.
    if (!list_.SetMedia(index)) media_->setCurrentIndex(list_.MediaIndex());
    UpdateRemaining();
  });
  connect(preGap_, &QCheckBox::clicked, this, [this](bool on) {
    // The box shows what SetPreGap returns, so a refused change springs back.
    preGap_->setChecked(list_.SetPreGap(on));
    UpdateRemaining();
  });
  connect(button(IDC_WRITE_ADD_SONGS), &QPushButton::clicked, this, &CWriteDiscDialog::OnAddSongs);
  connect(button(IDC_WRITE_MOVE_UP), &QPushButton::clicked, this, [this] { OnMove(true); });
  connect(button(IDC_WRITE_MOVE_DOWN), &QPushButton::clicked, this, [this] { OnMove(false); });
  connect(button(IDC_WRITE_DELETE), &QPushButton::clicked, this, &CWriteDiscDialog::OnDelete);
  connect(button(IDC_WRITE_CD), &QPushButton::clicked, this, [this] { WriteDisc(false); });
  connect(button(IDC_WRITE_TEST_CD), &QPushButton::clicked, this, [this] { WriteDisc(true); });
  connect(button(IDC_WRITE_EXPORT_RTF), &QPushButton::clicked, this, &CWriteDiscDialog::OnExportRtf);
  // Wraps a CWriteListFiles command in a slot. files_ is read at click time, so a chooser set
  // later through SetChooser is used. Refill runs whatever the command returns.
  auto fileCommand = [this](bool (CWriteListFiles::*command)()) {
    return [this, command] {
      (files_.get()->*command)();
      Refill();
    };
  };
  connect(button(IDC_WRITE_NEW), &QPushButton::clicked, this, fileCommand(&CWriteListFiles::New));
  connect(button(IDC_WRITE_OPEN), &QPushButton::clicked, this, fileCommand(&CWriteListFiles::Open));
  connect(button(IDC_WRITE_SAVE), &QPushButton::clicked, this, fileCommand(&CWriteListFiles::Save));
  connect(button(IDC_WRITE_SAVE_AS), &QPushButton::clicked, this, fileCommand(&CWriteListFiles::SaveAs));
  connect(button(1), &QPushButton::clicked, this, &CWriteDiscDialog::reject);
  // Clicking a column heading sorts the list by that column and refills the control.
  connect(songs_->header(), &QHeaderView::sectionClicked, this, &CWriteDiscDialog::OnSort);
  connect(songs_, &CListCtrl::SelectionChanged, this, &CWriteDiscDialog::UpdateButtons);
  // After FitWidth, the dialog opens at least 600 wide and 500 high.
  FitWidth();
  resize(std::max(600, minimumWidth()), 500);
}

// For example, with bottom buttons 230, 100, 150 and 100 wide, bottom is
// 10+230+10+100+10+150+10+100+10 = 620. The drive term is at least 285+260+10 = 555.
void CWriteDiscDialog::FitWidth() {
  // Wide enough for every text at the default size: the list buttons, the drive names and the
  // bottom row.
  const int bottom = 10 + Control(IDC_WRITE_EXPORT_RTF)->width() + 10 + Control(IDC_WRITE_CD)->width() + 10 +
                     Control(IDC_WRITE_TEST_CD)->width() + 10 + Control(IDOK)->width() + 10;
  const int drives = drives_->x() + std::max(260, drives_->sizeHint().width()) + 10;
  const int needed = std::max({555, listButtonsEnd_ + 10, bottom, drives});
  setMinimumSize(needed, 480);
  // Only ever widens the dialog, never narrows it.
  if (width() < needed) resize(needed, height());
}

// Lists only writer drives whose record can be read, then selects the saved write drive or the
// first row.
void CWriteDiscDialog::OnInitDialog() {
  // The disc type is chosen once for the dialog, which the main frame keeps: opening it again
  // keeps the Karaoke or Audio choice.
  drives_->clear();
  CDeviceManager* m = GetDeviceManager();
  const std::string saved = GetSettings()->GetWriteDriveName();
  DriveRecord r;
  for (int i = 0; i < m->GetDriveCount(); ++i)
    if (m->GetDrive(i, &r) >= 0 && r.writer) drives_->addItem(r.displayName);
  const int at = drives_->findText(Q(saved));
  drives_->setCurrentIndex(at >= 0 ? at : 0);
  // Drive names may have changed, so the minimum width is worked out again.
  FitWidth();
  media_->setCurrentIndex(list_.MediaIndex());
  // The list file is loaded before the pre-gap box and the rows are read back from the list.
  list_.LoadListFile();
  preGap_->setChecked(list_.PreGap());
  Refill();
}

int CWriteDiscDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

// Rebuilds every row from the list's text, CWriteList::kColumns cells each, and then updates the
// caption, the time left and the buttons from the same list.
void CWriteDiscDialog::Refill() {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < list_.Count(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < CWriteList::kColumns; ++c) row.push_back(list_.Text(r, c));
    rows.push_back(std::move(row));
  }
  songs_->SetAllItems(std::move(rows));
  UpdateTitle();
  UpdateRemaining();
  UpdateButtons();
}

// The caption names the list the disc is written from.
void CWriteDiscDialog::UpdateTitle() { setWindowTitle(Q(std::string(kCaption) + list_.ListName())); }
void CWriteDiscDialog::UpdateRemaining() { remaining_->setText(Q(list_.RemainingText())); }

// Move, Delete, Write, Test and Export are enabled only when the list has rows and no write is
// running. New, Open, Save and Add Songs are not touched.
void CWriteDiscDialog::UpdateButtons() {
  const bool rows = list_.Count() > 0;
  for (int id : {IDC_WRITE_MOVE_UP, IDC_WRITE_MOVE_DOWN, IDC_WRITE_DELETE, IDC_WRITE_CD, IDC_WRITE_TEST_CD,
                 IDC_WRITE_EXPORT_RTF})
    if (QWidget* w = Control(id)) w->setEnabled(rows && !writer_.IsRunning());
}

std::vector<int> CWriteDiscDialog::Selected() const { return songs_->GetSelectedRows(); }

// Clears the selection, then selects from row to the end. Scrolling to the last row and then to
// row leaves row visible with as many following rows as fit. A negative row only clears the
// selection.
void CWriteDiscDialog::SelectFrom(int row) {
  for (int r : Selected()) songs_->SetRowSelected(r, false);
  if (row < 0) return;
  for (int r = row; r < list_.Count(); ++r) songs_->SetRowSelected(r, true);
  songs_->EnsureRowVisible(list_.Count() - 1);
  songs_->EnsureRowVisible(row);
}

// first keeps the first non-negative row that AddSong returns. With no paths, or none added,
// SelectFrom(-1) only clears the selection.
void CWriteDiscDialog::AddSongFiles(const std::vector<std::string>& paths) {
  int first = -1;
  for (const std::string& p : paths) {
    const int row = list_.AddSong(p, true);
    if (first < 0) first = row;
  }
  Refill();
  SelectFrom(first);
}

void CWriteDiscDialog::OnAddSongs() {
  QFileDialog d(this, "Select Song Files to Add", Q(GetSettings()->GetDefaultSongFolder()),
                "bin, kma, mp3, wav, wma & zip files (*.kma *.bin *.mp3 *.wav *.wma *.zip)");
  d.setFileMode(QFileDialog::ExistingFiles);
  FileDialogColumns::Attach(&d);
  if (d.exec() != QDialog::Accepted) return;
  const QStringList chosen = d.selectedFiles();
  if (chosen.isEmpty()) return;
  std::vector<std::string> paths;
  for (const QString& c : chosen) paths.push_back(c.toStdString());
  // For this run of the program: the saved song folders change only where the user edits them.
  GetSettings()->SetDefaultSongFolderPath(paths.front().substr(0, paths.front().rfind('/') + 1), false);
  AddSongFiles(paths);
}

void CWriteDiscDialog::OnMove(bool up) {
  // MoveSelected returns the row to select after the move, or a negative value when nothing moved.
  const int row = list_.MoveSelected(Selected(), up);
  if (row < 0) return;
  Refill();
  songs_->SetRowSelected(row, true);
  songs_->EnsureRowVisible(row);
}

// Nothing is refilled when the count is unchanged. next is the row to select after the deletion,
// negative for none.
void CWriteDiscDialog::OnDelete() {
  const std::vector<int> selected = Selected();
  if (selected.empty()) return;
  const int before = list_.Count();
  const int next = list_.DeleteSelected(selected);
  if (list_.Count() == before) return;
  Refill();
  if (next >= 0) songs_->SetRowSelected(next, true);
}

void CWriteDiscDialog::OnSort(int column) {
  list_.Sort(column);
  Refill();
}

// An empty list exports nothing. Otherwise the list's rows are written to the chosen .rtf path,
// and a failure is reported in a message box.
void CWriteDiscDialog::OnExportRtf() {
  if (list_.Count() == 0) return;
  QFileDialog d(this, "Export Song List", {}, "*.rtf");
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setDefaultSuffix("rtf");
  FileDialogColumns::Attach(&d);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return;
  const std::string path = d.selectedFiles().front().toStdString();
  if (!rtfsonglist::Write(path, list_.Rows()))
    AfxMessageBox("The song list could not be written:\n\n" + path, MB_OK | MB_ICONEXCLAMATION);
}

void CWriteDiscDialog::WriteDisc(bool test) {
  UpdateButtons();
  writer_.WriteDisc(test, discType_);
  // Refill shows the list and the button states as the write left them.
  Refill();
}

bool CWriteDiscDialog::RefuseWhileWriting() {
  if (!writer_.IsRunning()) return false;
  PlaySystemSound(0);
  return true;
}

// Both accept and reject end here, so the dialog always closes with a Rejected result. The
// written-list question is asked before it hides.
void CWriteDiscDialog::CloseDialog() {
  files_->OfferClearAfterWrite();
  QDialog::reject();
}

void CWriteDiscDialog::accept() {
  if (!RefuseWhileWriting()) CloseDialog();
}

void CWriteDiscDialog::reject() {
  if (!RefuseWhileWriting()) CloseDialog();
}

void CWriteDiscDialog::closeEvent(QCloseEvent* e) {
  if (RefuseWhileWriting()) {
    e->ignore();
    return;
  }
  // The dialog's own close (reject) asks the written-list question.
  QDialog::closeEvent(e);
}

// The song list fills the width less 10-pixel margins, and the height from 104 down to 43 above
// the bottom, at least 50 each. At 600 by 500 the list is 580 by 353. The bottom row sits at 467,
// with Close right-aligned, Test and Write to its left 10 pixels apart, and Export at the left
// edge.
void CWriteDiscDialog::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  const int w = width(), h = height();
  songs_->setGeometry(10, 104, std::max(50, w - 10 - 10), std::max(50, h - 43 - 104));
  // The drive list takes the rest of its row.
  drives_->resize(std::max(260, w - 10 - drives_->x()), drives_->height());
  const int y = h - 33;
  QWidget* close = Control(IDOK);
  QWidget* test = Control(IDC_WRITE_TEST_CD);
  QWidget* write = Control(IDC_WRITE_CD);
  close->move(w - 10 - close->width(), y);
  test->move(close->x() - 10 - test->width(), y);
  write->move(test->x() - 10 - write->width(), y);
  Control(IDC_WRITE_EXPORT_RTF)->move(10, y);
}
