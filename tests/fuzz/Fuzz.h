#pragma once

// What a harness gives: libFuzzer's entry point, and the seeds of its corpus, made in code.

#include <cstddef>
#include <cstdint>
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

}  // namespace fuzz
