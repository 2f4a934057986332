#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sync/NamedMutex.h"

// Built before the application object: creates the program's named mutex and keeps what the
// creation reported.
class CSingleInstanceGuard {
 public:
  explicit CSingleInstanceGuard(const std::string& name)
      : mutex_(std::make_unique<platform::NamedMutex>(name)), error_(mutex_->CreationError()) {}

  // Any error counts: the mutex exists already, or another copy's lock could not be had. A
  // private runtime folder that cannot be made or used is no sign of another copy.
  bool AlreadyRunning() const { return error_ != 0 && !RuntimeFolderFailed(); }
  bool RuntimeFolderFailed() const { return mutex_->FolderError() != 0; }
  int RuntimeFolderError() const { return mutex_->FolderError(); }
  uint32_t CreationError() const { return error_; }
  // The activation socket of the running copy lies beside its lock.
  std::string SocketPath() const {
    std::string p = mutex_->Path();
    return p.empty() ? p : p.substr(0, p.size() - 5) + ".sock";
  }

 private:
  std::unique_ptr<platform::NamedMutex> mutex_;
  uint32_t error_;
};
