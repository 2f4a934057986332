#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::media {

// A WMA file (WMA 2 in an ASF file) made from 44100 Hz 16-bit stereo PCM, over FFmpeg (in the media
// module).
class WmaWriter {
 public:
  virtual ~WmaWriter() = default;
  // Interleaved little-endian frames of 4 bytes; a part of a frame waits for the rest.
  [[nodiscard]] virtual bool Write(const uint8_t* pcm, size_t bytes) = 0;
  // Encodes what is left and completes the file. Destroyed without it, the file is left unfinished.
  virtual bool Finish() = 0;
  // Why the last call failed.
  virtual std::string Error() const = 0;
};

// A writer of a new file at `path` at this bit rate; null with the reason in *error, also when the
// media module cannot be loaded.
std::unique_ptr<WmaWriter> OpenWmaWriter(const std::string& path, int kbitPerSecond, std::string* error);

}  // namespace platform::media
