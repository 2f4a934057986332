#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/UiServices.h"

class CWriteList;

// Songs that other screens send to the write list while the write-disc dialog is closed.
namespace writelistadd {

// Whether a Play List song can go on a disc at all: CD tracks (paths "TrackNN") and .kme songs
// cannot.
bool CanBeWritten(const std::string& path);

// The main view's Add to Write List: the selected Play List songs' paths, in order, to list (the
// write-disc dialog's; null while there is none). Each song is refused with a balloon (CD tracks)
// or the exclamation sound, or added with sound 1. Returns how many were added.
int AddPlayListSongs(CWriteList* list, const std::vector<std::string>& paths, WindowRef playList,
                     const std::function<void(int)>& sound);

// The import dialog's Write List button: each imported file with its "mm:ss" time. True when at
// least one was added; false also when there is no write list (null: no writing drive).
bool AddImportedSongs(CWriteList* list, const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace writelistadd
