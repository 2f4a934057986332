/*
 * A modal dialog for editing the song-folder list, with one row per folder: a Subs check box, the
 * path, a category chosen from a combo, and a Default radio. The constructor builds the widgets.
 * OnInitDialog then fills the rows from settings and restores the saved column width, placement
 * and maximized state. Add, Change and Remove go through AddOrChangeFolder and the songfolders
 * rules, while checks_ records each path's check so that OnSubsChanged can tell which box moved.
 * accept checks the rows and writes them and the default index to settings, and done saves the
 * layout once, however the dialog closes.
 */
#include "library/ui/DlgSongFolders.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>
#include <cstring>

#include "library/SongFoldersRules.h"
#include "platform/registry/Registry.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"
#include "shell/Util.h"
#include "shell/controls/ListCtrl_Column_Picker.h"
#include "shell/controls/MyListCtrl.h"

namespace {
constexpr const char* kSection = "Default";
}

CDlgSongFolders::CDlgSongFolders(CListCtrl* mySongs, QWidget* parent) : QDialog(parent), mySongs_(mySongs) {
  setObjectName("SongFoldersDlg");
  setWindowTitle("Song Folders");
  setMinimumSize(600, 350);
  resize(640, 380);
  list_ = new CMyListCtrl(this, IDC_SONG_FOLDERS_LIST);
  list_->setObjectName(QString::number(IDC_SONG_FOLDERS_LIST));
  list_->setGeometry(10, 66, 620, 250);
  text_ = new QLabel(
      "Add, Change or Remove folders in the list.  Drag and Drop to change the order.\n\nClick on the Category for "
      "a folder to change it.  Select the Default Folder for Importing new songs.",
      this);
  text_->setObjectName(QString::number(IDC_SONG_FOLDERS_TEXT));
  text_->setWordWrap(true);
  text_->setGeometry(10, 10, 620, 48);
  auto button = [this](const char* label, int id) {
    auto* b = new QPushButton(label, this);
    b->setObjectName(QString::number(id));
    b->resize(80, 24);
    return b;
  };
  add_ = button("Add", IDC_SONG_FOLDERS_ADD);
  change_ = button("Change", IDC_SONG_FOLDERS_CHANGE);
  remove_ = button("Remove", IDC_SONG_FOLDERS_REMOVE);
  ok_ = button("Save/Close", 1);
  cancel_ = button("Cancel", 2);
  // Only x matters here, since LayoutControls keeps each button's x and sets its y. Add's x of 10
  // becomes the margin. The 6-pixel gap between Add's right edge (90) and Change's left edge (96)
  // also spaces OK from Cancel.
  add_->move(10, 0);
  change_->move(96, 0);
  remove_->move(182, 0);
  ok_->setDefault(true);
  change_->setEnabled(false);
  remove_->setEnabled(false);
  connect(add_, &QPushButton::clicked, this, &CDlgSongFolders::OnAdd);
  connect(change_, &QPushButton::clicked, this, &CDlgSongFolders::OnChange);
  connect(remove_, &QPushButton::clicked, this, &CDlgSongFolders::OnRemove);
  connect(ok_, &QPushButton::clicked, this, &CDlgSongFolders::accept);
  connect(cancel_, &QPushButton::clicked, this, &CDlgSongFolders::reject);
  connect(list_, &CListCtrl::SelectionChanged, this, &CDlgSongFolders::OnItemChanged);
  // Of the list's commands, only a check-box change is acted on.
  connect(list_, &CListCtrl::Command, this, [this](int, int code) {
    if (code == CMyListCtrl::kCheckChanged) OnSubsChanged();
  });
  OnInitDialog();
}

CDlgSongFolders::~CDlgSongFolders() = default;

// Maps the Qt result to IDOK or IDCANCEL for callers that test those.
int CDlgSongFolders::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

void CDlgSongFolders::OnInitDialog() {
  if (mySongs_) list_->setFont(mySongs_->font());
  list_->InsertColumn(kSubsColumn, "Subs", 0, 40);
  // The Path width comes from the profile, 442 if none is stored, and SaveLayout writes it back.
  // LayoutControls later resizes it to fill the list.
  list_->InsertColumn(kPathColumn, "Path", 0, platform::reg::GetProfileInt(kSection, "SongFoldersColPath", 442));
  list_->InsertColumn(kCategoryColumn, "Category", 0, 90);
  list_->InsertColumn(kDefaultColumn, "Default", 0, 60);
  list_->SetCheckBoxes(true);
  CSettingsStore* settings = GetSettings();
  const std::vector<SongFoldersStruct> folders = settings->GetSongFolders();
  for (size_t i = 0; i < folders.size(); ++i) {
    const int row = list_->InsertItem(static_cast<int>(i), "");
    list_->SetItemText(row, kPathColumn, folders[i].path);
    list_->SetItemText(row, kCategoryColumn, folders[i].category);
    // The first column has no text: Subs shows only as the row's check box.
    list_->SetCheck(row, folders[i].subfolders);
  }
  list_->SetComboColumn(kCategoryColumn, ";Karaoke;Audio;Karaoke/Audio");
  const QFontMetrics fm(list_->font());
  // Each narrow column is its heading's width plus 24 pixels.
  for (int c : {kSubsColumn, kCategoryColumn, kDefaultColumn})
    list_->SetColumnWidth(c, fm.horizontalAdvance(QString::fromStdString(list_->GetColumnHeading(c))) + 24);
  // The category column shows its longest choice whole, not only its heading.
  list_->SetColumnWidth(kCategoryColumn, std::max(list_->GetColumnWidth(kCategoryColumn),
                                                  fm.horizontalAdvance("Karaoke/Audio") + 24));
  // The stored default index is applied only when there are rows to hold the radio.
  if (!folders.empty()) list_->SetRadioColumn(kDefaultColumn, settings->GetDefaultSongFolderIndex());
  // The starting baseline that OnSubsChanged compares against.
  RememberChecks();

  if (auto placement = platform::reg::GetProfileBinary(kSection, "SongFoldersPlacement");
      placement && placement->size() == 16) {
    int r[4];
    std::memcpy(r, placement->data(), sizeof r);
    const QRect wanted(r[0], r[1], r[2] - r[0], r[3] - r[1]);
    const QScreen* screen = QGuiApplication::screenAt(wanted.center());
    if (screen && wanted.width() > 0 && wanted.height() > 0) setGeometry(wanted);
  }
  // Maximizing after setGeometry makes a later restore return to the saved rectangle.
  if (platform::reg::GetProfileInt(kSection, "SongFoldersMaximized", 0) != 0) setWindowState(Qt::WindowMaximized);
  LayoutControls();
}

// Rows come in list order. The default index stored by accept is a position in this order.
std::vector<SongFoldersStruct> CDlgSongFolders::Rows() const {
  std::vector<SongFoldersStruct> rows;
  for (int r = 0; r < list_->GetItemCount(); ++r)
    rows.push_back({list_->GetItemText(r, kPathColumn), list_->GetItemText(r, kCategoryColumn), list_->GetCheck(r)});
  return rows;
}

// The Default radio is read back from item data: the first row with nonzero data, or -1 when none
// has any.
int CDlgSongFolders::DefaultRow() const {
  for (int r = 0; r < list_->GetItemCount(); ++r)
    if (list_->GetItemData(r) != 0) return r;
  return -1;
}

void CDlgSongFolders::RememberChecks() {
  checks_.clear();
  // Keyed by path, since CheckPath keeps a path from being listed twice.
  for (int r = 0; r < list_->GetItemCount(); ++r) checks_[list_->GetItemText(r, kPathColumn)] = list_->GetCheck(r);
}

void CDlgSongFolders::Balloon(const char* title, const char* text) {
  BalloonRequest b;
  b.title = title;
  b.text = text;
  b.anchor = list_;
  b.anchorCode = 3;
  b.iconId = IDI_EXCLAMATION;
  b.options = 0x0800 | 0x0008;
  b.timeoutMs = 5000;
  GetUiServices().ShowBalloon(b);
}

void CDlgSongFolders::OnAdd() {
  // Ends any open category edit before rows are read or changed.
  list_->EndComboEdit();
  // A row index equal to the item count means a new row.
  AddOrChangeFolder(list_->GetItemCount());
}

void CDlgSongFolders::OnChange() {
  list_->EndComboEdit();
  // Change acts on the selection mark; with no mark it does nothing.
  if (list_->GetSelectionMark() >= 0) AddOrChangeFolder(list_->GetSelectionMark());
}

void CDlgSongFolders::OnRemove() {
  list_->EndComboEdit();
  const int row = list_->GetSelectionMark();
  if (row < 0 || row >= list_->GetItemCount()) return;
  // The default row is read before deletion because rows below the removed one shift up.
  // DefaultAfterRemoving maps the old index to the new one.
  const int defaultRow = DefaultRow();
  list_->DeleteItem(row);
  // With no rows left, or no default before, no radio is set.
  if (list_->GetItemCount() > 0 && defaultRow >= 0)
    list_->SetRadioColumn(kDefaultColumn, songfolders::DefaultAfterRemoving(defaultRow, row));
  RememberChecks();
  OnItemChanged();
}

void CDlgSongFolders::AddOrChangeFolder(int row) {
  CSettingsStore* settings = GetSettings();
  const std::vector<SongFoldersStruct> rows = Rows();
  // The chooser opens at a folder worked out from the rows, the row being edited, and the default
  // and music folders.
  const std::string start =
      songfolders::StartFolder(rows, row, settings->GetDefaultSongFolder(), settings->GetMusicFolder());
  std::string chosen;
  if (!GetUtil()->ChooseFolder(chosen, start, "", false, nullptr, this)) {
    // On cancel, an existing row is selected again. A new row, one past the end, is never created.
    if (row < list_->GetItemCount()) list_->SetRowSelected(row, true);
    return;
  }
  // A duplicate or unusable folder shows a balloon and leaves the list unchanged.
  switch (songfolders::CheckPath(rows, row, chosen)) {
    case songfolders::PathCheck::kInList:
      Balloon("Path Already In List", "The folder you chose is already a part of the list.\nPlease choose another.");
      return;
    case songfolders::PathCheck::kNotWritable:
      Balloon("File System Error",
              "There is a problem with the folder you selected.\nPlease chose another folder.");
      return;
    case songfolders::PathCheck::kOk:
      break;
  }
  // A new row gets the combined category, Subs off, and item data 0, which means not the default.
  if (row >= list_->GetItemCount()) {
    row = list_->InsertItem(list_->GetItemCount(), "");
    list_->SetItemText(row, kCategoryColumn, "Karaoke/Audio");
    list_->SetCheck(row, false);
    list_->SetItemData(row, 0);
    // The first folder of an empty list is the default: the stored index must name a folder.
    if (list_->GetItemCount() == 1) list_->SetRadioColumn(kDefaultColumn, 0);
  }
  list_->SetItemText(row, kPathColumn, chosen);
  // The selection moves to the added or changed row alone, so Change and Remove act on it next.
  for (int r : list_->GetSelectedRows()) list_->SetRowSelected(r, false);
  list_->SetRowSelected(row, true);
  RememberChecks();
  OnItemChanged();
}

void CDlgSongFolders::OnItemChanged() {
  const bool any = !list_->GetSelectedRows().empty();
  change_->setEnabled(any);
  remove_->setEnabled(any);
}

void CDlgSongFolders::OnSubsChanged() {
  // The row whose box the user changed, whatever row holds the selection mark.
  int changed = -1;
  // Finds the first row whose check differs from checks_, or whose path checks_ does not hold.
  for (int r = 0; r < list_->GetItemCount() && changed < 0; ++r) {
    auto it = checks_.find(list_->GetItemText(r, kPathColumn));
    if (it == checks_.end() || it->second != list_->GetCheck(r)) changed = r;
  }
  // Only turning a box on is tested. If a folder below it is already listed, the box is undone and
  // that subfolder is highlighted instead.
  if (changed >= 0 && list_->GetCheck(changed)) {
    const int sub = songfolders::ListedSubfolder(Rows(), changed);
    if (sub >= 0) {
      list_->SetCheck(changed, false);
      list_->SetRowSelected(changed, false);
      list_->SetRowSelected(sub, true);
      list_->viewport()->update();
      Balloon("Subfolder In List",
              "The folder you chose has\na subfolder in the list.\n\nRemove the highlighted subfolder\nbefore "
              "checking \"Subs\".");
    }
  }
  // Runs in every case, including the undo, so the next change is compared with what the list now
  // shows.
  RememberChecks();
  OnItemChanged();
}

void CDlgSongFolders::accept() {
  list_->EndComboEdit();
  const std::vector<SongFoldersStruct> rows = Rows();
  // Closing is refused until the rows hold at least one Karaoke and one Audio folder.
  if (!songfolders::HasKaraokeAndAudio(rows)) {
    GetUiServices().MessageBox("You must choose at least one folder\nfor Karaoke and one folder for Audio.",
                               "Melodane", MB_OK, this);
    return;
  }
  CSettingsStore* settings = GetSettings();
  settings->SetSongFolders(rows, true);
  const int defaultRow = DefaultRow();
  // With no row marked, index 0 is stored.
  settings->SetDefaultSongFolderIndex(defaultRow >= 0 ? defaultRow : 0);
  // Asked only when the dialog was opened over My Songs. "No" closes as Rejected after the
  // settings are already saved, so OK means the user wants a rescan.
  if (mySongs_) {
    const int answer = GetUiServices().MessageBox("Do you want to automatically rescan\nyour song folders at this time?",
                                                  "Melodane", MB_YESNO | MB_ICONQUESTION, this);
    if (answer != IDYES) {
      done(QDialog::Rejected);
      return;
    }
  }
  QDialog::accept();
}

void CDlgSongFolders::done(int result) {
  // The flag makes SaveLayout run once, even if done is reached more than once.
  if (!layoutSaved_) {
    layoutSaved_ = true;
    SaveLayout();
  }
  QDialog::done(result);
}

void CDlgSongFolders::SaveLayout() {
  // A settings write that fails is told once by the settings-file notice.
  (void)platform::reg::WriteProfileInt(kSection, "SongFoldersColPath", list_->GetColumnWidth(kPathColumn));
  // When maximized, the normal geometry is saved so the next opening restores the rectangle from
  // before maximizing.
  const QRect r = isMaximized() && normalGeometry().isValid() ? normalGeometry() : geometry();
  // Stored as right and bottom edges: 640×380 at (100, 50) becomes {100, 50, 740, 430}.
  const int rect[4] = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  std::vector<uint8_t> bytes(sizeof rect);
  std::memcpy(bytes.data(), rect, sizeof rect);
  (void)platform::reg::WriteProfileBinary(kSection, "SongFoldersPlacement", bytes);
  (void)platform::reg::WriteProfileInt(kSection, "SongFoldersMaximized", isMaximized() ? 1 : 0);
}

void CDlgSongFolders::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  OnSizeLayout();
}

void CDlgSongFolders::OnSizeLayout() { LayoutControls(); }

void CDlgSongFolders::LayoutControls() {
  if (!list_) return;
  // The margin is Add's x. In a 640×380 dialog the buttons sit at y = 380 − 10 − 24 = 346.
  const int m = add_->x();
  const int bh = add_->height();
  const int buttonTop = height() - m - bh;
  add_->move(add_->x(), buttonTop);
  change_->move(change_->x(), buttonTop);
  remove_->move(remove_->x(), buttonTop);
  cancel_->move(width() - m - cancel_->width(), buttonTop);
  const int gap = change_->x() - (add_->x() + add_->width());
  // Cancel sits at 640 − 10 − 80 = 550, and OK at 550 − 6 − 80 = 464.
  ok_->move(cancel_->x() - gap - ok_->width(), buttonTop);
  text_->setGeometry(text_->x(), text_->y(), width() - 2 * m, text_->height());
  // The list fills down to the buttons, at least 40 pixels high. For example, 346 − 20 − 66 gives
  // 260.
  list_->setGeometry(list_->x(), list_->y(), width() - 2 * m, std::max(40, buttonTop - 2 * m - list_->y()));
  int others = 0;
  for (int c : {kSubsColumn, kCategoryColumn, kDefaultColumn}) others += list_->GetColumnWidth(c);
  // Path takes the viewport width left after the other three columns and 4 more pixels, never less
  // than 60.
  list_->SetColumnWidth(kPathColumn, std::max(60, list_->viewport()->width() - others - 4));
}
