#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sync/Event.h"
#include "playback/player/Player.h"
#include "playback/songs/SongType.h"

class CSong;

// What the player knows of the song it plays; shared by the player and the song preparation.
struct CPlayer::SongRun {
  CSong* song = nullptr;  // followed only while the list still holds it
  int row = 0;            // where the song was last seen
  SongType type = SongType::Unknown;  // the inner type of a ZIP song
  std::string path;       // the song's path, or the extracted audio of a ZIP song
  std::string title;
  std::string file;       // the song's own path, as the user knows it
  Engine engine = Engine::None;
  bool failed = false;  // ends as ERROR
  uint64_t totalFrames = 0;
  uint64_t size = 0;
  int trackIndex = -1;
  std::vector<uint8_t> cdg;             // the CD+G data of a "WAVG" song, for the CD+G engine
  std::vector<std::string> tempFiles;   // made for this song, removed when it ends
};

namespace playershared {
// Process-wide: set once the audio has started and the display may run; the audio player's
// first sample waits for the gate.
platform::Event& DisplayReady();
platform::Event& AudioGate();
}  // namespace playershared
