/*
 * Keeps the Define Field Order state consistent. Load reads the profile values, and each Choose
 * call stores one choice and reruns Update. Update enables fields left to right, clears closed
 * fields, and refills the five lists. It then removes each chosen text from the later lists,
 * detects a matching preset, and re-points the selections. ReadControls goes the other way,
 * turning selections into field texts, and ChooseField calls it before Update. CheckSave and Store
 * read the state that Update left.
 */
#include "library/FieldOrderModel.h"

#include <algorithm>
#include <cstdio>

#include "platform/registry/Registry.h"

namespace {

constexpr const char* kSection = "Default";
// Field 0's list takes only the first four names; "&This" is offered from the second field on.
const char* const kFieldNames[] = {"DiscID", "Track", "Title", "Artist", "&This"};

// A preset fills fields 0-3 and separators 0-2; ChoosePreset clears field 4 and separator 3.
struct Preset {
  const char* fields[4];
  int separators[3];
};
// Separator numbers: 1 "-", 2 " - ", 3 "_-_".
const Preset kPresetTable[FieldOrderModel::kPresets] = {
    {{"Artist", "Title", "", ""}, {2, 0, 0}},
    {{"Title", "Artist", "", ""}, {2, 0, 0}},
    {{"DiscID", "Track", "Artist", "Title"}, {1, 2, 2}},
    {{"DiscID", "Track", "Title", "Artist"}, {1, 2, 2}},
    {{"Artist", "Title", "DiscID", "Track"}, {3, 3, 1}},
    {{"Title", "Artist", "DiscID", "Track"}, {3, 3, 1}},
};

// For example, Key("DFO Field", 3) gives "DFO Field 3".
std::string Key(const char* name, int n) {
  char key[32];
  std::snprintf(key, sizeof key, "%s %d", name, n);
  return key;
}

// -1 means absent, which the lists also use as no selection.
int IndexOf(const std::vector<std::string>& list, const std::string& text) {
  auto it = std::find(list.begin(), list.end(), text);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

}  // namespace

const char* const FieldOrderModel::kSeparatorEntries[9] = {"", "-", " - ", "_-_", "_", ".", "#", "&", "sp"};
const char* const FieldOrderModel::kPresetNames[kPresets] = {
    "Artist - Title", "Title - Artist", "DiscID-Track - Artist - Title", "DiscID-Track - Title - Artist",
    "Artist_-_Title_-_DiscID-Track", "Title_-_Artist_-_DiscID-Track"};

void FieldOrderModel::Load() {
  using namespace platform::reg;
  // Update's DetectPreset recomputes preset, so the stored number is overridden by what the fields
  // match.
  preset = GetProfileInt(kSection, "DFO Selection", 0);
  const char* defaults[kFields] = {"Artist", "Title", "", "", ""};
  for (int i = 0; i < kFields; ++i) fields[i] = GetProfileString(kSection, Key("DFO Field", i + 1), defaults[i]);
  for (int i = 0; i < kSeparators; ++i) {
    int n = GetProfileInt(kSection, Key("DFO Sep", i + 1), i == 0 ? 1 : 0);
    // The first separator defaults to 1 ("-") and the others to 0. A stored number outside 0-8,
    // such as 9, becomes 0.
    separators[i] = n >= 0 && n <= 8 ? n : 0;
  }
  Update();
}

void FieldOrderModel::Update() {
  // 1. A field is open once every separator before it is set.
  fieldEnabled[0] = true;
  separatorEnabled[0] = true;
  // For example, separators {2,0,0,0} enable fields 0 and 1 and close fields 2-4. Separator s
  // opens together with field s.
  for (int f = 1; f < kFields; ++f) fieldEnabled[f] = fieldEnabled[f - 1] && separators[f - 1] != 0;
  for (int s = 1; s < kSeparators; ++s) separatorEnabled[s] = fieldEnabled[s];
  // 2.
  for (int f = 0; f < kFields; ++f)
    if (!fieldEnabled[f]) fields[f].clear();
  // 3.
  FillFieldLists();
  // 4. A choice is used once.
  for (int i = 0; i < kFields - 1; ++i) {
    for (int j = i + 1; j < kFields; ++j) {
      if (fields[i].empty()) continue;
      // had is taken before the removal, so it tells whether field j's list still offered the
      // text.
      const bool had = IndexOf(lists[j], fields[i]) >= 0;
      RemoveEntry(j, fields[i]);
      if (fields[j] != fields[i]) continue;
      // A duplicate in fields 3 and 4 moves field 4 to the first entry still left in its list. Any
      // other duplicate clears the later field.
      if (i == 3 && j == 4 && fieldEnabled[4] && had && !lists[4].empty()) {
        fields[4] = lists[4].front();
        selection[4] = 0;
      } else {
        fields[j].clear();
      }
    }
  }
  // 5.
  DetectPreset();
  // 6.
  TransferToControls();
}

void FieldOrderModel::FillFieldLists() {
  for (int f = 0; f < kFields; ++f) {
    lists[f].assign(kFieldNames, kFieldNames + (f == 0 ? 4 : 5));
    // -1 when the field is empty or its text is not offered.
    selection[f] = IndexOf(lists[f], fields[f]);
  }
}

void FieldOrderModel::RemoveEntry(int field, const std::string& text) {
  auto& list = lists[field];
  const int at = IndexOf(list, text);
  if (at < 0) return;
  list.erase(list.begin() + at);
  int& sel = selection[field];
  // Removing the selected entry leaves no selection; removing an earlier entry shifts the
  // selection down by one.
  if (sel == at) sel = -1;
  else if (sel > at) --sel;
}

void FieldOrderModel::DetectPreset() {
  // -1 when nothing matches. DiscID, Track, then Artist with separators 1,2,2 gives preset 2; any
  // other third field gives 3.
  preset = -1;
  const auto& f = fields;
  const auto& s = separators;
  if ((f[0] == "Artist" && f[1] == "Title") || (f[0] == "Title" && f[1] == "Artist")) {
    if (s[0] == 2 && s[1] == 0) preset = f[0] == "Artist" ? 0 : 1;
    else if (s[0] == 3 && s[1] == 3 && s[2] == 1 && f[2] == "DiscID" && f[3] == "Track")
      preset = f[0] == "Artist" ? 4 : 5;
  } else if (f[0] == "DiscID" && f[1] == "Track" && s[0] == 1 && s[1] == 2 && s[2] == 2) {
    preset = f[2] == "Artist" ? 2 : 3;
  }
}

void FieldOrderModel::TransferToControls() {
  // A list whose field is not among its entries keeps the selection it has.
  for (int f = 0; f < kFields; ++f) {
    const int at = IndexOf(lists[f], fields[f]);
    if (at >= 0) selection[f] = at;
  }
}

void FieldOrderModel::ReadControls() {
  for (int f = 0; f < kFields; ++f) {
    const int sel = selection[f];
    // A selection out of range reads as an empty field.
    fields[f] = sel >= 0 && sel < static_cast<int>(lists[f].size()) ? lists[f][static_cast<size_t>(sel)] : std::string();
  }
}

void FieldOrderModel::ChooseField(int field, const std::string& text) {
  // A closed field or a text that is not in its list is ignored, with no update.
  if (field < 0 || field >= kFields || !fieldEnabled[field]) return;
  const int at = IndexOf(lists[field], text);
  if (at < 0) return;
  selection[field] = at;
  ReadControls();
  Update();
}

void FieldOrderModel::ChooseSeparator(int separator, int number) {
  // Out-of-range arguments are ignored, with no update.
  if (separator < 0 || separator >= kSeparators || number < 0 || number > 8) return;
  separators[separator] = number;
  Update();
}

void FieldOrderModel::ChoosePreset(int chosen) {
  ReadControls();
  if (chosen < 0 || chosen >= kPresets) return;
  const Preset& p = kPresetTable[chosen];
  for (int f = 0; f < 4; ++f) fields[f] = p.fields[f];
  fields[4].clear();
  for (int s = 0; s < 3; ++s) separators[s] = p.separators[s];
  separators[3] = 0;
  Update();
}

FieldOrderModel::SaveCheck FieldOrderModel::CheckSave(int* focusField) const {
  // An open field 5 left empty is as wrong as any other.
  for (int f = 0; f < kFields; ++f) {
    // The lowest-numbered open empty field is reported.
    if (fieldEnabled[f] && fields[f].empty()) {
      if (focusField) *focusField = f;
      return SaveCheck::kEmptyField;
    }
  }
  bool named = false;
  // Closed fields were cleared by Update, so only open fields can supply Artist or Title.
  for (const std::string& f : fields) named = named || f == "Artist" || f == "Title";
  return named ? SaveCheck::kOk : SaveCheck::kNeedsConfirmation;
}

void FieldOrderModel::Store() const {
  using namespace platform::reg;
  // A settings write that fails is told once by the settings-file notice.
  (void)WriteProfileInt(kSection, "DFO Selection", preset);
  for (int f = 0; f < kFields; ++f)
    (void)WriteProfileString(kSection, Key("DFO Field", f + 1), fieldEnabled[f] ? fields[f] : std::string());
  for (int s = 0; s < kSeparators; ++s) (void)WriteProfileInt(kSection, Key("DFO Sep", s + 1), separators[s]);
}
