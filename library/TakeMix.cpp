#include "library/TakeMix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/TakeFile.h"
#include "platform/fs/Fs.h"
#include "platform/samples/Samples.h"
#include "platform/wav/WaveFile.h"
#include "shell/DiskFull.h"

namespace takemix {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to `size` bytes, less only at the end of the file; -1 on an error.
ssize_t ReadFull(int fd, uint8_t* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

std::string Failed(const std::string& what, const std::string& path) {
  return what + " \"" + path + "\": " + std::strerror(errno);
}

// Positions the file at the start of its audio; empty when it is there, else why not. The audio
// runs from there to the end of the file, whatever the header says: a take's sizes are the
// placeholders until the recording is patched, and they may still be.
std::string SeekToData(int fd, const std::string& path) {
  namespace wav = platform::wav;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Failed("Cannot read", path);
  wav::Layout layout;
  if (wav::ReadLayout(fd, static_cast<uint64_t>(st.st_size), wav::Accept::kCdAudio, &layout) != wav::Fault::kNone)
    return "Cannot read \"" + path + "\": it is not a WAV file of 44100 Hz 16-bit stereo PCM";
  if (::lseek(fd, static_cast<off_t>(layout.dataOffset), SEEK_SET) < 0) return Failed("Cannot read", path);
  return {};
}

}  // namespace

std::string SaveFailedText(const std::string& destPath, int error, bool hadFile) {
  const size_t slash = destPath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string("./") : destPath.substr(0, slash + 1);
  std::string text = platform::fs::IsNoSpace(error)
                         ? DiskFullText(folder) + "\n\n\"" + destPath + "\" could not be saved."
                         : "Cannot write \"" + destPath + "\": " + std::strerror(error) + ".";
  if (hadFile) text += "\nThe file that was there is kept as it was.";
  return text;
}

Result MixTakeWithMusic(const std::string& takePath, const std::string& musicPath, const std::string& destPath,
                        int adjust) {
  Result r;
  Fd take(::open(takePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (take.get() < 0) {
    r.error = Failed("Cannot open the recording", takePath);
    return r;
  }
  Fd music(::open(musicPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (music.get() < 0) {
    r.error = Failed("Cannot open the music", musicPath);
    return r;
  }
  r.error = SeekToData(take.get(), takePath);
  if (r.error.empty()) r.error = SeekToData(music.get(), musicPath);
  if (!r.error.empty()) return r;
  // The mix is made beside the destination and takes its name only when it is whole: a full disk
  // or a kill leaves the file that had the name as it was.
  const bool hadFile = platform::fs::FileExists(destPath);
  platform::fs::ReplacingFile dest;
  auto writeFailed = [&] {
    r.error = SaveFailedText(destPath, dest.Error(), hadFile);
    return r;
  };
  if (!dest.Open(destPath, 0644)) return writeFailed();
  const auto header = takefile::HeaderBytes();
  if (!dest.Write(header.data(), header.size())) return writeFailed();
  std::vector<uint8_t> a(kBlockBytes), b(kBlockBytes);
  uint64_t written = 0;
  adjust = std::clamp(adjust, -10, 10);
  const size_t offset = static_cast<size_t>(std::abs(adjust)) * kAdjustStepBytes;
  if (adjust < 0) {
    // The voice comes earlier: the take's first bytes are left out.
    if (ReadFull(take.get(), a.data(), offset) < 0) {
      r.error = Failed("Cannot read", takePath);
      return r;
    }
  } else if (adjust > 0) {
    // The voice comes later: the music plays alone first.
    const ssize_t n = ReadFull(music.get(), b.data(), offset);
    if (n < 0) {
      r.error = Failed("Cannot read", musicPath);
      return r;
    }
    if (!dest.Write(b.data(), static_cast<size_t>(n))) return writeFailed();
    written += static_cast<uint64_t>(n);
  }
  for (;;) {
    const ssize_t na = ReadFull(take.get(), a.data(), kBlockBytes);
    const ssize_t nb = ReadFull(music.get(), b.data(), kBlockBytes);
    if (na < 0 || nb < 0) {
      r.error = Failed("Cannot read", na < 0 ? takePath : musicPath);
      return r;
    }
    if (na == 0 && nb == 0) break;
    const size_t both = static_cast<size_t>(std::min(na, nb)) / 2;
    for (size_t i = 0; i < both; ++i)
      samples::Store16(b.data() + 2 * i, takefile::MixSample(samples::Load16(a.data() + 2 * i), samples::Load16(b.data() + 2 * i)));
    // Past the shorter block, the longer one is written as it is.
    if (na > nb) std::memcpy(b.data() + 2 * both, a.data() + 2 * both, static_cast<size_t>(na) - 2 * both);
    const size_t out = static_cast<size_t>(std::max(na, nb));
    if (!dest.Write(b.data(), out)) return writeFailed();
    written += out;
  }
  uint8_t riff[4], data[4];
  for (int i = 0; i < 4; ++i) {
    riff[i] = static_cast<uint8_t>((written + 36) >> (8 * i));
    data[i] = static_cast<uint8_t>(written >> (8 * i));
  }
  if (!dest.WriteAt(4, riff, 4) || !dest.WriteAt(40, data, 4) || !dest.Commit()) return writeFailed();
  r.ok = true;
  return r;
}

}  // namespace takemix
