#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

// The first `bytes` bytes of the member at `index` named `name` (all of a smaller one), read
// without unpacking the rest of it; its size as the archive declares it in *size. Nothing for a
// link, for a member declared larger than maxBytes or one that cannot be read, and when the media
// module cannot be loaded.
std::optional<std::vector<uint8_t>> ReadMemberStart(const std::string& archive, long index, const std::string& name,
                                                    uint64_t maxBytes, size_t bytes, uint64_t* size);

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

// A new archive written as its data comes. Its first member is stored, not deflated (an MP3
// stream gains nothing from deflating), so that the start of it can be written again once it is
// whole; then whole files follow, deflated. Members are written one at a time.
class StreamWriter {
 public:
  // How far into the stored member a rewrite may reach.
  static constexpr size_t kRewritableBytes = 65536;

  virtual ~StreamWriter() = default;
  virtual bool BeginMember(const std::string& name) = 0;
  [[nodiscard]] virtual bool Write(const void* data, size_t size) = 0;
  // Replaces bytes of the stored member already written, within its first kRewritableBytes.
  virtual bool Rewrite(uint64_t at, const void* data, size_t size) = 0;
  virtual bool EndMember() = 0;
  // 0, or minizip's code (ZIP_ERRNO, -1, for a file that cannot be read or written).
  [[nodiscard]] virtual int AddFile(const std::string& source, const std::string& name) = 0;
  // Ends the archive; false when it is not whole.
  virtual bool Close() = 0;
  // The errno of the write into the archive that failed, 0 when none did.
  virtual int Error() const = 0;
};
// Creates the archive at path (replacing a file there); null when it cannot be made or the media
// module cannot be loaded.
std::unique_ptr<StreamWriter> OpenStreamWriter(const std::string& path);

}  // namespace platform::zip
