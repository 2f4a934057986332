#pragma once

#include <array>
#include <string>
#include <vector>

// The rules of the "Define Field Order" dialog, apart from its widgets: five field lists and four
// separator lists as the dialog shows them, the members they are read into, and the presets.
// Fields and separators are counted from 0 here (field 0 is the dialog's "field 1").
class FieldOrderModel {
 public:
  static constexpr int kFields = 5;
  static constexpr int kSeparators = 4;
  static constexpr int kPresets = 6;
  // The entries of the separator lists, by number.
  static const char* const kSeparatorEntries[9];
  static const char* const kPresetNames[kPresets];

  // The stored field order (with its defaults), then the update.
  void Load();
  // The state the dialog shows after every change.
  void Update();
  // The members from the lists' selections.
  void ReadControls();

  // The user's choices: a list entry (by text) or a separator (by number), then the update.
  void ChooseField(int field, const std::string& text);
  void ChooseSeparator(int separator, int number);
  // A preset 0-5 of the table, then the update.
  void ChoosePreset(int preset);

  enum class SaveCheck { kOk, kEmptyField, kNeedsConfirmation };
  // What Save must do first; *focusField is the field that gets the focus for kEmptyField.
  SaveCheck CheckSave(int* focusField) const;
  // Writes "DFO Selection", "DFO Field 1-5" and "DFO Sep 1-4".
  void Store() const;

  // Members.
  std::array<std::string, kFields> fields;
  std::array<int, kSeparators> separators{};
  int preset = -1;

  // The controls as the user sees them.
  std::array<std::vector<std::string>, kFields> lists;
  std::array<int, kFields> selection{-1, -1, -1, -1, -1};
  std::array<bool, kFields> fieldEnabled{};
  std::array<bool, kSeparators> separatorEnabled{};

 private:
  void FillFieldLists();
  void RemoveEntry(int field, const std::string& text);
  void DetectPreset();
  void TransferToControls();
};
