#include "library/TakeMix.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/TakeFile.h"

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
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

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

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  size_t put = 0;
  while (put < size) {
    const ssize_t n = ::write(fd, data + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  return true;
}

std::string Failed(const std::string& what, const std::string& path) {
  return what + " \"" + path + "\": " + std::strerror(errno);
}

}  // namespace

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
  Fd dest(::open(destPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (dest.get() < 0) {
    r.error = Failed("Cannot create", destPath);
    return r;
  }
  takefile::WriteHeader(dest.get(), "pMixFile");
  if (::lseek(dest.get(), takefile::kHeaderBytes, SEEK_SET) < 0 ||
      ::lseek(take.get(), takefile::kHeaderBytes, SEEK_SET) < 0 ||
      ::lseek(music.get(), takefile::kHeaderBytes, SEEK_SET) < 0) {
    r.error = Failed("Cannot read", takePath);
    return r;
  }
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
    if (!WriteAll(dest.get(), b.data(), static_cast<size_t>(n))) {
      r.error = Failed("Cannot write", destPath);
      return r;
    }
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
    for (size_t i = 0; i < both; ++i) {
      int16_t x, y;
      std::memcpy(&x, a.data() + 2 * i, 2);
      std::memcpy(&y, b.data() + 2 * i, 2);
      const int16_t m = takefile::MixSample(x, y);
      std::memcpy(b.data() + 2 * i, &m, 2);
    }
    // Past the shorter block, the longer one is written as it is.
    if (na > nb) std::memcpy(b.data() + 2 * both, a.data() + 2 * both, static_cast<size_t>(na) - 2 * both);
    const size_t out = static_cast<size_t>(std::max(na, nb));
    if (!WriteAll(dest.get(), b.data(), out)) {
      r.error = Failed("Cannot write", destPath);
      return r;
    }
    written += out;
  }
  takefile::PatchSizes(dest.get(), written);
  if (!dest.Close()) {
    r.error = Failed("Cannot write", destPath);
    return r;
  }
  r.ok = true;
  return r;
}

}  // namespace takemix
