#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/fs/Fs.h"
#include "platform/media/Reader.h"

// The file the audio player decodes a song into. It is made beside the output under a name of its
// own, starts with the bytes left for the caller's WAV header, and takes the output's name only
// once it is complete, so a failed decode leaves whatever the name held before. The reader's
// thread writes it while the owner asks how far it got.
class DecodeFile {
 public:
  using HRESULT = platform::media::HRESULT;

  DecodeFile() = default;
  ~DecodeFile() { Finish(false); }
  DecodeFile(const DecodeFile&) = delete;
  DecodeFile& operator=(const DecodeFile&) = delete;

  // Refuses an output that is the input itself (also through a link).
  HRESULT Open(const std::string& input, const std::string& output);
  void Write(const uint8_t* data, uint32_t length);
  // Closes the file; kept under the output name only when `keep` and every write and the close
  // worked, else removed.
  void Finish(bool keep);
  bool IsOpen() const {
    std::lock_guard<std::mutex> g(lock_);
    return file_ != nullptr;
  }

  // The bytes of audio written since the last ResetBytes.
  uint64_t Bytes() const { return bytes_; }
  void ResetBytes() { bytes_ = 0; }
  // S_OK once the file is complete and stands under the output name; E_PENDING while it is being
  // written; a failure when it could not be written.
  HRESULT Result() const { return result_; }
  // Why it could not be written, in words ("" when it could).
  std::string ErrorText() const {
    std::lock_guard<std::mutex> g(lock_);
    return error_;
  }

 private:
  mutable std::mutex lock_;
  std::unique_ptr<platform::fs::ReplacingFile> file_;
  std::string path_;
  std::string error_;
  bool failed_ = false;
  std::atomic<HRESULT> result_{0};
  std::atomic<uint64_t> bytes_{0};
};
