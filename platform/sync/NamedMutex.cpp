/*
 * Takes a per-user lock across processes with flock on a file in the private runtime folder, and
 * records a Win32-style code for how that went. The lock lasts as long as the descriptor stays
 * open.
 */
#include "platform/sync/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/Fs.h"

namespace platform {

std::string NamedMutex::FileNameFor(const std::string& name) {
  std::string out;
  for (char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '{' || c == '}' || c == '.';
    out += plain ? c : '_';
  }
  return out;
}

NamedMutex::NamedMutex(const std::string& name) {
  // Cleared first, so an empty folder with no errno set is reported as EACCES.
  errno = 0;
  std::string folder = fs::PrivateRuntimeFolder();
  if (folder.empty()) {
    folderError_ = errno ? errno : EACCES;
    error_ = kErrorAccessDenied;
    return;
  }
  path_ = folder + FileNameFor(name) + ".lock";
  fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    error_ = errno == EACCES ? kErrorAccessDenied : 2;
    return;
  }
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // With LOCK_NB, flock fails at once with EWOULDBLOCK when another descriptor holds the lock,
    // instead of waiting.
    error_ = errno == EWOULDBLOCK ? kErrorAlreadyExists : kErrorAccessDenied;
    close(fd_);
    fd_ = -1;
  }
}

NamedMutex::~NamedMutex() {
  if (fd_ >= 0) close(fd_);  // releases the lock; the file stays for the next holder
}

}  // namespace platform
