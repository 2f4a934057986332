/*
 * A Qt dialog for duplicating a disc. It lists the drives, saves the chosen read and write drives
 * and the working folder in the settings, and hands Start and Test to copier_, which does the
 * copy. Build makes every control once and records those it adds under a numeric id in controls_;
 * the tooltips, Control and Duplicate look them up there. exec refills the drive lists and the
 * folder each time before the dialog shows. While copier_ is running, every way of closing the
 * dialog is refused with a system sound.
 */
#include "discops/DuplicateDisc.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "drives/DeviceManager.h"
#include "library/TabPlaylist.h"
#include "platform/fs/Fs.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"
#include "shell/UtilWindow.h"

namespace {

// The dialog constructed last; the destructor clears it only if it still points at that dialog.
CDuplicateDisc* g_current = nullptr;

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct Tip {
  int id;
  const char* text;
};
// Tooltip texts keyed by control id.
const Tip kTips[] = {
    {1076, " Select the source (Read) drive from the list "},
    {1077, " Select the target (Write) drive from the list "},
    {1074, " Choose the reading speed for this drive "},
    {1075, " Choose the writing speed for this drive "},
    {1000, " Click to select the temporary working folder on your hard drive "},
    {1051, " Displays the temporary working folder on your hard drive "},
    {1002, " Click this button to test the duplication before writing "},
    {1001, " Click this button to make a duplicate disc "},
    {1, " Close this dialog and return to the Main Screen "},
};

}  // namespace

CDuplicateDisc* CDuplicateDisc::Current() { return g_current; }

CDuplicateDisc::CDuplicateDisc(QWidget* parent)
    : QDialog(parent), progress_(this), copier_(progress_, [](int kind) { PlaySystemSound(kind); }) {
  g_current = this;
  setWindowTitle("Duplicate Disc");
  Build();
}

CDuplicateDisc::~CDuplicateDisc() {
  if (g_current == this) g_current = nullptr;
}

QWidget* CDuplicateDisc::Control(int id) const {
  auto it = controls_.find(id);
  // Null for an id that Build never registered.
  return it == controls_.end() ? nullptr : it->second;
}

void CDuplicateDisc::Build() {
  auto add = [this](int id, QWidget* w, int x, int y, int width, int height) {
    // Parenting to the dialog gives it ownership of the widget; the object name is the id in
    // decimal.
    w->setParent(this);
    w->setObjectName(QString::number(id));
    w->setGeometry(x, y, width, height);
    controls_[id] = w;
    return w;
  };
  auto* label = new QLabel("Read drive:", this);
  label->setGeometry(10, 10, 90, 22);
  // The cast holds because add returns the very widget it was given.
  readers_ = static_cast<QComboBox*>(add(1076, new QComboBox, 100, 10, 260, 22));
  auto* speed = static_cast<QComboBox*>(add(1074, new QComboBox, 370, 10, 70, 22));
  speed->addItem("Max");
  label = new QLabel("Write drive:", this);
  label->setGeometry(10, 40, 90, 22);
  writers_ = static_cast<QComboBox*>(add(1077, new QComboBox, 100, 40, 260, 22));
  speed = static_cast<QComboBox*>(add(1075, new QComboBox, 370, 40, 70, 22));
  speed->addItem("Max");
  auto* choose = static_cast<QPushButton*>(add(1000, new QPushButton("Select Temp Folder"), 10, 72, 140, 24));
  folder_ = static_cast<QLabel*>(add(1051, new QLabel, 160, 72, 280, 24));
  folder_->setFrameShape(QFrame::Panel);
  folder_->setFrameShadow(QFrame::Sunken);
  auto* note = static_cast<QLabel*>(add(1451, new QLabel("Note:"), 10, 104, 40, 20));
  note->setStyleSheet("color: rgb(255, 0, 0);");
  label = new QLabel("With one drive the disc is read into an image file in the working folder first.", this);
  label->setGeometry(50, 104, 400, 20);
  auto* start = static_cast<QPushButton*>(add(1001, new QPushButton("Start Duplicating"), 10, 134, 140, 26));
  auto* test = static_cast<QPushButton*>(add(1002, new QPushButton("Test Your CD Before Writing"), 160, 134, 190, 26));
  auto* close = static_cast<QPushButton*>(add(1, new QPushButton("Close"), 360, 134, 80, 26));
  // With autoDefault off, Enter presses none of these buttons.
  for (QPushButton* b : {choose, start, test, close}) b->setAutoDefault(false);
  // The buttons copier_ points its balloons at.
  copier_.SetAnchor(CDiscDuplicate::kStartButton, start);
  copier_.SetAnchor(CDiscDuplicate::kTestButton, test);
  const bool tips = GetSettings()->GetShowToolTips() != 0;
  for (const Tip& t : kTips)
    if (QWidget* w = Control(t.id)) w->setToolTip(tips ? Q(std::string(t.text).substr(0, 80)) : QString());

  // activated fires only on the user's choice, so the selection made in OnInitDialog writes no
  // settings.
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
    // A cancelled folder choice changes nothing; a chosen folder is stored with a trailing slash.
    if (!GetUtil()->ChooseFolder(path, copier_.WorkFolder(), "Select a working directory for CD disc images.", false,
                                 nullptr, this))
      return;
    GetSettings()->SetDupeDiscFolder(platform::fs::WithTrailingSlash(path));
    ShowFolder();
  });
  connect(start, &QPushButton::clicked, this, [this] { Duplicate(false); });
  connect(test, &QPushButton::clicked, this, [this] { Duplicate(true); });
  connect(close, &QPushButton::clicked, this, &CDuplicateDisc::reject);
  resize(450, 170);
}

void CDuplicateDisc::OnInitDialog() {
  CDeviceManager* m = GetDeviceManager();
  readers_->clear();
  writers_->clear();
  DriveRecord r;
  // Every drive the manager returns is offered for reading and only drives flagged as writers for
  // writing; a drive whose GetDrive fails is skipped.
  for (int i = 0; i < m->GetDriveCount(); ++i) {
    if (m->GetDrive(i, &r) < 0) continue;
    readers_->addItem(r.displayName);
    if (r.writer) writers_->addItem(r.displayName);
  }
  const int ra = readers_->findText(Q(GetSettings()->GetReadDriveName()));
  // A saved name that is not in the list selects the first entry.
  readers_->setCurrentIndex(ra >= 0 ? ra : 0);
  const int wa = writers_->findText(Q(GetSettings()->GetWriteDriveName()));
  writers_->setCurrentIndex(wa >= 0 ? wa : 0);
  ShowFolder();
}

int CDuplicateDisc::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void CDuplicateDisc::ShowFolder() {
  const std::string folder = copier_.WorkFolder();
  FitPathToWindow(folder_, folder);
}

void CDuplicateDisc::Duplicate(bool test) {
  // Start and Test stay disabled for the length of copier_.Duplicate and are enabled again when it
  // returns.
  for (int id : {1001, 1002}) Control(id)->setEnabled(false);
  copier_.Duplicate(test);
  for (int id : {1001, 1002}) Control(id)->setEnabled(true);
}

bool CDuplicateDisc::RefuseWhileCopying() {
  // Returns true, after a system sound, only while a copy runs.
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

void CDuplicateDisc::closeEvent(QCloseEvent* e) {
  if (RefuseWhileCopying()) {
    // Ignoring the event keeps the dialog open.
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}
