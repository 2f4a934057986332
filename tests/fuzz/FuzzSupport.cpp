#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/Fuzz.h"

namespace fuzz {

TempFile::TempFile(const uint8_t* data, size_t size, const char* suffix) {
  const char* dir = std::getenv("TMPDIR");
  std::snprintf(path_, sizeof path_, "%s/melodane-fuzz-XXXXXX%s", dir && *dir ? dir : "/tmp", suffix);
  int fd = mkstemps(path_, static_cast<int>(std::strlen(suffix)));
  if (fd < 0) return;
  ok_ = true;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) {
      ok_ = false;
      break;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
}

TempFile::~TempFile() {
  if (path_[0]) unlink(path_);
}

}  // namespace fuzz
