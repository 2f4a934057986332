#pragma once

#include <string>

// One song folder: its path (ending with "/"), its category ("Karaoke", "Audio" or
// "Karaoke/Audio") and whether its subfolders are scanned too.
struct SongFoldersStruct {
  std::string path;
  std::string category;
  bool subfolders = false;
  bool operator==(const SongFoldersStruct&) const = default;
};
