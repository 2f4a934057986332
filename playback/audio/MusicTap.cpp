/*
 * Keeps one open WAV file that a sound engine's played audio is copied into: Start creates it and
 * writes the header one field at a time, Append adds buffers, and Finish patches the two size
 * fields and closes it. A process-wide session, under its own mutex and apart from each tap's
 * lock, lets a later Start reopen the same file and go on after the data already there. Finish and
 * the next Start record the tap's byte count in the session, and the following Start continues
 * from that count.
 */
#include "playback/audio/MusicTap.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/fs/Fs.h"
#include "platform/audio/PcmFormat.h"

namespace {

// The header's fields by name, as the failure texts call them.
struct Field {
  // The offsets and sizes follow the 44-byte CD WAV header, so the field lists end at byte 44.
  const char* name;
  int offset, bytes;
};
constexpr Field kFields[] = {
    {"chunkID", 0, 4},      {"chunkSize", 4, 4},     {"format", 8, 4},         {"subChunk1ID", 12, 4},
    {"subChunk1Size", 16, 4}, {"audioFormat", 20, 2}, {"numChannels", 22, 2},  {"sampleRate", 24, 4},
    {"byteRate", 28, 4},    {"blockAlign", 32, 2},   {"bitsPerSample", 34, 2}, {"subChunk2ID", 36, 4},
    {"subChunk2Size", 40, 4},
};

// Retries a write that a signal broke off. A write of zero bytes counts as a failure. Bytes
// already written are still added to *written when a later write fails.
bool WriteAll(int fd, const uint8_t* data, size_t length, uint64_t* written = nullptr) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
    if (written) *written += static_cast<uint64_t>(n);
  }
  return true;
}

// Stores v little-endian at a fixed offset, and leaves the file's write position where it was.
bool WriteAt(int fd, off_t offset, uint32_t v) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return pwrite(fd, b, 4, offset) == 4;
}

struct Session {
  std::mutex lock;
  bool active = false;
  std::string path;  // empty until the session's first tap
  std::chrono::steady_clock::time_point origin;
  uint64_t bytes = 0;  // data bytes in the file after the last tap
};
Session& TheSession() {
  static Session s;
  return s;
}

// Continues the session's file: silence up to the time since the first tap started, then the
// next song. False when this tap starts a file of its own.
bool ContinueSession(const std::string& path, int* fd, uint64_t* bytes) {
  Session& s = TheSession();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.active) return false;
  const auto now = std::chrono::steady_clock::now();
  // A new path, or no file yet, makes this tap the session's first, and its start becomes the time
  // origin for later songs.
  if (s.path.empty() || s.path != path) {
    s.path = path;
    s.origin = now;
    s.bytes = 0;
    return false;
  }
  *fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  // The data goes on at 44 plus the bytes recorded so far, just past the header.
  if (*fd < 0 || lseek(*fd, static_cast<off_t>(44 + s.bytes), SEEK_SET) < 0) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
    // If the file cannot be reopened, the session forgets its path and this tap creates a fresh
    // file.
    s.path.clear();
    return false;
  }
  *bytes = s.bytes;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - s.origin).count();
  // The elapsed time is turned into CD frames: 1000 ms gives 1000 * 441 / 10 = 44100 frames, which
  // are then multiplied by the frame size.
  const uint64_t due = static_cast<uint64_t>(ms) * 441 / 10 * pcm::kFrameBytes;
  // If the data already reaches the due time, no silence is added.
  if (due > *bytes) {
    const std::vector<uint8_t> silence(due - *bytes, 0);
    WriteAll(*fd, silence.data(), silence.size(), bytes);
  }
  return true;
}

void NoteSessionBytes(uint64_t bytes) {
  Session& s = TheSession();
  std::lock_guard<std::mutex> g(s.lock);
  // Outside a session the count is ignored.
  if (s.active) s.bytes = bytes;
}

}  // namespace

std::string MusicTap::Path() {
  const std::string folder = platform::fs::PrivateTempFolder();
  return folder.empty() ? std::string() : folder + "music.wav";
}

void MusicTap::BeginSession() {
  Session& s = TheSession();
  std::lock_guard<std::mutex> g(s.lock);
  s.active = true;
  s.path.clear();
  s.bytes = 0;
}

void MusicTap::EndSession() {
  Session& s = TheSession();
  std::lock_guard<std::mutex> g(s.lock);
  s.active = false;
  s.path.clear();
}

std::string MusicTap::Start(const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  // The closing tap's length is recorded before its descriptor goes, so a continuing tap starts
  // after it.
  if (fd_ >= 0) NoteSessionBytes(bytes_);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  bytes_ = 0;
  if (path.empty()) return "Failed opening pCopyBufFile";
  if (ContinueSession(path, &fd_, &bytes_)) return "";
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd_ < 0) return "Failed opening pCopyBufFile";
  const auto header = pcm::CdWavHeader(kProvisionalFrames * pcm::kFrameBytes);
  for (const Field& f : kFields) {
    if (!WriteAll(fd_, header.data() + f.offset, static_cast<size_t>(f.bytes))) {
      close(fd_);
      fd_ = -1;
      return std::string("Failed writing ") + f.name + " to pCopyBufFile";
    }
  }
  return "";
}

void MusicTap::Append(const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> g(lock_);
  if (fd_ < 0 || length == 0) return;
  WriteAll(fd_, data, length, &bytes_);
}

bool MusicTap::Finish() {
  std::lock_guard<std::mutex> g(lock_);
  if (fd_ < 0) return true;
  // The data size is capped at 0xFFFFFFFF - 36, so chunkSize (size + 36, at offset 4) still fits
  // in 32 bits. subChunk2Size goes at offset 40.
  const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(bytes_, 0xFFFFFFFFu - 36));
  const bool ok = WriteAt(fd_, 4, size + 36) && WriteAt(fd_, 40, size);
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  // The session is updated even if patching the header failed.
  NoteSessionBytes(bytes_);
  return ok && closed;
}

bool MusicTap::IsOpen() const {
  std::lock_guard<std::mutex> g(lock_);
  return fd_ >= 0;
}

uint64_t MusicTap::BytesWritten() const {
  std::lock_guard<std::mutex> g(lock_);
  return bytes_;
}
