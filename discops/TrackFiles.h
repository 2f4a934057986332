#pragma once

#include <string>

namespace platform {
class Event;
}

// The file of one write-list song that goes on the disc: raw-sector files, KMA-family
// containers and MP3+G archives become an audio file with its ".cdg" beside it in the temp
// folder; MP3, WMA and WAV songs are used as they are.
namespace trackfiles {

// Makes the track file of the song at list position `position` (from 0). The temp files carry
// the position in their names, so two songs of one name from different folders stay apart.
// False with the reason in *error; false with an empty reason when the abort event was set. A
// song that could not be made leaves none of its temp files; *noRoom tells when the temp folder's
// disk was full.
[[nodiscard]] bool MakeTrackFile(const std::string& song, int position, const std::string& tempFolder,
                   platform::Event* abort, std::string* trackFile, std::string* error, bool* noRoom = nullptr);

// Removes the temp files that the song at this position makes (never the song itself).
void RemoveTrackFiles(const std::string& song, int position, const std::string& tempFolder);

// The temp-folder name of a position's track file before its extension.
std::string TrackBase(const std::string& song, int position, const std::string& tempFolder);

}  // namespace trackfiles
