#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The tags and the length of an MP3 file read from its ID3 tags and its first frames, without a
// decoder: a few small reads, however large the file or its pictures. It answers only the files
// whose reading it is sure of, and answers them as the media reader does (the same tags, the same
// length to the microsecond); anything else (VBRI headers, varying bit rates without a Xing
// header, songs joined end to end behind one Xing header, unsynchronised or compressed tags, APE
// tags, ...) it leaves to the media reader.
namespace mp3header {

struct Info {
  // UTF-8 from ID3v2; ID3v1 texts as they are stored, as the media reader gives them.
  std::string title, artist, albumArtist, album, track, publisher;
  int64_t durationUs = 0;
};

// Reads `n` bytes at `offset` into buf; returns how many it read (fewer at the end of the file).
using ReadAt = std::function<size_t(uint64_t offset, void* buf, size_t n)>;

// The file of `size` bytes behind `read`: true when info holds its tags and length, false when
// the media reader must be asked (also for a file that cannot be read, so its answer stays the
// media reader's).
bool Parse(const ReadAt& read, uint64_t size, Info& info);
// A regular file on disk.
bool ReadFile(const std::string& path, Info& info);

}  // namespace mp3header
