// Song-list files of any content: read, written and read again they settle (each row one line,
// fields that cannot add a row or shift a column), and a gathering that takes
// its rows from the file keeps to the file's own folder: no row names a song elsewhere, and no
// song-list file is written anywhere else.
#include <unistd.h>

#include <filesystem>

#include "library/SongGatherer.h"
#include "library/SongListFile.h"
#include "tests/fuzz/Fuzz.h"

namespace {

std::string Join(const std::vector<MySongsRow>& rows) {
  std::string text;
  for (const MySongsRow& r : rows) text += songlist::FormatLine(r);
  return text;
}

// Song-list files under root that are not the one of `folder`.
size_t ListFilesElsewhere(const std::string& root, const std::string& folder) {
  size_t n = 0;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == "Melodane-Karaoke-List.txt" && it->path().string() != songlist::FileName(folder, 0))
      ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<MySongsRow> rows = songlist::ParseText(text);
  for (const MySongsRow& r : rows) {
    const std::string line = songlist::FormatLine(r);
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) __builtin_trap();
  }
  // A written row is read back as one row; after a second writing (blanks that a control
  // character became are trimmed on reading) nothing changes any more.
  const std::vector<MySongsRow> again = songlist::ParseText(Join(rows));
  const std::string twice = Join(again);
  if (again.size() != rows.size() || Join(songlist::ParseText(twice)) != twice) __builtin_trap();

  // The gathering, with a working folder below the song folder's parent so that relative paths
  // in the file would land where they can be seen.
  const std::string root = fuzz::FreshFolder("lists");
  const std::string folder = root + "songs/", cwd = root + "cwd/deeper/";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(cwd);
  if (!fuzz::WriteFile(songlist::FileName(folder, 0), text)) return 0;
  // The fuzzer's own paths are relative to where it started: that is where it goes back to.
  static const std::string origin = std::filesystem::current_path().string();
  if (::chdir(cwd.c_str()) != 0) return 0;
  const gatherer::Result r = gatherer::Gather({folder + "song.kma"}, 0, nullptr, {}, "");
  if (::chdir(origin.c_str()) != 0) __builtin_trap();
  for (const MySongsRow& row : r.rows)
    if (songlist::FolderOf(row.path) != folder) __builtin_trap();
  if (ListFilesElsewhere(fuzz::WorkDir(), folder) != 0) __builtin_trap();
  return 0;
}

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  const std::string folder = WorkDir() + "lists/songs/";
  return {
      Bytes("03:10\tAlpha\tSinger A\t" + folder + "a.kma\n00:02\tBravo\tSinger B\t" + folder + "b.mp3\n"),
      // A file of the Windows program: CR LF and Windows-1252.
      Bytes("03:00\tCaf\xE9\t\x93quoted\x94\tC:\\Songs\\a.mp3\r\n04:00\tZo\xC3\xAB\tB\tC:\\b.zip\r\n"),
      // Rows of other folders, relative paths and tabs in the path.
      Bytes("01:00\tElsewhere\tE\t/tmp/other/x.kma\n01:00\tUp\tU\t../x/y.kma\n01:00\tTabs\tT\t" + folder +
            "a\tb.kma\n\n\t\t\t\n01:00\tDots\tD\t" + folder + "../z.kma\n"),
      // A name cut inside a character, beside a UTF-8 path.
      Bytes("01:00\tM\xC3\tA\t" + folder + "M\xC3\xBCller.mp3\n"),
  };
}

}  // namespace fuzz
