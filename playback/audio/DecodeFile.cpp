#include "playback/audio/DecodeFile.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/audio/PcmFormat.h"

namespace media = platform::media;

DecodeFile::HRESULT DecodeFile::Open(const std::string& input, const std::string& output) {
  std::lock_guard<std::mutex> g(lock_);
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
  if (strncasecmp(input.c_str(), "http", 4) != 0 && stat(input.c_str(), &in) == 0 &&
      stat(output.c_str(), &out) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
    return refuse(output + " is the file to decode", media::E_INVALIDARG);
  // The decoded file is made beside the output and takes its name only once it is complete, so a
  // failed decode leaves whatever the name held before. It gets the mode any new file of the user
  // gets (0666 less the umask), like the songs beside it.
  auto file = std::make_unique<platform::fs::ReplacingFile>();
  if (!file->Open(output, 0666))
    return refuse("cannot create a file beside " + output + ": " + std::strerror(file->Error()), media::E_FAIL);
  const uint8_t zeros[pcm::kWavHeaderBytes] = {};
  if (!file->Write(zeros, sizeof zeros))
    return refuse("cannot write " + output + ": " + std::strerror(file->Error()), media::E_FAIL);
  file_ = std::move(file);
  path_ = output;
  result_ = media::E_PENDING;
  return media::S_OK;
}

void DecodeFile::Write(const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> g(lock_);
  if (!file_ || failed_ || length == 0) return;
  if (file_->Write(data, length)) {
    bytes_ += length;
  } else {
    failed_ = true;
    error_ = "cannot write " + path_ + ": " + std::strerror(file_->Error());
  }
}

void DecodeFile::Finish(bool keep) {
  std::lock_guard<std::mutex> g(lock_);
  if (!file_) return;
  bool kept = false;
  if (keep && !failed_) {
    kept = file_->Commit();
    if (!kept) error_ = "cannot replace " + path_ + ": " + std::strerror(file_->Error());
  } else {
    file_->Abandon();
  }
  file_.reset();
  result_ = kept ? media::S_OK : media::E_FAIL;
}

