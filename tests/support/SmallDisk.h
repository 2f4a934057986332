#pragma once

#include <cstdint>
#include <string>

namespace testenv {

// A small file system of its own, a tmpfs of `bytes` mounted at `folder` (made when missing), so
// that a test can fill a disk and see what the program does then; unmounted when the object goes.
// Mounting needs the right to (root, as the tests run here); without it Mounted() is false and
// Why() says why, and the test skips.
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& Folder() const { return folder_; }
  // Fills the disk with a file of its own until fewer than `leave` bytes are free.
  bool Fill(uint64_t leave = 0);
  // Gives the filling back (the disk then has its room again).
  void Empty();
  uint64_t FreeBytes() const;

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace testenv
