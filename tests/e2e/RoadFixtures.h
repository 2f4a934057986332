#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/UiDriver.h"

// A new user's song folder and the checks of what the program played and showed.
namespace road {

struct Song {
  std::string type;       // how the Play List names it: "MP3G", "ZIP", "WAVG", "WMAG", "BIN", "MP3"
  std::string file;       // the song's file name in the folder
  std::string title, artist;
  bool karaoke = true;    // listed under Karaoke (else under Audio)
  double hz = 440;        // its tone: each song sounds its own
};

// How long the songs of a road's folder play.
constexpr double kSongSeconds = 6.0;

// The lyrics of every karaoke song: a stream whose picture changes every 50 ms.
std::string LyricsFile();
// The sound of a song: a tone in the middle (a voice the vocal remover takes out) over a
// constant, so no sample of it is 0 and its start shows in the device's output.
std::vector<int16_t> SongSound(double seconds, double hz);

// What the singer sings into the microphone: a tone of its own.
constexpr double kVoiceHz = 1000.0;
std::vector<int16_t> MicrophoneSound(double seconds);

// Fills `folder` with an MP3+G pair, an MP3+G ZIP, a WAV+CDG pair, a WMA+CDG pair, a raw-sector
// .bin (all named "Artist - Title") and a tagged MP3, each `seconds` long; the lyrics stream is
// written beside the test's data as LyricsFile().
std::vector<Song> MakeSongFolder(const std::string& folder, double seconds);

// The played sound in the device's output file, as stereo samples: all of it, or its first frames.
std::vector<int16_t> DeviceSamples(const std::string& deviceFile, int64_t frames = -1);
// The first frame at or after `from` that is not silent, or -1.
int64_t FirstSound(const std::vector<int16_t>& samples, int64_t from);
// How many frames from `from` on are not silent.
int64_t SoundFrames(const std::vector<int16_t>& samples, int64_t from);
// The amplitude of the tone in the left channel.
double ToneLevel(const std::vector<int16_t>& stereo, double hz);

// How a picture of the lyrics screen compares with FFmpeg's picture of the stream: the tiles
// (the 6 x 12-pixel cells of the 300 x 216 screen) whose colour differs.
struct Match {
  double seconds = -1;  // the time of the stream's picture that matches best
  int differingTiles = 0;
};
// Searches FFmpeg's pictures from `from` to `to` seconds, every 10 ms; `picture` is the viewer's
// client area as shown on the screen, of any size.
Match BestMatch(const e2e::Image& picture, const std::string& cdgFile, double from, double to);

}  // namespace road
