/*
 * Builds, writes and patches the 44-byte WAV header of the recording files, prepares captured
 * sample buffers, mixes two samples, and checks that a file has the take's own layout. HeaderBytes
 * fills the header with placeholder sizes. WriteHeader puts it at offset 0 and, on failure, names
 * the field through HeaderFieldAt. PatchSizes later overwrites the two size fields at offsets 4
 * and 40 with the real data length. CheckCdFormat accepts a file only when it is CD-format PCM and
 * its data starts right after the 44-byte header.
 */
#include "library/TakeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/samples/Samples.h"
#include "platform/wav/WaveFile.h"
#include "shell/UiServices.h"

namespace takefile {

namespace {

// Returns true only when all `size` bytes were written in one call; a short write counts as a
// failure.
bool PutAt(int fd, off_t at, const void* data, size_t size) {
  return ::pwrite(fd, data, size, at) == static_cast<ssize_t>(size);
}

// Stores the value little-endian: 44 becomes the bytes 44, 0, 0, 0.
void Le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

namespace {

struct Field {
  const char* name;
  size_t size;
};
// In the order of the file.
constexpr Field kFields[] = {{"chunkID", 4},       {"chunkSize", 4},   {"format", 4},        {"chunkID", 4},
                             {"subChunk1ID", 4},   {"audioFormat", 2}, {"numChannels", 2},   {"kSampleRate", 4},
                             {"byteRate", 4},      {"blockAlign", 2},  {"bitsPerSample", 2}, {"subChunk2ID", 4},
                             {"subChunk2Size", 4}};

}  // namespace

// The rate fields follow the standard 44100 Hz 16-bit stereo layout: a byte rate of 44100 × 4 =
// 176400 and a block align of 2 channels × 2 bytes = 4.
std::array<uint8_t, kHeaderBytes> HeaderBytes() {
  std::array<uint8_t, kHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  Le32(h.data() + 4, kPlaceholderData + 36);
  std::memcpy(h.data() + 8, "WAVE", 4);
  std::memcpy(h.data() + 12, "fmt ", 4);
  Le32(h.data() + 16, 16);
  Le16(h.data() + 20, 1);
  Le16(h.data() + 22, 2);
  Le32(h.data() + 24, 44100);
  Le32(h.data() + 28, 176400);
  Le16(h.data() + 32, 4);
  Le16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  Le32(h.data() + 40, kPlaceholderData);
  return h;
}

// Walks the field sizes to find the one covering the offset. Offset 22 passes 4+4+4+4+4+2+2
// boundaries and lands in "numChannels". Offsets of 44 or more give the last field's name.
const char* HeaderFieldAt(size_t offset) {
  size_t at = 0;
  for (const Field& f : kFields) {
    if (offset < at + f.size) return f.name;
    at += f.size;
  }
  return kFields[std::size(kFields) - 1].name;
}

bool WriteHeader(int fd, const char* fileLabel) {
  const auto h = HeaderBytes();
  size_t done = 0;
  int error = 0;
  while (done < h.size()) {
    const ssize_t n = ::pwrite(fd, h.data() + done, h.size() - done, static_cast<off_t>(done));
    // A write interrupted by a signal is retried. A write of zero bytes is reported as ENOSPC.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (done == h.size()) return true;
  // A full disk fails every field alike: it is said once.
  AfxMessageBox(std::string("Failed writing ") + HeaderFieldAt(done) + " to " + fileLabel + ": " +
                std::strerror(error));
  return false;
}

bool PatchSizes(int fd, uint64_t dataBytes) {
  uint8_t riff[4], data[4];
  Le32(riff, static_cast<uint32_t>(dataBytes + 36));
  Le32(data, static_cast<uint32_t>(dataBytes));
  // Both writes are attempted even when the first one fails.
  const bool a = PutAt(fd, 4, riff, 4);
  const bool b = PutAt(fd, 40, data, 4);
  return a && b;
}

int ProcessCaptured(int16_t* pcm, size_t count, int levelPercent, float boost, bool invert) {
  auto* bytes = reinterpret_cast<uint8_t*>(pcm);
  const uint32_t length = static_cast<uint32_t>(count * 2);
  // The level applies only for 0..99, and the boost only for 1.0 or more. The peak is taken after
  // both, but before inversion.
  if (levelPercent >= 0 && levelPercent < 100) samples::GainPercent(bytes, length, levelPercent);
  if (boost >= 1.0f) samples::GainClamped(bytes, length, boost);
  const int peak = samples::PositivePeak(bytes, length);
  if (invert) samples::Invert(bytes, length);
  return peak;
}

int16_t MixSample(int16_t a, int16_t b) {
  const double x = a, y = b;
  double r = x + y;
  // For two positive samples of 16384 this gives 32768 - 16384 × 16384 / 32768 = 24576; two
  // samples of -16384 give -24576. Samples of opposite sign are simply added.
  if (a > 0 && b > 0) r = x + y - x * y / 32768.0;
  else if (a < 0 && b < 0) r = x + y + x * y / 32768.0;
  return samples::Clamp16(r);
}

bool CheckCdFormat(const std::string& path, std::string* reason) {
  // Opened without blocking: a named pipe would otherwise keep the check waiting for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (reason) *reason = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  namespace wav = platform::wav;
  wav::Layout layout;
  struct stat st {};
  // A non-regular file, or a failed fstat, is reported as "not a WAV file" without its header
  // being read.
  const wav::Fault fault = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                               ? wav::ReadLayout(fd, static_cast<uint64_t>(st.st_size), wav::Accept::kCdAudio, &layout)
                               : wav::Fault::kNotWave;
  ::close(fd);
  switch (fault) {
    case wav::Fault::kNone:
      // Only the plain header the program's own takes have.
      if (layout.dataOffset == kHeaderBytes) return true;
      if (reason) *reason = path + " is not 44100 Hz 16-bit stereo PCM behind a plain 44-byte header";
      return false;
    case wav::Fault::kRefusedFormat:
    case wav::Fault::kNoData:
      if (reason) *reason = path + " is not 44100 Hz 16-bit stereo PCM";
      return false;
    default:
      if (reason) *reason = path + " is not a WAV file";
      return false;
  }
}

}  // namespace takefile
