#pragma once

#include <memory>
#include <string>

#include "library/SongListFile.h"
#include "playback/songs/Song.h"
#include "playback/songs/SongType.h"

// Turns one My Songs row into a Play List song: the type from the file's extension, the My
// Songs mode and the companion files on disk, and the song's duration.
namespace songadder {

// How a row is added, by the type table.
enum class Operation { None, CdTrack, Header, Wma, Wav, Mp3, Mp3g, RawSector };

struct TypeDecision {
  SongType type = SongType::Unknown;  // Unknown: from the KMA header, or "Invalid File Type"
  Operation operation = Operation::None;
  std::string path;  // the song's path (a ".cdg" with its ".mp3" beside it becomes the ".mp3")
};

// The type table. `extension` is upper-cased; `mp3Beside` is the ".mp3" of a ".cdg" (empty when
// there is none).
TypeDecision DecideType(const std::string& extension, int mode, const std::string& path,
                        const std::string& mp3Beside);

struct Outcome {
  std::unique_ptr<CSong> song;  // null: nothing is added for the row
  std::string balloonTitle;     // empty: no balloon
  std::string balloonText;
};

// The song for a row of My Songs in this mode, or the refusal the user is shown.
Outcome MakeSong(const MySongsRow& row, int mode);

}  // namespace songadder
