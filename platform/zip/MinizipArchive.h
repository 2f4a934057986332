#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/zip/ZipArchive.h"

// ZIP archives over minizip, inside the media module; the program reaches them through
// ZipArchive.h.
namespace platform::zip {

bool MinizipExtractMembers(const std::string& archive, const std::vector<MemberOut>& members);
std::optional<std::vector<uint8_t>> MinizipReadMemberStart(const std::string& archive, long index,
                                                           const std::string& name, uint64_t maxBytes, size_t bytes,
                                                           uint64_t* size);
std::unique_ptr<StreamWriter> MinizipOpenStreamWriter(const std::string& path);
WriteResult MinizipWriteArchive(const std::string& path, const std::vector<MemberIn>& members);

}  // namespace platform::zip
