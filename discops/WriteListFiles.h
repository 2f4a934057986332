#pragma once

#include <string>

class CWriteList;

// The file dialogs the list-file commands need; the write-disc dialog gives Qt's, tests their own.
class ListFileChooser {
 public:
  virtual ~ListFileChooser() = default;
  // The file to open, empty when the user cancelled.
  virtual std::string OpenListFile() = 0;
  // The file to save as, proposing a name; empty when the user cancelled.
  virtual std::string SaveListFileAs(const std::string& proposedName) = 0;
};

// New, Open, Save and Save As of the write list's files (".lst", and "project.prj", the list
// kept between runs). The write list's own file always holds its rows.
class CWriteListFiles {
 public:
  CWriteListFiles(CWriteList& list, ListFileChooser& chooser) : list_(list), chooser_(chooser) {}

  // Each is false when the user stopped it; then nothing changed.
  bool New();
  bool Open();
  [[nodiscard]] bool Save();
  [[nodiscard]] bool SaveAs();
  // A written list: offers to clear it (after a successful real write).
  void OfferClearAfterWrite();
  // The dialog goes: a modified "project.prj" list is offered for saving first.
  void OnDestroy();

 private:
  // The save question of New and Open: false when the user cancelled, at the question or in the
  // file dialog after Yes.
  bool AskSaveChanges();
  void ResetToProject();

  CWriteList& list_;
  ListFileChooser& chooser_;
};
