#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A named mutex that other processes of the same user see: an flock'ed file named after the mutex
// in the user's private runtime folder (platform::fs::PrivateRuntimeFolder). Being per user, another user's copy never collides.
class NamedMutex {
 public:
  explicit NamedMutex(const std::string& name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // What creating it reported, as the Win32 codes: 0 created new, 183 already exists
  // (another process holds it), 5 access denied, other codes for other failures.
  uint32_t CreationError() const { return error_; }
  bool Held() const { return fd_ >= 0 && error_ == 0; }
  // Set when the private runtime folder itself could not be made or used (then no other process
  // can hold the mutex either): the errno value that says why.
  int FolderError() const { return folderError_; }
  // The file the lock lives in; other per-name objects (the activation socket) sit beside it.
  const std::string& Path() const { return path_; }

  static std::string FileNameFor(const std::string& name);

 private:
  std::string path_;
  int fd_ = -1;
  uint32_t error_ = 0;
  int folderError_ = 0;
};

constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorAccessDenied = 5;

}  // namespace platform
