/*
 * Builds and runs the Duplicate Disc dialog: read and write drive lists, speed boxes, the working
 * folder, and Start, Test and Close buttons, with the copying handed to the CDiscDuplicate member
 * and the dialog's own progress window. Build creates every control once in the constructor and
 * records each under its resource id in controls_, which Control and the tip table look up. Each
 * exec refills the drive lists from the device manager before showing. A drive or folder choice is
 * written to the settings at once. While the copier reports a copy running, Close, Escape and the
 * close box are refused with a system sound.
 */
#include "discops/ui/DuplicateDisc.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "drives/DeviceManager.h"
#include "library/ui/SystemSound.h"
#include "platform/fs/Fs.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"
#include "shell/ui/UtilWindow.h"
#include "shell/ui/FixedDialogSize.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct Tip {
  int id;
  const char* text;
};
// Tooltips keyed by control id. Id 1 is the Close button, which Build registers under 1, so every
// entry finds its control.
const Tip kTips[] = {
    {IDC_DUPLICATE_READ_DRIVE, " Select the source (Read) drive from the list "},
    {IDC_DUPLICATE_WRITE_DRIVE, " Select the target (Write) drive from the list "},
    {IDC_DUPLICATE_READ_SPEED, " Choose the reading speed for this drive "},
    {IDC_DUPLICATE_WRITE_SPEED, " Choose the writing speed for this drive "},
    {IDC_DUPLICATE_CHOOSE_FOLDER, " Click to select the temporary working folder on your hard drive "},
    {IDC_DUPLICATE_FOLDER, " Displays the temporary working folder on your hard drive "},
    {IDC_DUPLICATE_TEST, " Click this button to test the duplication before writing "},
    {IDC_DUPLICATE_START, " Click this button to make a duplicate disc "},
    {1, " Close this dialog and return to the Main Screen "},
};

}  // namespace

CDuplicateDisc::CDuplicateDisc(QWidget* parent)
    : QDialog(parent), progress_(this), copier_(progress_, [](int kind) { PlaySystemSound(kind); }) {
  setWindowTitle("Duplicate Disc");
  FixSizeWhenShown(this);
  Build();
}

CDuplicateDisc::~CDuplicateDisc() = default;

QWidget* CDuplicateDisc::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void CDuplicateDisc::Build() {
  // Reparents the widget, names it by its id and records it in controls_. It returns the plain
  // QWidget*, which each caller casts back to the type it just created.
  auto add = [this](int id, QWidget* w) {
    w->setParent(this);
    w->setObjectName(QString::number(id));
    controls_[id] = w;
    return w;
  };
  // A layout sizes every control to its text, so drive names and notes show whole.
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Read drive:", this), 0, 0);
  readers_ = static_cast<QComboBox*>(add(IDC_DUPLICATE_READ_DRIVE, new QComboBox));
  grid->addWidget(readers_, 0, 1);
  auto* speed = static_cast<QComboBox*>(add(IDC_DUPLICATE_READ_SPEED, new QComboBox));
  speed->addItem("Max");
  grid->addWidget(speed, 0, 2);
  grid->addWidget(new QLabel("Write drive:", this), 1, 0);
  writers_ = static_cast<QComboBox*>(add(IDC_DUPLICATE_WRITE_DRIVE, new QComboBox));
  grid->addWidget(writers_, 1, 1);
  speed = static_cast<QComboBox*>(add(IDC_DUPLICATE_WRITE_SPEED, new QComboBox));
  speed->addItem("Max");
  grid->addWidget(speed, 1, 2);
  // Each drive list is at least 260 pixels wide and grows to fit its longest drive name.
  for (QComboBox* c : {readers_, writers_}) {
    c->setMinimumWidth(260);
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  }
  auto* choose = static_cast<QPushButton*>(add(IDC_DUPLICATE_CHOOSE_FOLDER, new QPushButton("Select Temp Folder")));
  grid->addWidget(choose, 2, 0);
  folder_ = static_cast<QLabel*>(add(IDC_DUPLICATE_FOLDER, new QLabel));
  folder_->setFrameShape(QFrame::Panel);
  folder_->setFrameShadow(QFrame::Sunken);
  // The folder is shortened to the box, so its length never widens the dialog.
  folder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // A resize of the folder label comes back through eventFilter, which refits the shortened path
  // to the new width.
  folder_->installEventFilter(this);
  grid->addWidget(folder_, 2, 1, 1, 2);
  auto* note = static_cast<QLabel*>(add(IDC_DUPLICATE_NOTE, new QLabel("Note:")));
  note->setStyleSheet("color: rgb(255, 0, 0);");
  grid->addWidget(note, 3, 0, Qt::AlignRight);
  grid->addWidget(new QLabel("With one drive the disc is read into an image file in the working folder first.", this),
                  3, 1, 1, 2);
  auto* start = static_cast<QPushButton*>(add(IDC_DUPLICATE_START, new QPushButton("Start Duplicating")));
  auto* test = static_cast<QPushButton*>(add(IDC_DUPLICATE_TEST, new QPushButton("Test Your CD Before Writing")));
  // Registered under id 1, the id the Close tooltip in kTips uses.
  auto* close = static_cast<QPushButton*>(add(1, new QPushButton("Close")));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(start);
  buttons->addWidget(test);
  buttons->addStretch();
  buttons->addWidget(close);
  grid->addLayout(buttons, 4, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  // With auto-default off, pressing Enter does not click whichever button has the focus.
  for (QPushButton* b : {choose, start, test, close}) b->setAutoDefault(false);
  copier_.SetAnchor(CDiscDuplicate::kStartButton, start);
  copier_.SetAnchor(CDiscDuplicate::kTestButton, test);
  const bool tips = GetSettings()->GetShowToolTips() != 0;
  for (const Tip& t : kTips)
    if (QWidget* w = Control(t.id)) w->setToolTip(tips ? Q(std::string(t.text).substr(0, 80)) : QString());

  // activated fires only on a user's choice, not on setCurrentIndex, so the selection made in
  // OnInitDialog writes nothing to the settings.
  connect(readers_, &QComboBox::activated, this, [this](int) {
    const std::string name = readers_->currentText().toStdString();
    GetSettings()->SetReadDriveName(name);
    GetDeviceManager()->SelectReadDrive(name);
  });
  connect(writers_, &QComboBox::activated, this, [this](int) {
    const std::string name = writers_->currentText().toStdString();
    GetSettings()->SetWriteDriveName(name);
    GetDeviceManager()->SelectWriteDrive(name);
  });
  connect(choose, &QPushButton::clicked, this, [this] {
    std::string path;
    // The chooser opens at the current working folder. A false return (nothing chosen) leaves the
    // settings and the label unchanged.
    if (!GetUtil()->ChooseFolder(path, copier_.WorkFolder(), "Select a working directory for CD disc images.", false,
                                 nullptr, this))
      return;
    // Stored with a trailing slash. ShowFolder then reads the folder back from the copier.
    GetSettings()->SetDupeDiscFolder(platform::fs::WithTrailingSlash(path));
    ShowFolder();
  });
  connect(start, &QPushButton::clicked, this, [this] { Duplicate(false); });
  connect(test, &QPushButton::clicked, this, [this] { Duplicate(true); });
  connect(close, &QPushButton::clicked, this, &CDuplicateDisc::reject);
}

// Rebuilds both lists from the device manager. Drives whose record cannot be read are skipped, and
// only writers go into the write list. Each list selects its saved drive name, or the first row
// when that name is not found.
void CDuplicateDisc::OnInitDialog() {
  CDeviceManager* m = GetDeviceManager();
  readers_->clear();
  writers_->clear();
  DriveRecord r;
  for (int i = 0; i < m->GetDriveCount(); ++i) {
    if (m->GetDrive(i, &r) < 0) continue;
    readers_->addItem(r.displayName);
    if (r.writer) writers_->addItem(r.displayName);
  }
  const int ra = readers_->findText(Q(GetSettings()->GetReadDriveName()));
  readers_->setCurrentIndex(ra >= 0 ? ra : 0);
  const int wa = writers_->findText(Q(GetSettings()->GetWriteDriveName()));
  writers_->setCurrentIndex(wa >= 0 ? wa : 0);
  ShowFolder();
}

// Refills the lists before every showing, so drives that changed since the last showing are
// listed.
int CDuplicateDisc::exec() {
  OnInitDialog();
  return QDialog::exec();
}

// The label shows the path shortened to its width, and the tooltip shows it in full.
void CDuplicateDisc::ShowFolder() {
  const std::string folder = copier_.WorkFolder();
  FitPathToWindow(folder_, folder);
  folder_->setToolTip(QString::fromStdString(folder));
}

// Still passes every event on to the base filter, so nothing is swallowed here.
bool CDuplicateDisc::eventFilter(QObject* watched, QEvent* e) {
  if (watched == folder_ && e->type() == QEvent::Resize) ShowFolder();
  return QDialog::eventFilter(watched, e);
}

// Start and Test stay disabled for the length of the copier_.Duplicate call, so neither can start
// a second copy from these buttons meanwhile.
void CDuplicateDisc::Duplicate(bool test) {
  for (int id : {IDC_DUPLICATE_START, IDC_DUPLICATE_TEST}) Control(id)->setEnabled(false);
  copier_.Duplicate(test);
  for (int id : {IDC_DUPLICATE_START, IDC_DUPLICATE_TEST}) Control(id)->setEnabled(true);
}

// Returns true, and plays system sound 0, only while the copier reports a copy running. Callers
// then skip closing.
bool CDuplicateDisc::RefuseWhileCopying() {
  if (!copier_.IsRunning()) return false;
  PlaySystemSound(0);
  return true;
}

void CDuplicateDisc::accept() {
  if (!RefuseWhileCopying()) QDialog::accept();
}

void CDuplicateDisc::reject() {
  if (!RefuseWhileCopying()) QDialog::reject();
}

// Ignoring the event keeps the window open while a copy runs.
void CDuplicateDisc::closeEvent(QCloseEvent* e) {
  if (RefuseWhileCopying()) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}
