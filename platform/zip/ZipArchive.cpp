#include "platform/zip/ZipArchive.h"

#include "platform/media/MediaModule.h"

namespace platform::zip {

bool ExtractMembers(const std::string& archive, const std::vector<MemberOut>& members) {
  MediaModule* media = GetMediaModule();
  return media && media->ExtractZipMembers(archive, members);
}

WriteResult WriteArchive(const std::string& path, const std::vector<MemberIn>& members) {
  MediaModule* media = GetMediaModule();
  return media ? media->WriteZipArchive(path, members) : WriteResult{};
}

std::unique_ptr<StreamWriter> OpenStreamWriter(const std::string& path) {
  MediaModule* media = GetMediaModule();
  return media ? media->OpenZipStreamWriter(path) : nullptr;
}

}  // namespace platform::zip
