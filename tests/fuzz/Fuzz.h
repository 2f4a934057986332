#pragma once

// What a harness gives: libFuzzer's entry point, and the seeds of its corpus, made in code.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds();

// A temporary file holding the input, for readers that take a path; removed with the object.
class TempFile {
 public:
  TempFile(const uint8_t* data, size_t size, const char* suffix);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* Path() const { return path_; }
  bool Ok() const { return ok_; }

 private:
  char path_[4096] = {};
  bool ok_ = false;
};

// A folder of the process's own ("/" at the end), made at the first call and removed at exit.
// HOME, TMPDIR and the XDG folders point into it, so settings, the registry and temp files
// of the readers never touch the user's.
const std::string& WorkDir();
// A new, empty folder under WorkDir() ("/" at the end); the one of the previous call is removed.
std::string FreshFolder(const char* name);
// Writes the bytes to path; false when that fails.
bool WriteFile(const std::string& path, const uint8_t* data, size_t size);
inline bool WriteFile(const std::string& path, const std::string& text) {
  return WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
// The file's bytes, empty when it cannot be read.
std::vector<uint8_t> ReadFile(const std::string& path);
// Bytes of a text, for seeds.
inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace fuzz
