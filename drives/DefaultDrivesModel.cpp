/*
 * Holds the drive-selection dialog's state apart from its widgets: Init builds one row per drive
 * reported by the device manager, with its status taken from the settings store, and fills the
 * reading and writing lists with the good drives. Tick blinks the untested rows' test buttons.
 * Test and Override pass a row to MarkGood or MarkBad, which update the row, the stored drive
 * state and both lists together. Save and Cancel check the rows and lists before the dialog may
 * close. Messages wait in a queue that the dialog drains with TakeNotices, and TakeFocusList is
 * read and cleared the same way. Init must run before any other call.
 */
#include "drives/DefaultDrivesModel.h"

#include <algorithm>

#include "drives/DeviceManager.h"
#include "platform/registry/Registry.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"

namespace {

constexpr const char* kUntestedTitle = "Untested Drives";
constexpr const char* kUntestedText = "Please test all drives before leaving this dialog.\n";
constexpr const char* kSaveErrorTitle = "Save Error";
constexpr const char* kSaveErrorText = "Please select both Read and Write Drives before saving.\n";
constexpr const char* kNoDriveTitle = "No Drive Available";
constexpr const char* kNoDriveText =
    "There is no CD/DVD drive present in your system.\nAll features that rely on a CD/DVD drive (Play from\nCD, "
    "Import Tracks, Write Disc, Duplicate Disc) will\nbe disabled.\n\nClick \"Cancel\" to continue.";
constexpr const char* kTestTitle = "Drive Test";
// Save writes these retry counts to the profile and to the settings store.
constexpr int kPlayRetries = 0;
constexpr int kImportRetries = 2;

// The default tester checks the drive's subcode through its index.
SubcodeTestResult ReadTheDisc(const DriveRecord& r) { return TestDriveSubcode(r.index); }

}  // namespace

// Gives an empty string while selection is -1, which Remove leaves when the selected entry goes,
// or when it is out of range.
std::string DefaultDrivesModel::Combo::Selected() const {
  return selection >= 0 && selection < static_cast<int>(entries.size()) ? entries[static_cast<size_t>(selection)]
                                                                         : std::string();
}

DefaultDrivesModel::DefaultDrivesModel(CDeviceManager* manager, CSettingsStore* settings, Tester tester)
    : manager_(manager), settings_(settings), tester_(tester ? std::move(tester) : Tester(ReadTheDisc)) {}

void DefaultDrivesModel::Init() {
  manager_->Init(nullptr);
  settings_->SetDrivesNeedTesting(0);
  rows_.clear();
  read_ = write_ = Combo{};
  // Every drive gets a row (the dialog scrolls), so each one can be tested.
  DriveRecord r;
  // GetDrive returns -1 past the last opened drive, which ends the loop.
  for (int i = 0; manager_->GetDrive(i, &r) >= 0; ++i) {
    if (!r.displayName[0]) continue;
    Row row;
    row.name = r.displayName;
    int state = -1;
    // A negative stored state means untested, 0 means bad and a positive state means good.
    const bool known = settings_->GetKnownDriveState(row.name, state);
    // A drive registered but never tested stays untested: it is not offered until it is.
    if (!known || state < 0) {
      row.status = kUntested;
      // Storing -1 makes the drive known from now on while it stays untested.
      if (!known) settings_->SetKnownDriveState(row.name, -1);
      row.testText = kTestNow;
      row.testFace = kYellow;
      row.overrideText = kBad;
    } else if (state == 0) {
      row.status = kBad;
      row.testText = kRetest;
      row.testFace = kYellow;
      row.overrideText = kGood;
    } else {
      row.status = kGood;
      row.testText = kRetest;
      row.testFace = kGreen;
      row.overrideText = kBad;
      // Only good drives enter the two lists.
      read_.entries.push_back(row.name);
      write_.entries.push_back(row.name);
    }
    row.testEnabled = true;
    // An untested row's override button stays off until Test turns it on.
    row.overrideEnabled = row.status != kUntested;
    rows_.push_back(row);
  }
  // An empty list gets a lone NONE entry, so selection 0 always points at something.
  for (Combo* c : {&read_, &write_})
    if (c->entries.empty()) c->entries.push_back(kNone);
  // A saved name that is not listed selects index 0: with entries {A, B}, "B" selects 1, while ""
  // or "C" selects 0.
  auto choose = [](Combo& c, const std::string& saved) {
    auto it = std::find(c.entries.begin(), c.entries.end(), saved);
    c.selection = it == c.entries.end() ? 0 : static_cast<int>(it - c.entries.begin());
  };
  choose(read_, settings_->GetReadDriveName());
  choose(write_, settings_->GetWriteDriveName());
  // Cancel is off when drives exist but no reading or writing drive has been saved yet, so the
  // user must save a choice.
  cancelEnabled_ =
      !(manager_->GetDriveCount() > 0 && (settings_->GetReadDriveName().empty() || settings_->GetWriteDriveName().empty()));
  saveEnabled_ = true;
  firstTick_ = true;
}

std::vector<int> DefaultDrivesModel::Tick() {
  std::vector<int> changed;
  for (size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    // "Test Now" and an empty text alternate on each tick. Rows showing "Retest" never change.
    // Because lastShown starts as "...", the first tick reports every row.
    if (row.testText == kTestNow)
      row.testText.clear();
    else if (row.testText.empty())
      row.testText = kTestNow;
    if (row.testText != row.lastShown) {
      row.lastShown = row.testText;
      changed.push_back(static_cast<int>(i));
    }
  }
  // The no-drive notice is raised on the first tick, not in Init, and it turns Save off.
  if (firstTick_) {
    firstTick_ = false;
    if (manager_->GetDriveCount() < 1) {
      saveEnabled_ = false;
      notices_.push_back({kNoDriveTitle, kNoDriveText, Anchor::List, -1});
    }
  }
  return changed;
}

void DefaultDrivesModel::Test(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  // The override button turns on before any of the early returns below.
  rows_[static_cast<size_t>(row)].overrideEnabled = true;
  // Rescans so that the drive is looked up by name, since its index may have changed.
  manager_->Init(nullptr);
  DriveRecord r;
  // A drive that went away keeps its row as it was.
  if (manager_->FindDriveByName(rows_[static_cast<size_t>(row)].name.c_str(), &r) < 0) return;
  const SubcodeTestResult result = tester_(r);
  // Without a disc, or with a blank one, the test learns nothing of the drive: the row stays as
  // it was, and the user is told what the test needs.
  if (result == SubcodeTestResult::NoDisc || result == SubcodeTestResult::BlankDisc) {
    notices_.push_back({kTestTitle,
                        std::string(result == SubcodeTestResult::NoDisc ? "There is no disc in this drive."
                                                                        : "The disc in this drive is blank.") +
                            "\nThe test needs a disc with CD+G tracks: put a CD+G karaoke disc in it and test "
                            "it again.",
                        Anchor::TestButton, row});
    return;
  }
  rows_[static_cast<size_t>(row)].testText = kRetest;
  if (result == SubcodeTestResult::Good) {
    MarkGood(row);
    return;
  }
  MarkBad(row);
  const char* why = result == SubcodeTestResult::NoSubcode
                        ? "This drive did not read any CD+G graphics from the disc in it.\nTest it with a CD+G "
                          "karaoke disc (an audio CD has none)."
                        : "The disc in this drive could not be read.\nTry another CD+G karaoke disc.";
  notices_.push_back({kTestTitle, why, Anchor::TestButton, row});
}

void DefaultDrivesModel::Override(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  // A bad row turns good; a good or untested row turns bad.
  if (rows_[static_cast<size_t>(row)].status == kBad)
    MarkGood(row);
  else
    MarkBad(row);
}

DefaultDrivesModel::Row& DefaultDrivesModel::Mark(int row, uint32_t face, const char* status, const char* overrideText) {
  Row& r = rows_[static_cast<size_t>(row)];
  r.testFace = face;
  r.status = status;
  r.overrideText = overrideText;
  // A text that is still blinking, either "Test Now" or blank between blinks, becomes "Retest", so
  // Tick stops blinking the row.
  if (r.testText == kTestNow || r.testText.empty()) r.testText = kRetest;
  return r;
}

void DefaultDrivesModel::MarkGood(int row) {
  const Row& r = Mark(row, kGreen, kGood, kBad);
  settings_->MarkDriveGood(r.name);
  // A list that held only NONE ends with the new drive selected: {NONE} plus A gives {A} with
  // selection 0.
  for (Combo* c : {&read_, &write_}) {
    Add(*c, r.name);
    auto none = std::find(c->entries.begin(), c->entries.end(), kNone);
    if (none != c->entries.end()) {
      c->entries.erase(none);
      c->selection = 0;
    }
  }
}

void DefaultDrivesModel::MarkBad(int row) {
  const Row& r = Mark(row, kYellow, kBad, kGood);
  settings_->MarkDriveBad(r.name);
  for (Combo* c : {&read_, &write_}) {
    // When Remove drops the selected entry, selection becomes -1, and the lines below reset it to
    // 0, which may point at NONE.
    Remove(*c, r.name);
    if (c->entries.empty()) c->entries.push_back(kNone);
    if (c->selection < 0) c->selection = 0;
  }
  // Marking a drive bad asks the dialog to move focus to the list.
  focusList_ = true;
}

void DefaultDrivesModel::Add(Combo& c, const std::string& name) {
  if (std::find(c.entries.begin(), c.entries.end(), name) == c.entries.end()) c.entries.push_back(name);
}

// Keeps the same entry selected: with {A, B, C}, selection 2, removing A gives selection 1.
void DefaultDrivesModel::Remove(Combo& c, const std::string& name) {
  auto it = std::find(c.entries.begin(), c.entries.end(), name);
  if (it == c.entries.end()) return;
  const int at = static_cast<int>(it - c.entries.begin());
  c.entries.erase(it);
  if (c.selection == at)
    c.selection = -1;
  else if (c.selection > at)
    --c.selection;
}

void DefaultDrivesModel::Select(Combo& c, int index) {
  // An out-of-range index leaves the selection unchanged.
  if (index >= 0 && index < static_cast<int>(c.entries.size())) c.selection = index;
}

bool DefaultDrivesModel::AnyUntested() const {
  return std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.status == kUntested; });
}

bool DefaultDrivesModel::Save() {
  // The dialog cannot close while any row is untested.
  if (AnyUntested()) {
    notices_.push_back({kUntestedTitle, kUntestedText, Anchor::List, -1});
    return false;
  }
  const std::string reader = read_.Selected(), writer = write_.Selected();
  // Either list left on NONE or with no selection blocks the save.
  if (reader.empty() || reader == kNone || writer.empty() || writer == kNone) {
    notices_.push_back({kSaveErrorTitle, kSaveErrorText, Anchor::Save, -1});
    return false;
  }
  // The manager records the name only when a drive with that name is in its table.
  manager_->SelectReadDrive(reader);
  settings_->SetReadDriveName(reader);
  manager_->SelectWriteDrive(writer);
  settings_->SetWriteDriveName(writer);
  // A settings write that fails is told once by the settings-file notice; the store keeps the values for this run.
  (void)platform::reg::WriteProfileInt(CSettingsStore::kSection, "PlayRetries", kPlayRetries);
  (void)platform::reg::WriteProfileInt(CSettingsStore::kSection, "ImportRetries", kImportRetries);
  settings_->SetPlayRetries(kPlayRetries);
  settings_->SetImportRetries(kImportRetries);
  // Writes the opened drives' DeviceSettings entries.
  manager_->SaveDriveSettings();
  // The choices are saved; while a drive stays in use past the rescan's wait, the drives are not
  // looked at again until the next rescan.
  if (manager_->Reset()) manager_->Init(nullptr);
  // The settings store is written last, after the rescan.
  settings_->SaveSettings();
  return true;
}

bool DefaultDrivesModel::Cancel() {
  if (AnyUntested()) {
    notices_.push_back({kUntestedTitle, kUntestedText, Anchor::List, -1});
    return false;
  }
  return true;
}

// Reading the flag clears it, so each request moves focus once.
bool DefaultDrivesModel::TakeFocusList() {
  const bool f = focusList_;
  focusList_ = false;
  return f;
}

// The swap leaves the queue empty, so each notice is handed out once.
std::vector<DefaultDrivesModel::Notice> DefaultDrivesModel::TakeNotices() {
  std::vector<Notice> n;
  n.swap(notices_);
  return n;
}

std::string DefaultDrivesModel::TooltipText(int id) {
  // The four test buttons and the four override buttons each take consecutive ids from their first
  // id.
  if (id >= IDC_DRIVES_FIRST_TEST && id < IDC_DRIVES_FIRST_TEST + 4) return " Test/Retest this drive ";
  if (id >= IDC_DRIVES_FIRST_OVERRIDE && id < IDC_DRIVES_FIRST_OVERRIDE + 4) return " Mark this drive as 'Bad' ";
  switch (id) {
    case IDC_DRIVES_READ: return " Select the default drive for reading discs ";
    case IDC_DRIVES_WRITE: return " Select the default drive for writing discs ";
    case IDC_DRIVES_LIST: return " Select a drive and then press a button to hide or show it above ";
    case IDC_DRIVES_MANUAL: return " Click this to read the detailed instructions for this dialog ";
    case IDOK: return " Save your changes, close this dialog and return to the Main Screen ";
    case IDCANCEL: return " Discard your changes, close this dialog and return to the Main Screen ";
    default: return "";
  }
}

