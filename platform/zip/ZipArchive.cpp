/*
 * Forwards each ZIP call to the media module, which does the work over minizip; when
 * GetMediaModule yields null, each call returns its failure value instead: false, nothing, a
 * default WriteResult or null.
 */
#include "platform/zip/ZipArchive.h"

#include "platform/media/MediaModule.h"

namespace platform::zip {

bool ExtractMembers(const std::string& archive, const std::vector<MemberOut>& members) {
  MediaModule* media = GetMediaModule();
  return media && media->ExtractZipMembers(archive, members);
}

std::optional<std::vector<uint8_t>> ReadMemberStart(const std::string& archive, long index, const std::string& name,
                                                    uint64_t maxBytes, size_t bytes, uint64_t* size) {
  MediaModule* media = GetMediaModule();
  if (!media) return std::nullopt;
  return media->ReadZipMemberStart(archive, index, name, maxBytes, bytes, size);
}

WriteResult WriteArchive(const std::string& path, const std::vector<MemberIn>& members) {
  MediaModule* media = GetMediaModule();
  // A default WriteResult reports created as false and error as 0 when the module is missing.
  return media ? media->WriteZipArchive(path, members) : WriteResult{};
}

std::unique_ptr<StreamWriter> OpenStreamWriter(const std::string& path) {
  MediaModule* media = GetMediaModule();
  return media ? media->OpenZipStreamWriter(path) : nullptr;
}

}  // namespace platform::zip
