/*
 * Parses the RIFF chunks of a WAV file to find its format and its data chunk, and decides whether
 * the format suits a reader. ReadLayoutWith walks the chunks through a byte reader. That way the
 * same parsing serves an open file read with pread and a header held in memory. Each size taken
 * from the file is held to the RIFF chunk and to the file before it is used.
 */
#include "platform/wav/WaveFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace platform::wav {

namespace {

constexpr uint32_t kFmtBaseBytes = 16;
constexpr uint32_t kFmtWithSizeBytes = 18;
// Extensible headers carry valid bits (2), channel mask (4) and the sub-format GUID (16).
constexpr uint16_t kExtensibleExtraBytes = 22;
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint32_t kHighestRate = 192000;

// Little-endian: bytes 0x34, 0x12 give 0x1234.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// pread leaves the file position alone. EINTR is retried, and end of file or an error gives false.
bool ReadFdAt(int fd, uint64_t offset, void* out, size_t bytes) {
  auto* p = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pread(fd, p + done, bytes - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WaveFormat::IsPcm() const {
  if (formatTag == kTagPcm) return true;
  // Both cbSize and the bytes actually held must reach 22 before the extra bytes are read.
  if (formatTag != kTagExtensible || cbSize < kExtensibleExtraBytes || extra.size() < kExtensibleExtraBytes)
    return false;
  // The extra bytes hold valid bits at 0, the channel mask at 2 and the sub-format at 6. A
  // valid-bits value of 0 is accepted like an exact match.
  const uint16_t validBits = Le16(extra.data());
  return std::memcmp(extra.data() + 6, kPcmSubFormat, sizeof kPcmSubFormat) == 0 &&
         (validBits == 0 || validBits == bitsPerSample);
}

bool Accepts(Accept accept, const WaveFormat& f) {
  if (!f.IsPcm()) return false;
  if (accept == Accept::kCdAudio) return f.channels == 2 && f.samplesPerSec == 44100 && f.bitsPerSample == 16;
  return (f.channels == 1 || f.channels == 2) && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
         f.samplesPerSec > 0 && f.samplesPerSec <= kHighestRate;
}

namespace {

// Reads `bytes` bytes at `offset` of the file whose header is read; false when it cannot.
using ByteReader = std::function<bool(uint64_t offset, void* out, size_t bytes)>;

Fault ReadLayoutWith(const ByteReader& read, uint64_t fileSize, Accept accept, Layout* out) {
  *out = Layout();
  uint8_t head[12];
  if (fileSize < sizeof head || !read(0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return Fault::kNotWave;
  // The RIFF size counts from byte 8. A RIFF size of 1000 in a 500-byte file gives riffEnd 500.
  const uint64_t riffEnd = std::min<uint64_t>(8 + static_cast<uint64_t>(Le32(head + 4)), fileSize);

  WaveFormat& format = out->format;
  bool haveData = false;
  uint64_t pos = sizeof head;
  // Stops once both chunks are found or no whole 8-byte chunk header fits; a failed header read
  // also ends the walk.
  while (pos + 8 <= riffEnd && !(out->haveFormat && haveData)) {
    uint8_t chunk[8];
    if (!read(pos, chunk, sizeof chunk)) break;
    const uint32_t size = Le32(chunk + 4);
    const uint64_t body = pos + 8;
    // body never passes riffEnd here, since pos + 8 <= riffEnd.
    const uint64_t inside = std::min<uint64_t>(size, riffEnd - body);

    if (!out->haveFormat && std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < kFmtBaseBytes || inside < kFmtBaseBytes) return Fault::kDamagedFormat;
      uint8_t base[kFmtBaseBytes];
      if (!read(body, base, sizeof base)) return Fault::kUnreadable;
      format.formatTag = Le16(base);
      format.channels = Le16(base + 2);
      format.samplesPerSec = Le32(base + 4);
      format.avgBytesPerSec = Le32(base + 8);
      format.blockAlign = Le16(base + 12);
      format.bitsPerSample = Le16(base + 14);
      // cbSize is read only for non-PCM tags and only when the chunk holds it; a PCM header keeps
      // cbSize 0 and no extra bytes.
      if (format.formatTag != WaveFormat::kTagPcm && inside >= kFmtWithSizeBytes) {
        uint8_t sizeWord[2];
        if (!read(body + kFmtBaseBytes, sizeWord, sizeof sizeWord)) return Fault::kUnreadable;
        // The extra bytes are taken only from the chunk that announces them.
        format.cbSize = static_cast<uint16_t>(std::min<uint64_t>(Le16(sizeWord), inside - kFmtWithSizeBytes));
        // With 30 bytes inside and an extra size of 22, only 12 extra bytes are read.
        format.extra.resize(format.cbSize);
        if (format.cbSize > 0 && !read(body + kFmtWithSizeBytes, format.extra.data(), format.cbSize))
          return Fault::kUnreadable;
      }
      out->haveFormat = true;
    } else if (!haveData && std::memcmp(chunk, "data", 4) == 0) {
      out->dataOffset = body;
      // dataSize is held to the RIFF chunk and the file, while the stated size is kept beside it.
      out->dataSize = static_cast<uint32_t>(inside);
      out->declaredDataSize = size;
      haveData = true;
    }
    // The next chunk follows the declared size plus a pad byte: size 11 moves pos on by 20. A size
    // reaching past riffEnd ends the loop.
    pos = body + size + (size & 1u);
  }

  // Checked in this order, a refused format is reported even when the data chunk is missing.
  if (!out->haveFormat) return Fault::kNoFormat;
  if (!Accepts(accept, format)) return Fault::kRefusedFormat;
  if (!haveData) return Fault::kNoData;
  return Fault::kNone;
}

}  // namespace

Fault ReadLayout(int fd, uint64_t fileSize, Accept accept, Layout* out) {
  return ReadLayoutWith([fd](uint64_t at, void* buf, size_t n) { return ReadFdAt(fd, at, buf, n); }, fileSize, accept, out);
}

Fault ReadLayout(const uint8_t* head, size_t headBytes, uint64_t fileSize, Accept accept, Layout* out) {
  return ReadLayoutWith(
      [&](uint64_t at, void* buf, size_t n) {
        // Written as n > headBytes - at so at + n cannot wrap. at is tested first, so the
        // subtraction cannot go below zero.
        if (at > headBytes || n > headBytes - at) return false;
        std::memcpy(buf, head + at, n);
        return true;
      },
      fileSize, accept, out);
}

}  // namespace platform::wav
