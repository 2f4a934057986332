/*
 * Writes a decoded WAV into a temporary file beside the output name and moves it over that name
 * only when Finish is asked to keep it and nothing failed. Open creates the file and reserves the
 * header bytes as zeros, Write appends data and counts bytes_, and Finish flushes, closes, then
 * renames or deletes the file. error_, failed_ and result_ record the outcome, all under lock_.
 * The calls go in the order Open, any number of Writes, then Finish.
 */
#include "playback/DecodeFile.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "playback/PcmFormat.h"

namespace media = platform::media;

DecodeFile::HRESULT DecodeFile::Open(const std::string& input, const std::string& output) {
  std::lock_guard<std::mutex> g(lock_);
  // Records the reason and the result, then returns the result for Open to pass on.
  auto refuse = [&](const std::string& why, HRESULT hr) {
    error_ = why;
    result_ = hr;
    return hr;
  };
  error_.clear();
  failed_ = false;
  if (output.empty()) return refuse("no output file was named", media::E_INVALIDARG);
  // Decoding a file over itself (also through a link) would destroy the song.
  struct stat in {}, out {};
  // Inputs starting with "http" skip the check; comparing device and inode catches the same file
  // under another name.
  if (strncasecmp(input.c_str(), "http", 4) != 0 && stat(input.c_str(), &in) == 0 &&
      stat(output.c_str(), &out) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
    return refuse(output + " is the file to decode", media::E_INVALIDARG);
  // The decoded file is made beside the output and takes its name only once it is complete, so a
  // failed decode leaves whatever the name held before.
  const size_t slash = output.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
  // "/music/a.wav" gives "/music/.a.wav.XXXXXX"; mkstemp fills in the X's and creates the file.
  std::string temp = dir + "." + base + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return refuse("cannot create a file beside " + output + ": " + std::strerror(errno), media::E_FAIL);
  file_ = fdopen(fd, "wb");
  if (!file_) {
    const int e = errno;
    ::close(fd);
    unlink(temp.c_str());
    return refuse("cannot write " + output + ": " + std::strerror(e), media::E_FAIL);
  }
  path_ = output;
  temp_ = temp;
  // Stays pending until Finish sets S_OK or E_FAIL.
  result_ = media::E_PENDING;
  const uint8_t zeros[pcm::kWavHeaderBytes] = {};
  if (fwrite(zeros, 1, sizeof zeros, file_) != sizeof zeros) {
    const int e = errno;
    fclose(file_);
    file_ = nullptr;
    unlink(temp.c_str());
    return refuse("cannot write " + output + ": " + std::strerror(e), media::E_FAIL);
  }
  return media::S_OK;
}

void DecodeFile::Write(const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> g(lock_);
  // After the first failure later writes are dropped, so error_ keeps the first cause.
  if (!file_ || failed_ || length == 0) return;
  const size_t wrote = fwrite(data, 1, length, file_);
  bytes_ += wrote;
  if (wrote != length) {
    failed_ = true;
    // A short write may leave errno at 0, so EIO stands in for it in the text.
    error_ = "cannot write " + path_ + ": " + std::strerror(errno ? errno : EIO);
  }
}

void DecodeFile::Finish(bool keep) {
  std::lock_guard<std::mutex> g(lock_);
  if (!file_) return;
  if (fflush(file_) != 0 && !failed_) {
    failed_ = true;
    error_ = "cannot write " + path_ + ": " + std::strerror(errno);
  }
  if (fclose(file_) != 0 && !failed_) {
    failed_ = true;
    error_ = "cannot write " + path_ + ": " + std::strerror(errno);
  }
  file_ = nullptr;
  bool kept = false;
  if (keep && !failed_) {
    if (rename(temp_.c_str(), path_.c_str()) == 0) {
      kept = true;
    } else {
      error_ = "cannot replace " + path_ + ": " + std::strerror(errno);
    }
  }
  // Removes the temporary file when keep is false, when any step failed, and when the rename
  // failed.
  if (!kept) unlink(temp_.c_str());
  result_ = kept ? media::S_OK : media::E_FAIL;
  temp_.clear();
}

