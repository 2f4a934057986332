/*
 * Opens a WAV file and walks its RIFF chunks to find the first "fmt " and "data" chunks, then
 * reads the audio data in order. Chunk sizes are clipped to the end of the RIFF chunk and of the
 * file. Only 44100 Hz 16-bit stereo PCM is accepted, plain or extensible with the PCM sub-format.
 * Each failure goes through Fail, which records the text, drops the format and closes the file.
 * EndedShort compares the file's stamp with the one taken at Open to detect changes made while
 * reading.
 */
#include "playback/RiffWaveReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/log/Log.h"
#include "playback/PcmFormat.h"

namespace {

constexpr size_t kIoBufferBytes = 64 * 1024;
// The base fmt fields; 18 bytes include the cbSize word.
constexpr uint32_t kFmtBaseBytes = 16;
constexpr uint32_t kFmtWithSizeBytes = 18;
// Extensible headers carry valid bits (2), channel mask (4) and the sub-format GUID (16).
constexpr uint16_t kExtensibleExtraBytes = 22;
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Seeks and reads exactly bytes; a short read returns false.
bool ReadAt(std::FILE* f, uint64_t offset, void* out, size_t bytes) {
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, bytes, f) == bytes;
}

bool IsPlayableFormat(const WaveFormat& f) {
  bool pcm = f.formatTag == WaveFormat::kTagPcm;
  // Both the announced cbSize and the bytes actually read must hold the 22 extra bytes.
  if (f.formatTag == WaveFormat::kTagExtensible && f.cbSize >= kExtensibleExtraBytes &&
      f.extra.size() >= kExtensibleExtraBytes) {
    const uint16_t validBits = Le16(f.extra.data());
    // The sub-format starts at offset 6, after valid bits (2) and channel mask (4); valid bits of
    // 0 or 16 are accepted.
    pcm = std::memcmp(f.extra.data() + 6, kPcmSubFormat, sizeof kPcmSubFormat) == 0 &&
          (validBits == 0 || validBits == 16);
  }
  return pcm && f.channels == pcm::kChannels && f.samplesPerSec == pcm::kSampleRate &&
         f.bitsPerSample == 8 * pcm::kBytesPerSample;
}

}  // namespace

CRiffWaveReader::~CRiffWaveReader() {
  Close();
  FreeFormat();
}

void CRiffWaveReader::FreeFormat() {
  format_ = WaveFormat();
  haveFormat_ = false;
}

void CRiffWaveReader::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  dataOffset_ = 0;
  dataSize_ = 0;
  remaining_ = 0;
}

HRESULT CRiffWaveReader::Fail(std::string text) {
  platform::DebugTrace("CRiffWaveReader: %s\n", text.c_str());
  error_ = std::move(text);
  FreeFormat();
  Close();
  return E_FAIL;
}

HRESULT CRiffWaveReader::Open(const std::string& path) {
  Close();
  FreeFormat();
  error_.clear();

  // Opened without blocking so a named pipe or device given as a song cannot hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return Fail("The WAV file \"" + path + "\" cannot be opened: " + std::strerror(errno) + ".");
  struct stat st {};
  // Anything but a regular file is refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail("\"" + path + "\" is not a readable file.");
  }
  // Blocking is restored so that later reads wait for data.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file_ = fdopen(fd, "rb");
  if (!file_) {
    ::close(fd);
    return Fail("The WAV file \"" + path + "\" cannot be opened.");
  }
  ioBuffer_.resize(kIoBufferBytes);
  // ioBuffer_ serves as the stream's buffer, so it has to stay in place while file_ is open.
  setvbuf(file_, ioBuffer_.data(), _IOFBF, ioBuffer_.size());
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  opened_ = platform::fs::StampOf(fd);
  cutShort_ = false;

  uint8_t head[12];
  if (!ReadAt(file_, 0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return Fail("\"" + path + "\" is not a WAV file.");
  riffDataOffset_ = 8;
  // Every chunk is read only within the RIFF chunk, and the RIFF chunk only within the file.
  const uint64_t riffEnd = std::min<uint64_t>(riffDataOffset_ + Le32(head + 4), fileSize);

  bool haveFmt = false;
  bool haveData = false;
  // Chunks begin at offset 12, after the "WAVE" tag.
  uint64_t pos = riffDataOffset_ + 4;
  while (pos + 8 <= riffEnd && !(haveFmt && haveData)) {
    uint8_t chunk[8];
    if (!ReadAt(file_, pos, chunk, sizeof chunk)) break;
    const uint32_t size = Le32(chunk + 4);
    const uint64_t body = pos + 8;
    // An oversized chunk, e.g. a data size of 0xFFFFFFFF, is cut to what is left of the RIFF
    // chunk.
    const uint64_t inside = std::min<uint64_t>(size, riffEnd - body);

    if (!haveFmt && std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < kFmtBaseBytes || inside < kFmtBaseBytes)
        return Fail("The format chunk of \"" + path + "\" is damaged.");
      uint8_t base[kFmtBaseBytes];
      if (!ReadAt(file_, body, base, sizeof base))
        return Fail("The format chunk of \"" + path + "\" cannot be read.");
      format_.formatTag = Le16(base);
      format_.channels = Le16(base + 2);
      format_.samplesPerSec = Le32(base + 4);
      format_.avgBytesPerSec = Le32(base + 8);
      format_.blockAlign = Le16(base + 12);
      format_.bitsPerSample = Le16(base + 14);
      format_.cbSize = 0;
      // Plain PCM reads no extra bytes.
      if (format_.formatTag != WaveFormat::kTagPcm && inside >= kFmtWithSizeBytes) {
        uint8_t sizeWord[2];
        if (!ReadAt(file_, body + kFmtBaseBytes, sizeWord, sizeof sizeWord))
          return Fail("The format chunk of \"" + path + "\" cannot be read.");
        // The extra bytes are taken only from the chunk that announces them.
        const uint64_t room = inside - kFmtWithSizeBytes;
        // cbSize 22 announced in a chunk with only 20 bytes after the base gives room 2 and cbSize
        // 2.
        format_.cbSize = static_cast<uint16_t>(std::min<uint64_t>(Le16(sizeWord), room));
        format_.extra.resize(format_.cbSize);
        if (format_.cbSize > 0 &&
            !ReadAt(file_, body + kFmtWithSizeBytes, format_.extra.data(), format_.cbSize))
          return Fail("The format chunk of \"" + path + "\" cannot be read.");
      }
      haveFormat_ = true;
      haveFmt = true;
    } else if (!haveData && std::memcmp(chunk, "data", 4) == 0) {
      dataOffset_ = body;
      // inside never exceeds the 32-bit size, so the cast keeps it whole.
      dataSize_ = static_cast<uint32_t>(inside);
      haveData = true;
    }
    // Chunks are word aligned: an odd-sized chunk is followed by one pad byte.
    pos = body + size + (size & 1u);
  }

  if (!haveFmt) return Fail("\"" + path + "\" has no format chunk.");
  // The format is checked before the data chunk, so a wrong format is reported even when data is
  // missing.
  if (!IsPlayableFormat(format_)) {
    return Fail("\"" + path + "\" is not 44100 Hz, 16-bit stereo PCM (it is " +
                std::to_string(format_.samplesPerSec) + " Hz, " +
                std::to_string(format_.bitsPerSample) + "-bit, " +
                std::to_string(format_.channels) + " channel(s), format " +
                std::to_string(format_.formatTag) + ").");
  }
  if (!haveData) return Fail("\"" + path + "\" has no audio data chunk.");
  if (fseeko(file_, static_cast<off_t>(dataOffset_), SEEK_SET) != 0)
    return Fail("\"" + path + "\" cannot be read.");
  remaining_ = dataSize_;
  return S_OK;
}

HRESULT CRiffWaveReader::Read(uint32_t bytesWanted, uint8_t* buffer, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  // A null buffer is allowed only when no bytes are asked for.
  if (!file_ || (!buffer && bytesWanted > 0)) {
    error_ = "No WAV file is open.";
    return E_FAIL;
  }
  const uint32_t count = std::min(bytesWanted, remaining_);
  if (count == 0) return S_OK;
  const size_t got = std::fread(buffer, 1, count, file_);
  if (got < count) {
    // The file shrank after it was opened: what is there is handed over, then the data ends.
    remaining_ = 0;
    cutShort_ = true;
    // A partial read hands over what was read with S_OK; reading nothing is an error.
    if (got == 0) {
      error_ = "The WAV file could not be read to the end of its data.";
      return E_FAIL;
    }
  } else {
    remaining_ -= count;
  }
  if (bytesRead) *bytesRead = static_cast<uint32_t>(got);
  return S_OK;
}

bool CRiffWaveReader::EndedShort() const {
  if (cutShort_) return true;
  // Without a stamp from Open, no change can be detected.
  if (!file_ || !opened_) return false;
  const std::optional<platform::fs::FileStamp> now = platform::fs::StampOf(fileno(file_));
  return now && platform::fs::WrittenSince(*opened_, *now);
}
