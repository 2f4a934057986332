#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/zip/ZipArchive.h"

// ZIP archives over minizip, inside the media module; the program reaches them through
// ZipArchive.h.
namespace platform::zip {

bool MinizipExtractMembers(const std::string& archive, const std::vector<MemberOut>& members);
std::unique_ptr<StreamWriter> MinizipOpenStreamWriter(const std::string& path);
WriteResult MinizipWriteArchive(const std::string& path, const std::vector<MemberIn>& members);

}  // namespace platform::zip
