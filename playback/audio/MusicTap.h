#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// The copy of what a sound engine plays, "music.wav": a WAV header with provisional sizes, the
// played buffers appended after the effects, and the real sizes written at the end. The recorder
// mixes the take with it.
class MusicTap {
 public:
  MusicTap() = default;
  ~MusicTap() { Finish(); }
  MusicTap(const MusicTap&) = delete;
  MusicTap& operator=(const MusicTap&) = delete;

  // "music.wav" in the user's temporary folder, where every engine keeps its copy; "" when there
  // is no such folder.
  static std::string Path();

  // Creates the file (replacing one left from the last song). Returns "" when the header was
  // written, else the text naming the field that failed ("Failed writing byteRate to
  // pCopyBufFile"), or that the file could not be made; the tap is then closed.
  std::string Start(const std::string& path);
  // Appends a played buffer; a failed write is not retried, only what was written is counted.
  void Append(const uint8_t* data, uint32_t length);
  // Writes the counted size into the header and closes the file. False when that failed.
  bool Finish();
  bool IsOpen() const;
  uint64_t BytesWritten() const;

  // A recording over several songs: while a session runs, each song's tap goes on in the file
  // the first one made, after silence for the time between the songs, so the file keeps time
  // with the take from the first song's start.
  static void BeginSession();
  static void EndSession();

  // The provisional size of the header: 30 s of CD audio.
  static constexpr uint32_t kProvisionalFrames = 1323000;

 private:
  mutable std::mutex lock_;
  int fd_ = -1;
  uint64_t bytes_ = 0;
};
