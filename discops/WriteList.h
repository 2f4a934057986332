#pragma once

#include <map>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "shell/UiServices.h"

// One track of the write list.
struct WriteListRow {
  int seconds = 0;
  std::string title;
  std::string artist;
  std::string path;  // the song file
};

// The write list: the songs of the next disc in disc order, the media capacity, the pre-gap
// option and the write-list file that mirrors the rows. The used time is always worked out from
// the rows, so no edit can leave it out of step with them. No windows: the write-disc dialog
// shows it, and the other screens add songs to it while the dialog is closed.
class CWriteList {
 public:
  // Columns of the write-disc dialog's list.
  enum Column : int { kTrk = 0, kTime = 1, kTitle = 2, kArtist = 3, kPath = 4, kColumns = 5 };
  // Controls that balloons point at; the dialog gives their windows.
  enum Anchor : int {
    kMediaCombo = IDC_WRITE_MEDIA, kPreGapBox = IDC_WRITE_PRE_GAP, kRemainingEdit = IDC_WRITE_REMAINING,
    kMoveUp = IDC_WRITE_MOVE_UP, kMoveDown = IDC_WRITE_MOVE_DOWN, kOpenButton = IDC_WRITE_OPEN,
    kSaveButton = IDC_WRITE_SAVE, kWriteButton = IDC_WRITE_CD, kTestButton = IDC_WRITE_TEST_CD,
  };

  struct Media {
    const char* text;
    int minutes;
  };
  static const Media kMedia[4];
  static int CapacityOf(int mediaIndex);  // minutes x 60 - 90: lead-in, TOC and lead-out
  // The entry whose minutes are (capacity + 90) / 60, compared as a whole number; -1 for none.
  static int MediaIndexFor(int capacity);
  static std::string TimeText(int seconds);  // "%d:%02d"

  // Capacity from "DiscMediaSpace", pre-gap from "WriteDiscAddPreGap".
  CWriteList();

  void SetAnchor(int controlId, WindowRef window) { anchors_[controlId] = window; }
  WindowRef AnchorOf(int controlId) const;

  // True when the list and `seconds` more fit the disc (with the pre-gap of the new song). The
  // pre-gap option is the dialog's box when fromDialog is set, else the stored profile value.
  // A song that does not fit gets the "Not Enough Time Remaining" balloon.
  bool CheckListTime(int seconds, bool fromDialog);
  int UsedSeconds() const;
  int RemainingSeconds() const { return capacity_ - UsedSeconds(); }
  std::string RemainingText() const;
  int Capacity() const { return capacity_; }
  int MediaIndex() const { return MediaIndexFor(capacity_); }
  // The media entry; refused with a balloon when the list would no longer fit.
  bool SetMedia(int index);
  bool PreGap() const { return preGap_; }
  // Ticking is refused with a balloon when the gaps do not fit; the choice is stored.
  bool SetPreGap(bool on);

  // Adds one song file: its duration (a ZIP's from its extracted audio), the short-song question,
  // the time check when asked for, its title and artist. The new row, or -1.
  int AddSong(const std::string& path, bool timeCheck);
  // A song another screen sends: checked with CheckListTime and, when it fits, appended to the
  // write-list file. Titles follow when the dialog next reads the file. False when it does not
  // fit or its line could not be written.
  bool AppendSong(const std::string& path, int seconds);
  // The rows of the write-list file, only the time of each existing song (start-up).
  void CountListFile();
  // The rows of the write-list file, each song added as by AddSong without the time check
  // (the dialog opening).
  void LoadListFile();

  int Count() const { return static_cast<int>(rows_.size()); }
  const WriteListRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
  std::string Text(int row, int column) const;
  const std::vector<WriteListRow>& Rows() const { return rows_; }

  // Moves the one selected row; several selected give a balloon. The row's new place, or -1.
  int MoveSelected(const std::vector<int>& selected, bool up);
  // Deletes the selected rows (several only after the question). The row to select next, -1 when
  // the list is empty or nothing was deleted.
  int DeleteSelected(const std::vector<int>& selected);
  // Sorts by a column (Trk and Time as numbers, the texts ignoring case); each column turns
  // between ascending and descending after each sort.
  void Sort(int column);
  void Clear();

  // The write-list file, from the settings store.
  std::string ListPath() const;
  void SetListPath(const std::string& path);
  std::string ProjectPath() const;  // data folder + "project.prj"
  bool IsProjectFile() const;
  // What the window's title names the list by: "Untitled", or the file's name.
  std::string ListName() const;
  [[nodiscard]] bool RewriteListFile() const;
  [[nodiscard]] bool WriteListTo(const std::string& path) const;

  bool Modified() const { return modified_; }
  void SetModified(bool m) { modified_ = m; }
  bool Written() const { return written_; }
  void SetWritten(bool w) { written_ = w; }

  void Balloon(int anchor, const std::string& title, const std::string& text, int icon = IDI_EXCLAMATION) const;

 private:
  void Changed();
  std::vector<std::string> ListFileLines() const;

  std::vector<WriteListRow> rows_;
  int capacity_ = 0;
  bool preGap_ = false;
  bool modified_ = false;
  bool written_ = false;
  bool ascending_[kColumns] = {true, true, true, true, true};
  std::map<int, WindowRef> anchors_;
};
