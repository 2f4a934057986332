#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::vdisc {

// A disc's description or error list: far larger than any of these takes.
inline constexpr uint64_t kMaxTextFileBytes = 4u << 20;
// A regular file of at most kMaxTextFileBytes; nothing for anything else.
std::optional<std::string> ReadTextFile(const std::string& path);
// Writes through a temporary file beside path, flushed to disk, then renamed over it.
bool ReplaceFile(const std::string& path, const std::string& data);
// Flushes an existing file to disk.
bool SyncFile(const std::string& path);

}  // namespace platform::vdisc
