#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The one reader of WAV headers: every part of the program that takes a WAV file finds its format
// and its audio data here.
namespace platform::wav {

// The format header of a WAV file: the 16 bytes of the "fmt " chunk with the extra-size word and,
// for formats other than PCM, the extra bytes that follow it.
struct WaveFormat {
  static constexpr uint16_t kTagPcm = 1;
  static constexpr uint16_t kTagExtensible = 0xFFFE;

  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t cbSize = 0;
  std::vector<uint8_t> extra;

  // Integer PCM: the PCM tag, or an extensible header naming the PCM sub-format with all of the
  // stored bits valid.
  bool IsPcm() const;
};

// Which formats a reader takes.
enum class Accept {
  kCdAudio,   // 44100 Hz, 16-bit stereo PCM: what the engines play and the discs hold
  kPcm8Or16,  // PCM of 8 or 16 bits, mono or stereo, up to 192000 Hz: what the encoder takes
};

// Why a header was refused.
enum class Fault {
  kNone,
  kNotWave,         // no RIFF form of type WAVE
  kDamagedFormat,   // a format chunk shorter than its 16 bytes
  kUnreadable,      // the file could not be read where its header said
  kNoFormat,        // no format chunk before the end of the RIFF chunk
  kRefusedFormat,   // a format the reader does not take (the layout's format says which)
  kNoData,          // no data chunk
};

// Where a WAV file's audio lies.
struct Layout {
  WaveFormat format;
  bool haveFormat = false;
  uint64_t dataOffset = 0;
  // The data chunk's size held to the RIFF chunk and to the file.
  uint32_t dataSize = 0;
  // The data chunk's size as the file states it.
  uint32_t declaredDataSize = 0;
};

// Reads the header of the WAV file open on fd, fileSize bytes long. The first format chunk and the
// first data chunk count, in either order; every chunk is read only within the RIFF chunk and the
// RIFF chunk only within the file; odd-sized chunks are followed by a pad byte. The file position
// of fd is left as it is.
Fault ReadLayout(int fd, uint64_t fileSize, Accept accept, Layout* out);
// The same from the first headBytes bytes of such a file, held in memory: what lies beyond them
// is not looked at (a data chunk there is not found).
Fault ReadLayout(const uint8_t* head, size_t headBytes, uint64_t fileSize, Accept accept, Layout* out);

// True when the format is one the reader takes.
bool Accepts(Accept accept, const WaveFormat& format);

}  // namespace platform::wav
