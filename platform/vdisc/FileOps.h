#pragma once

#include <optional>
#include <string>

namespace platform::vdisc {

std::optional<std::string> ReadTextFile(const std::string& path);
// Writes through a temporary file beside path, flushed to disk, then renamed over it.
bool ReplaceFile(const std::string& path, const std::string& data);
// Flushes an existing file to disk.
bool SyncFile(const std::string& path);

}  // namespace platform::vdisc
