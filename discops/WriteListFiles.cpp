/*
 * Runs New, Open, Save and Save As on a CWriteList through a ListFileChooser, deciding which file
 * the list mirrors and when the user is asked about unsaved rows. A list on "project.prj" counts
 * as unsaved when modified, so New, Open and closing the dialog ask about it. A list on a named
 * file gets rewritten by each row edit, so it is not asked about. Save removes "project.prj" once
 * Save As has moved the list to another file.
 */
#include "discops/WriteListFiles.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "discops/WriteList.h"
#include "platform/fs/Fs.h"
#include "shell/UiServices.h"
#include "shell/Util.h"

namespace {

constexpr const char* kSaveQuestion =
    "Click 'Yes' to save the changes to the Write Disc Song List\ninto a new Write Disc List file.\n\n"
    "Click 'No' to discard the list without saving it.";

std::string FileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void CWriteListFiles::ResetToProject() {
  // Clear does not rewrite the file, so "project.prj" exists again only after the next row edit.
  list_.SetListPath(list_.ProjectPath());
  std::remove(list_.ProjectPath().c_str());
  list_.Clear();
  list_.SetModified(false);
  list_.SetWritten(false);
}

bool CWriteListFiles::AskSaveChanges() {
  // A named file already holds the rows through Changed, so only a modified project list needs the
  // question.
  if (!list_.Modified() || !list_.IsProjectFile()) return true;
  const int answer = AfxMessageBox(std::string(kSaveQuestion) + "\n\nClick 'Cancel' to terminate this operation.",
                                   MB_YESNOCANCEL);
  if (answer == IDCANCEL) return false;
  // Cancelling the file dialog keeps the list and its file as they were.
  if (answer == IDYES) return SaveAs();
  // No discards the rows; the caller then resets or replaces the list.
  return true;
}

bool CWriteListFiles::New() {
  if (!AskSaveChanges()) return false;
  ResetToProject();
  return true;
}

bool CWriteListFiles::Open() {
  if (!AskSaveChanges()) return false;
  const std::string path = chooser_.OpenListFile();
  // A cancelled file dialog changes nothing.
  if (path.empty()) return false;
  std::string text;
  if (!CUtil::ReadWriteListFile(path, text)) {
    list_.Balloon(CWriteList::kOpenButton, "Error Opening List File",
                  "There was an error opening the list file:\n\n" + path);
    return false;
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Lines are cut to 1000 characters, and a trailing '\r' is removed.
    if (line.size() > 1000) line.resize(1000);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // The opened file stays as the user made it while its songs are added.
  list_.SetListPath("");
  list_.Clear();
  // Songs are added with the time check, so those past the capacity are skipped, each with the
  // balloon.
  for (const std::string& l : lines)
    if (!l.empty() && platform::fs::FileExists(l)) list_.AddSong(l, true);
  // The path is set only after the adds, and the list then counts as unmodified.
  list_.SetListPath(path);
  list_.SetModified(false);
  list_.SetWritten(false);
  return true;
}

bool CWriteListFiles::Save() {
  // An empty list is refused with a balloon, and no file is written.
  if (list_.Count() == 0) {
    list_.Balloon(CWriteList::kSaveButton, "Song List Empty", "Please place songs into the Write List before saving.");
    return false;
  }
  // A project list is saved through Save As. The project file is removed only once the rows are in
  // the new file, so cancelling keeps it.
  if (list_.IsProjectFile()) {
    const std::string project = list_.ProjectPath();
    if (!SaveAs()) return false;
    std::remove(project.c_str());
    return true;
  }
  // Rewrites the named file in place, although Changed has normally done so already.
  if (!list_.RewriteListFile()) {
    AfxMessageBox("The list file could not be written:\n\n" + list_.ListPath(), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  list_.SetModified(false);
  return true;
}

bool CWriteListFiles::SaveAs() {
  // A project list proposes "Untitled.lst"; a named one proposes its own file name.
  const std::string proposed = list_.IsProjectFile() ? std::string("Untitled.lst") : FileName(list_.ListPath());
  const std::string path = chooser_.SaveListFileAs(proposed);
  if (path.empty()) return false;
  if (!list_.WriteListTo(path)) {
    AfxMessageBox("The list file could not be written:\n\n" + path, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // The list follows the new file only after a good write.
  list_.SetListPath(path);
  list_.SetModified(false);
  return true;
}

void CWriteListFiles::OfferClearAfterWrite() {
  // Does nothing unless a write set the Written flag.
  if (!list_.Written()) return;
  // Asked once for each write: the answer No keeps the list, and the next close does not ask again.
  list_.SetWritten(false);
  if (AfxMessageBox("The current song list has been written to disc.\nWould you like to clear the songs from the list?",
                    MB_YESNO) == IDYES)
    ResetToProject();
}

void CWriteListFiles::OnDestroy() {
  // Only a modified, non-empty project list is asked about.
  if (!list_.Modified() || !list_.IsProjectFile() || list_.Count() == 0) return;
  const std::string project = list_.ProjectPath();
  // Yes and then no file chosen keeps "project.prj", so the list is there at the next start.
  if (AfxMessageBox(kSaveQuestion, MB_YESNO) == IDYES && !SaveAs()) return;
  // Reached after No, or after Yes with a saved file, and either way the project file is deleted.
  std::remove(project.c_str());
}
