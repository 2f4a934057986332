#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// One row of My Songs, and one line of a folder's song-list file.
struct MySongsRow {
  std::string time;    // "mm:ss", may be empty
  std::string title;
  std::string artist;
  std::string path;    // the song file's full path
  bool operator==(const MySongsRow&) const = default;
};

// The per-folder song-list files: a plain text cache of the rows My Songs shows for a folder, so
// a folder is listed without opening its songs. One line per song: time TAB title TAB artist TAB
// path. Written in UTF-8 with "\n"; read with "\r\n" too, and a time, title or artist that is not
// UTF-8 is taken as Windows-1252, so files of the Windows program still load. The path is the
// file's name as its bytes stand on disk, whatever they are: it is written and read back as it is.
// A path holding a line break cannot stand on a line: such a song is kept out of the file (the
// listing reads it from its song file every time).
namespace songlist {

constexpr const char* kProductName = "Melodane";

// "-Karaoke-List.txt" for mode 0, "-Audio-List.txt" for every other mode.
std::string Suffix(int mode);
// folder (ending with "/") + product name + suffix.
std::string FileName(const std::string& folder, int mode);
// folder + "FileErrors" + suffix.
std::string ErrorListName(const std::string& folder, int mode);

// Whether `name` in a song folder is a temporary file a song-list or error-list write left behind
// (of either mode): a listing that was killed while it wrote.
bool IsLeftOver(const std::string& folder, const std::string& name);

// Whether a song-list line can hold this path.
bool CanHold(const std::string& path);
// The line for a row, "\n" included. TAB, CR and LF in the time, title and artist become spaces,
// so no tag can add a row or shift the columns (as they do in a path the list cannot hold).
std::string FormatLine(const MySongsRow& row);
// A line without its line end: fields split at the first three TABs (missing separators give
// empty fields; the remainder, tabs included, is the path). Title and artist lose blanks at
// either end.
MySongsRow ParseLine(std::string line);
// The row as its line reads back: what a song shows when it is listed from its file is what it
// shows when it is listed from the song-list file later.
MySongsRow AsListed(MySongsRow row);
// Every line of the text as a row; empty lines give nothing.
std::vector<MySongsRow> ParseText(const std::string& text);

// A song-list file larger than this is none (no folder holds songs enough to fill it).
constexpr uint64_t kMaxFileBytes = 64ull << 20;
// The rows of a song-list file; false when it cannot be opened or is none: not a regular file
// (a pipe is never waited on, a device never read), or larger than kMaxFileBytes.
bool Read(const std::string& fileName, std::vector<MySongsRow>& rows);
// Replaces the file with exactly the lines of these rows that it can hold, atomically: a reader
// never sees half a file. On failure the system's error number in *error.
[[nodiscard]] bool Write(const std::string& fileName, const std::vector<MySongsRow>& rows, int* error = nullptr);
// Appends one line, creating the file when it is missing; a row the file cannot hold is left out.
[[nodiscard]] bool Append(const std::string& fileName, const MySongsRow& row);
// Appends one line to a song-list file that exists; a missing one is left for the next gathering
// to build whole, so that a one-line file never hides the folder's other songs. False when there
// was no file or the line could not be written.
[[nodiscard]] bool AppendIfPresent(const std::string& fileName, const MySongsRow& row);

// The folder part of a path, up to and including its last "/" (empty when there is none).
std::string FolderOf(const std::string& path);

// A song-list file that could not be written, and the system's reason.
struct Unwritten {
  std::string folder, file, reason;
};

// Rewrites the song-list file of every folder that holds rows, each with that folder's rows in
// their order; folders in `unchanged` (their rows came from their file as it stands) are left.
// Gives the files that could not be written.
std::vector<Unwritten> WriteAll(const std::vector<MySongsRow>& rows, int mode,
                                const std::set<std::string>& unchanged = {});

}  // namespace songlist
