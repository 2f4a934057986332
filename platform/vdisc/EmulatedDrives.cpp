#include "platform/vdisc/EmulatedDrives.h"

#include <cstdlib>

namespace platform::vdisc {

std::optional<std::vector<std::string>> EmulatedDriveFolders() {
  const char* value = std::getenv(kEmulatedDrivesVariable);
  if (!value) return std::nullopt;
  std::vector<std::string> folders;
  std::string list = value;
  size_t start = 0;
  // Splits on ':' and keeps only non-empty pieces. For example, "a::b:" gives {"a", "b"}, and an
  // empty value gives an empty list.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

}  // namespace platform::vdisc
