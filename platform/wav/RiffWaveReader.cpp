/*
 * Opens a WAV file as a buffered stdio stream, checks its header through wav::ReadLayout and hands
 * out its data chunk in pieces. Open must come first. Read counts remaining_ down from the data
 * size. Close, or any failure through Fail, drops the stream and the format together. A file stamp
 * taken at Open lets EndedShort tell whether the file changed while it was read.
 */
#include "platform/wav/RiffWaveReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/log/Log.h"

using platform::media::E_FAIL;
using platform::media::S_OK;
namespace wav = platform::wav;

namespace {
constexpr size_t kIoBufferBytes = 64 * 1024;
}  // namespace

CRiffWaveReader::~CRiffWaveReader() {
  Close();
  FreeFormat();
}

void CRiffWaveReader::FreeFormat() {
  format_ = wav::WaveFormat();
  haveFormat_ = false;
}

void CRiffWaveReader::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  dataOffset_ = 0;
  dataSize_ = 0;
  remaining_ = 0;
}

// Each failing path of Open ends here, so nothing of a half-opened file is kept.
CRiffWaveReader::HRESULT CRiffWaveReader::Fail(std::string text) {
  platform::DebugTrace("CRiffWaveReader: %s\n", text.c_str());
  error_ = std::move(text);
  FreeFormat();
  Close();
  return E_FAIL;
}

CRiffWaveReader::HRESULT CRiffWaveReader::Open(const std::string& path) {
  // Clearing first means a failed Open keeps nothing of the file opened before. It also frees the
  // old stream before ioBuffer_ is resized below.
  Close();
  FreeFormat();
  error_.clear();

  // Opened without blocking so a named pipe or device given as a song cannot hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return Fail("The WAV file \"" + path + "\" cannot be opened: " + std::strerror(errno) + ".");
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail("\"" + path + "\" is not a readable file.");
  }
  // Blocking reads are restored once the fd is known to name a regular file.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // From here the stream owns fd; fd is closed by hand only when fdopen fails.
  file_ = fdopen(fd, "rb");
  if (!file_) {
    ::close(fd);
    return Fail("The WAV file \"" + path + "\" cannot be opened.");
  }
  ioBuffer_.resize(kIoBufferBytes);
  // setvbuf is called before any I/O on the stream, as it must be. The buffer is a member, so it
  // lives as long as file_.
  setvbuf(file_, ioBuffer_.data(), _IOFBF, ioBuffer_.size());
  opened_ = platform::fs::StampOf(fd);
  cutShort_ = false;

  wav::Layout layout;
  // ReadLayout reads with pread, so the stream position is set afterwards by the seek below.
  const wav::Fault fault = wav::ReadLayout(fd, static_cast<uint64_t>(st.st_size), wav::Accept::kCdAudio, &layout);
  const wav::WaveFormat& f = layout.format;
  switch (fault) {
    case wav::Fault::kNone: break;
    case wav::Fault::kNotWave: return Fail("\"" + path + "\" is not a WAV file.");
    case wav::Fault::kDamagedFormat: return Fail("The format chunk of \"" + path + "\" is damaged.");
    case wav::Fault::kUnreadable: return Fail("The format chunk of \"" + path + "\" cannot be read.");
    case wav::Fault::kNoFormat: return Fail("\"" + path + "\" has no format chunk.");
    case wav::Fault::kRefusedFormat:
      return Fail("\"" + path + "\" is not 44100 Hz, 16-bit stereo PCM (it is " + std::to_string(f.samplesPerSec) +
                  " Hz, " + std::to_string(f.bitsPerSample) + "-bit, " + std::to_string(f.channels) +
                  " channel(s), format " + std::to_string(f.formatTag) + ").");
    case wav::Fault::kNoData: return Fail("\"" + path + "\" has no audio data chunk.");
  }
  format_ = layout.format;
  haveFormat_ = true;
  dataOffset_ = layout.dataOffset;
  dataSize_ = layout.dataSize;
  if (fseeko(file_, static_cast<off_t>(dataOffset_), SEEK_SET) != 0) return Fail("\"" + path + "\" cannot be read.");
  remaining_ = dataSize_;
  return S_OK;
}

CRiffWaveReader::HRESULT CRiffWaveReader::Read(uint32_t bytesWanted, uint8_t* buffer, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (!file_ || (!buffer && bytesWanted > 0)) {
    error_ = "No WAV file is open.";
    return E_FAIL;
  }
  // With 1000 bytes left and 4096 wanted, 1000 are read. With nothing left the call succeeds with
  // 0 bytes.
  const uint32_t count = std::min(bytesWanted, remaining_);
  if (count == 0) return S_OK;
  const size_t got = std::fread(buffer, 1, count, file_);
  if (got < count) {
    // The file shrank after it was opened: what is there is handed over, then the data ends.
    remaining_ = 0;
    cutShort_ = true;
    // A partial read still succeeds with what it got; only a read of nothing fails.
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
  if (!file_ || !opened_) return false;
  // Compares a fresh stamp of the open file with the one taken at Open.
  const std::optional<platform::fs::FileStamp> now = platform::fs::StampOf(fileno(file_));
  return now && platform::fs::WrittenSince(*opened_, *now);
}
