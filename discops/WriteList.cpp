/*
 * Keeps the write list as a vector of rows and mirrors it into the write-list file named by the
 * settings store. AddSong, MoveSelected, DeleteSelected and Sort change rows_ and then call
 * Changed, which rewrites the whole file from rows_ and marks the list modified and not written.
 * AppendSong appends its one line itself instead. Time checks add each row's seconds, plus 2 per
 * row when the pre-gap is on, and compare the sum with a capacity taken from the chosen media.
 * Balloons point at control windows the dialog registers with SetAnchor; a control that was never
 * registered gives a null anchor.
 */
#include "discops/WriteList.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>

#include "shell/HintBalloon.h"
#include "library/MySongsSort.h"
#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "platform/text/TextCodec.h"
#include "platform/kma/KmaFile.h"
#include "playback/songs/Mp3gZip.h"
#include "shell/SettingsStore.h"
#include "shell/TempFiles.h"
#include "shell/Util.h"

namespace {

constexpr const char* kPreGapValue = "WriteDiscAddPreGap";
constexpr const char* kProjectName = "project.prj";

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only the end of s is lowercased before the compare, so tail must already be lowercase.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && Lower(s.substr(s.size() - tail.size())) == tail;
}

// Only '/' counts as a separator; a path without one is returned whole.
std::string FileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The duration of a song as the write list counts it: a ZIP's audio member is measured on a copy
// in the temp folder, which goes again.
int SongSeconds(const std::string& path) {
  // A song that is not a ZIP is measured where it lies; the ".zip" test ignores case.
  if (!EndsWith(path, ".zip")) return GetUtil()->GetSongDuration(path);
  const std::string temp = GetSettings()->GetTempFolder();
  // With no temp folder, nothing can be extracted, so the length is 0 and AddSong refuses the
  // song.
  if (temp.empty()) return 0;
  std::string audio = tempfiles::UniquePath(temp, "list", ".mp3"), cdg;
  if (!OpenMp3gZip(path, audio, cdg, true)) return 0;
  const int seconds = GetUtil()->GetSongDuration(audio);
  // The extracted files are deleted after measuring, and the CD+G one only when extraction named
  // one.
  std::remove(audio.c_str());
  if (!cdg.empty()) std::remove(cdg.c_str());
  return seconds;
}

}  // namespace


const CWriteList::Media CWriteList::kMedia[4] = {{"80 min", 80}, {"74 min", 74}, {"21 min", 21}, {"18 min", 18}};

int CWriteList::CapacityOf(int mediaIndex) {
  if (mediaIndex < 0 || mediaIndex >= 4) return 0;
  // Example: "80 min" gives 80*60-90 = 4710 seconds. An index outside 0..3 gives 0, which SetMedia
  // takes as a refusal.
  return kMedia[mediaIndex].minutes * 60 - 90;
}

int CWriteList::MediaIndexFor(int capacity) {
  // Inverts CapacityOf: 4710 gives (4710+90)/60 = 80 and matches "80 min". A capacity such as 4700
  // gives 79, which no entry has, so the result is -1.
  const int minutes = (capacity + 90) / 60;
  for (int i = 0; i < 4; ++i)
    if (std::string(kMedia[i].text) == std::to_string(minutes) + " min") return i;
  return -1;
}

std::string CWriteList::TimeText(int seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  // 125 seconds gives "2:05"; minutes are not folded into hours, so 3725 gives "62:05".
  std::snprintf(buf, sizeof buf, "%d:%02d", seconds / 60, seconds % 60);
  return buf;
}

// A stored capacity that matches no media entry is kept as it is; MediaIndex then gives -1.
CWriteList::CWriteList()
    : capacity_(GetSettings()->GetDiscMediaSpace()),
      preGap_(platform::reg::GetProfileInt("Default", kPreGapValue, 0) != 0) {}

WindowRef CWriteList::AnchorOf(int controlId) const {
  auto it = anchors_.find(controlId);
  return it == anchors_.end() ? nullptr : it->second;
}

void CWriteList::Balloon(int anchor, const std::string& title, const std::string& text, int icon) const {
  ShowHintBalloon(title, text, AnchorOf(anchor), 0, icon);
}

int CWriteList::UsedSeconds() const {
  int used = 0;
  // Example: three 180-second rows with the pre-gap on use 3*(180+2) = 546 seconds.
  for (const WriteListRow& r : rows_) used += r.seconds + (preGap_ ? 2 : 0);
  return used;
}

std::string CWriteList::RemainingText() const { return TimeText(RemainingSeconds()); }

bool CWriteList::CheckListTime(int seconds, bool fromDialog) {
  // AddSong passes true and uses the dialog's current box, preGap_. AppendSong and CountListFile
  // pass false and read the profile value that SetPreGap stores.
  const bool gapOn = fromDialog ? preGap_ : platform::reg::GetProfileInt("Default", kPreGapValue, 0) != 0;
  const int gap = gapOn ? 2 : 0;
  // Only the new song's gap is added here; the gaps of the existing rows come from UsedSeconds.
  // Example: capacity 4710 and 4600 used, so a 108-second song with its gap reaches exactly 4710
  // and fits, while a 109-second one does not.
  const int total = seconds + UsedSeconds() + gap;
  if (total <= capacity_) return true;
  // A length of zero or less fails without a balloon.
  if (seconds > 0) {
    // Clamped because the rows can already exceed capacity_, for instance after the constructor
    // read a smaller stored capacity.
    const int left = std::max(0, RemainingSeconds());
    char head[96];
    std::snprintf(head, sizeof head, "The Write Disc List time remaining is %02d:%02d,\n", left / 60, left % 60);
    Balloon(kRemainingEdit, "Not Enough Time Remaining",
            std::string(head) + "which is too short to add the selected track(s).\n\n" +
                "You can write the current List to a disc, or\n" +
                "delete 1, 2 or more List tracks to free up\n" + "enough time to add the selected track.");
  }
  return false;
}

bool CWriteList::SetMedia(int index) {
  const int capacity = CapacityOf(index);
  // An index outside the table is refused without a balloon.
  if (capacity <= 0) return false;
  // The rows are checked with their current gaps. On refusal, capacity_ and the stored setting
  // stay as they were.
  if (UsedSeconds() > capacity) {
    Balloon(kMediaCombo, "Not Enough Space",
            "The Disc Media you have chosen does not contain\nenough space to hold the songs in the Song List.\n"
            "Please remove some songs before continuing.");
    return false;
  }
  capacity_ = capacity;
  GetSettings()->SetDiscMediaSpace(capacity_);
  return true;
}

bool CWriteList::SetPreGap(bool on) {
  // Checked only when the gaps are being turned on. preGap_ is still off at that point, so
  // UsedSeconds holds no gaps yet and 2*Count adds one gap per row. Turning the gaps off always
  // succeeds.
  if (on && !preGap_ && UsedSeconds() + 2 * Count() > capacity_) {
    Balloon(kPreGapBox, "Not Enough Space",
            "There is not enough space available on the disc\nto add a 2-second gap to each song. Please remove\n"
            "one or more songs before continuing.");
    on = false;
  }
  preGap_ = on;
  // A settings write that fails is told once by the settings-file notice; the choice holds for this run.
  (void)platform::reg::WriteProfileInt("Default", kPreGapValue, on ? 1 : 0);
  // Returns the state now in force, which is false when turning on was refused.
  return on;
}

int CWriteList::AddSong(const std::string& path, bool timeCheck) {
  const int seconds = SongSeconds(path);
  // A length of 0 or less, including a ZIP that could not be extracted, refuses the song without a
  // message.
  if (seconds <= 0) return -1;
  if (seconds < 20 &&
      AfxMessageBox(path + "\nis less than 20 seconds in duration.\n\nWould you like to add it anyway?", MB_YESNO) != IDYES)
    return -1;
  if (timeCheck && !CheckListTime(seconds, true)) return -1;

  WriteListRow row;
  row.seconds = seconds;
  row.path = path;
  // The extension test ignores case. A header that cannot be read leaves title and artist to the
  // fallback below.
  if (EndsWith(path, ".kma") || EndsWith(path, ".kmh")) {
    if (const std::optional<kma::Header> h = kma::ReadHeader(path)) {
      // Kind 8 is a container that cannot go on a disc.
      if (h->kindByte == 8) return -1;
      row.artist = textcodec::CutUtf8(h->artist, 64);
      row.title = textcodec::CutUtf8(h->title, 64);
    }
  }
  // GetSongInfo is used when no header title was found, and it also overwrites any artist taken
  // from the header.
  if (row.title.empty()) {
    std::string discId, track;
    GetUtil()->GetSongInfo(path, row.artist, row.title, discId, track);
  }
  // Changed rewrites the list file including this row; the index returned is always the last row.
  rows_.push_back(std::move(row));
  Changed();
  return Count() - 1;
}

bool CWriteList::AppendSong(const std::string& path, int seconds) {
  // CheckListTime reads the stored pre-gap value here, not preGap_.
  if (seconds <= 0 || !CheckListTime(seconds, false)) return false;
  // The dialog reads its songs from the file when it opens: a song not in the file is not added.
  if (!GetUtil()->AppendWriteListLine(path)) return false;
  // The row gets no title or artist. The flags are set directly rather than through Changed,
  // because the file has already received its line and must not be rewritten.
  WriteListRow row;
  row.seconds = seconds;
  row.path = path;
  rows_.push_back(std::move(row));
  modified_ = true;
  written_ = false;
  return true;
}

std::vector<std::string> CWriteList::ListFileLines() const {
  std::string text;
  GetUtil()->ReadWriteList(text);
  std::vector<std::string> lines;
  size_t start = 0;
  // Example: "a\r\n\nb" gives {"a", "b"}; the '\r' is stripped and the empty line is dropped.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

void CWriteList::CountListFile() {
  // Rebuilds rows_ from the file without rewriting it, since Changed is not called and the flags
  // stay as they were. Missing files are skipped. Each song is time-checked against the rows
  // counted before it, so one that no longer fits is skipped after showing the balloon.
  rows_.clear();
  for (const std::string& line : ListFileLines()) {
    if (!platform::fs::FileExists(line)) continue;
    const int seconds = GetUtil()->GetSongDuration(line);
    if (seconds <= 0 || !CheckListTime(seconds, false)) continue;
    WriteListRow row;
    row.seconds = seconds;
    row.path = line;
    rows_.push_back(std::move(row));
  }
}

void CWriteList::LoadListFile() {
  // The lines are read before any row is added, because each AddSong rewrites the file from the
  // rows added so far.
  const std::vector<std::string> lines = ListFileLines();
  // AddSong's Changed sets the list modified and unwritten, so both flags are saved here and put
  // back after the loop.
  const bool modified = modified_, written = written_;
  rows_.clear();
  for (const std::string& line : lines)
    if (platform::fs::FileExists(line)) AddSong(line, false);
  modified_ = modified;
  written_ = written;
}

std::string CWriteList::Text(int row, int column) const {
  // row must lie in 0..Count()-1, because Row does not check it.
  const WriteListRow& r = Row(row);
  switch (column) {
    // Trk is the row's 1-based place; any column other than the four named ones gives the path.
    case kTrk: return std::to_string(row + 1);
    case kTime: return TimeText(r.seconds);
    case kTitle: return r.title;
    case kArtist: return r.artist;
    default: return r.path;
  }
}

int CWriteList::MoveSelected(const std::vector<int>& selected, bool up) {
  // An empty selection gives -1 without a balloon.
  if (selected.empty()) return -1;
  if (selected.size() > 1) {
    Balloon(up ? kMoveUp : kMoveDown, "Select Only One Track",
            "There are multiple tracks selected.  Please\nselect only one track to move at a time.");
    return -1;
  }
  const int row = selected.front(), to = up ? row - 1 : row + 1;
  // Moving the first row up or the last row down gives -1 and leaves the rows unchanged.
  if (row < 0 || row >= Count() || to < 0 || to >= Count()) return -1;
  std::swap(rows_[static_cast<size_t>(row)], rows_[static_cast<size_t>(to)]);
  Changed();
  return to;
}

int CWriteList::DeleteSelected(const std::vector<int>& selectedIn) {
  std::vector<int> selected;
  // Indexes out of range are dropped, and the rest are sorted and de-duplicated, so {4, 1, 4}
  // becomes {1, 4}.
  for (int r : selectedIn)
    if (r >= 0 && r < Count()) selected.push_back(r);
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  if (selected.empty()) return -1;
  // A single row is deleted without asking.
  if (selected.size() > 1 &&
      AfxMessageBox("You have selected multiple tracks for deletion.\nDo you wish to delete all selected tracks?",
                    MB_YESNO) != IDYES)
    return -1;
  // Rows are erased from the highest index down, so the lower indexes still refer to their own
  // rows.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) rows_.erase(rows_.begin() + *it);
  Changed();
  if (rows_.empty()) return -1;
  // Example: 5 rows with {3, 4} deleted leave 3 rows, and min(3, 2) selects row 2.
  return std::min(selected.front(), Count() - 1);
}

void CWriteList::Sort(int column) {
  if (column < 0 || column >= kColumns || rows_.empty()) return;
  // The column's stored direction is used and flipped for the next call; each column keeps its own
  // direction, starting ascending.
  const bool ascending = ascending_[column];
  ascending_[column] = !ascending;
  std::vector<int> order(rows_.size());
  std::iota(order.begin(), order.end(), 0);
  // The rows hold no track number apart from their place, so ascending keeps the current order and
  // descending reverses it.
  if (column == kTrk) {
    if (!ascending) std::reverse(order.begin(), order.end());
  } else if (column == kTime) {
    // A stable sort keeps rows with equal times in their current order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const int x = rows_[static_cast<size_t>(a)].seconds, y = rows_[static_cast<size_t>(b)].seconds;
      return ascending ? x < y : x > y;
    });
  } else {
    // The main view's text compare, over rows shaped as its own.
    std::vector<MySongsRow> shaped;
    // shaped is filled completely before ptrs takes addresses, so no reallocation can move the
    // rows that ptrs points at.
    for (const WriteListRow& r : rows_) shaped.push_back({TimeText(r.seconds), r.title, r.artist, r.path});
    std::vector<const MySongsRow*> ptrs;
    for (const MySongsRow& r : shaped) ptrs.push_back(&r);
    const int mine = column == kTitle ? mysongs::kTitleColumn : column == kArtist ? mysongs::kArtistColumn
                                                                                 : mysongs::kFilenameColumn;
    // The order returned is used as indexes into rows_, which shaped follows one for one.
    order = mysongs::SortOrder(ptrs, mine, ascending);
  }
  std::vector<WriteListRow> sorted;
  // Each row is moved exactly once, because order is a permutation of the row indexes.
  for (int i : order) sorted.push_back(std::move(rows_[static_cast<size_t>(i)]));
  rows_ = std::move(sorted);
  Changed();
}

void CWriteList::Clear() {
  // Only the rows are emptied: the file is not rewritten and the flags are left for the caller to
  // set.
  rows_.clear();
}

std::string CWriteList::ListPath() const { return GetSettings()->GetWriteListPath(); }
void CWriteList::SetListPath(const std::string& path) { GetSettings()->SetWriteListPath(path); }
std::string CWriteList::ProjectPath() const { return GetSettings()->GetDataFolder() + kProjectName; }
// An exact string compare, so another spelling of the same path counts as a named file.
bool CWriteList::IsProjectFile() const { return ListPath() == ProjectPath(); }

std::string CWriteList::ListName() const {
  return IsProjectFile() ? std::string("Untitled") : FileName(ListPath());
}

bool CWriteList::WriteListTo(const std::string& path) const {
  if (path.empty()) return false;
  // Truncates the file and writes one path per row; the rows' titles and times are not stored.
  std::ofstream out(path, std::ios::trunc);
  if (!out) return false;
  for (const WriteListRow& r : rows_) out << r.path << "\n";
  out.flush();
  // True only when the open, every write and the flush all succeeded.
  return static_cast<bool>(out);
}

bool CWriteList::RewriteListFile() const { return WriteListTo(ListPath()); }

void CWriteList::Changed() {
  // AddSong, MoveSelected, DeleteSelected and Sort all end here, so after each one the file holds
  // rows_ in order.
  written_ = false;
  modified_ = true;
  // The rows stay in the dialog, which is what the user works on; Save and Save As tell when the
  // list cannot be written.
  (void)RewriteListFile();
}
