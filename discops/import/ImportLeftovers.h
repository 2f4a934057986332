#pragma once

#include <string>
#include <vector>

// The files an import writes beside a track's song file before they take their final names (the
// rip, the encoder's parts). While a track is imported they are noted in a file of the data
// folder, locked by the importing process, so that what an import killed on the way left behind
// is known for what it is and goes with the next import. A rip kept on purpose, a file of the
// user's, or the files of an import another process runs now are never removed.
namespace importleftovers {

// This process's note; empty without a data folder.
std::string NotePath();
// Notes the files of the track about to be imported, in place of this process's earlier note.
void Note(const std::vector<std::string>& paths);
// The track is over, however it ended: its files are no longer left-overs in waiting.
void Clear();
// Removes the files of every note no running import holds, and those notes; how many files went.
// Only ".rip" and ".part" files are removed, and only regular ones.
int RemoveLeftovers();

}  // namespace importleftovers
