#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reading members out of ZIP archives and writing new ones, over minizip (in the media module).
namespace platform::zip {

// A member to take out: its index in the central directory, the name it must carry there, and
// the file it is written to.
struct MemberOut {
  long index = -1;
  std::string name;
  std::string path;
  uint64_t maxBytes = UINT64_MAX;  // a member larger than this, as declared or as read, is refused
};
// Writes each member to its file, which must not exist yet (a link is never followed, nor is a
// member that is a link written). True when every member was written whole and matched its
// checksum; a member that was not is removed, and the caller removes the others. False also when
// the media module cannot be loaded.
bool ExtractMembers(const std::string& archive, const std::vector<MemberOut>& members);

// A file to put in, under this member name.
struct MemberIn {
  std::string source;
  std::string name;
};
struct WriteResult {
  bool created = false;  // the archive file could be made
  int error = 0;         // 0, or minizip's code (ZIP_ERRNO, -1, for a file that cannot be read)
  size_t member = 0;     // the member being written when it failed
};
// Writes a new archive of these files, deflated, at path (replacing a file there).
WriteResult WriteArchive(const std::string& path, const std::vector<MemberIn>& members);

}  // namespace platform::zip
