/*
 * Wraps minizip to read and write zip archives. Extraction walks the members in archive order and
 * checks each one's name. It refuses links and oversized members and writes each member to a new
 * file, which is removed again when its data or checksum is wrong. MinizipStreamWriter writes one
 * stored member whose first bytes may change after they were written: it keeps those bytes, builds
 * the checksum from them and from the rest, and after the archive is closed writes them again at
 * the member's data offset. MinizipWriteArchive deflates whole files into a new archive and
 * reports which member failed.
 */
#include "platform/zip/MinizipArchive.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::zip {

namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The current member's information, when its name is `expected`.
bool CurrentIs(unzFile zip, const std::string& expected, unz_file_info64* info) {
  // The first call only learns the name length; the second fetches the name into a buffer one byte
  // longer.
  if (unzGetCurrentFileInfo64(zip, info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  // Names run to 65535 bytes; the kit terminates a name only when the buffer has room.
  std::vector<char> name(static_cast<size_t>(info->size_filename) + 1, '\0');
  if (unzGetCurrentFileInfo64(zip, info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
      UNZ_OK)
    return false;
  // Compared over the stated length, not up to a terminator.
  return std::string(name.data(), info->size_filename) == expected;
}

// Whether the member may be read at all: no link, and no larger than allowed.
bool Readable(const unz_file_info64& info, uint64_t maxBytes) {
  // In a zip, host 3 in the high byte of the version marks a Unix creator, whose mode sits in the
  // high 16 bits of the external attributes. For other hosts only the size is checked.
  const bool unixHost = (info.version >> 8) == 3;
  if (unixHost && S_ISLNK(static_cast<mode_t>(info.external_fa >> 16))) return false;
  return info.uncompressed_size <= maxBytes;
}

// Writes the current member of the archive to path, refusing links; false when the member was
// not written whole or its data does not match its checksum.
bool ExtractCurrent(unzFile zip, const unz_file_info64& info, const std::string& path, uint64_t maxBytes) {
  if (!Readable(info, maxBytes)) return false;
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
  // O_EXCL and O_NOFOLLOW mean an existing file or link at path is never written through; the new
  // file is readable by its owner only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    unzCloseCurrentFile(zip);
    return false;
  }
  std::vector<uint8_t> buf(65536);
  uint64_t total = 0;
  bool ok = true;
  while (true) {
    const int got = unzReadCurrentFile(zip, buf.data(), static_cast<unsigned>(buf.size()));
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    // Stops as soon as the stream yields more than the declared size.
    if (total + static_cast<uint64_t>(got) > info.uncompressed_size) {
      ok = false;  // more data than the member declares
      break;
    }
    if (::write(fd, buf.data(), static_cast<size_t>(got)) != got) {
      ok = false;
      break;
    }
    total += static_cast<uint64_t>(got);
  }
  // Reached after every loop exit, so the member is closed on every path past unzOpenCurrentFile.
  if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;  // a checksum that does not match
  if (::close(fd) != 0) ok = false;
  if (total != info.uncompressed_size) ok = false;
  // Only this member's file is removed; files extracted before it stay.
  if (!ok) ::unlink(path.c_str());
  return ok;
}

// Adds one file to the archive under memberName; 0 or the kit's error code.
int AddFile(zipFile zip, const std::string& source, const std::string& memberName) {
  File in(std::fopen(source.c_str(), "rb"));
  if (!in) return ZIP_ERRNO;
  zip_fileinfo info{};
  // Deflated at the default level; the final 1 asks for zip64 headers.
  int r = zipOpenNewFileInZip64(zip, memberName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1);
  if (r != ZIP_OK) return r;
  std::vector<uint8_t> buf(65536);
  size_t got;
  while ((got = std::fread(buf.data(), 1, buf.size(), in.get())) > 0) {
    r = zipWriteInFileInZip(zip, buf.data(), static_cast<unsigned>(got));
    if (r != ZIP_OK) break;
  }
  // fread returns 0 at end of file and on error alike; ferror tells them apart.
  if (r == ZIP_OK && std::ferror(in.get())) r = ZIP_ERRNO;
  const int closed = zipCloseFileInZip(zip);
  // The member is closed even after a write error, and that error's code wins over the close
  // result.
  return r != ZIP_OK ? r : closed;
}

class MinizipStreamWriter : public StreamWriter {
 public:
  MinizipStreamWriter(zipFile zip, std::string path) : zip_(zip), path_(std::move(path)) {}
  ~MinizipStreamWriter() override {
    if (zip_) zipClose(zip_, nullptr);
  }

  bool BeginMember(const std::string& name) override {
    // One member per writer: once a name is stored, a second BeginMember is refused.
    if (!zip_ || open_ || !stored_.empty()) return false;
    zip_fileinfo info{};
    // Raw: the data goes in as it is given, with the size and checksum told at the end.
    errno = 0;
    // With method 0 and raw set, the bytes are stored as given and minizip takes no checksum;
    // EndMember supplies it.
    if (zipOpenNewFileInZip2_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1, 0) != ZIP_OK)
      return Failed();
    stored_ = name;
    open_ = true;
    return true;
  }
  bool Write(const void* data, size_t size) override {
    if (!open_) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The head is kept to be written again; the checksum of the rest is taken as it passes.
    const size_t toHead = total_ < kRewritableBytes ? std::min(size, kRewritableBytes - static_cast<size_t>(total_)) : 0;
    head_.insert(head_.end(), bytes, bytes + toHead);
    if (size > toHead) restCrc_ = crc32(restCrc_, bytes + toHead, static_cast<uInt>(size - toHead));
    total_ += size;
    errno = 0;
    for (size_t at = 0; at < size;) {
      // Pieces of at most 2^30 bytes keep the length within unsigned.
      const unsigned n = static_cast<unsigned>(std::min<size_t>(size - at, 1u << 30));
      if (zipWriteInFileInZip(zip_, bytes + at, n) != ZIP_OK) return Failed();
      at += n;
    }
    return true;
  }
  bool Rewrite(uint64_t at, const void* data, size_t size) override {
    // Only bytes already kept in head_ may be rewritten, and only while the member is open. The
    // archive itself is patched at Close.
    if (!open_ || at + size > head_.size()) return false;
    std::memcpy(head_.data() + at, data, size);
    rewritten_ = true;
    return true;
  }
  bool EndMember() override {
    if (!open_) return false;
    open_ = false;
    const uLong headCrc = crc32(0L, head_.data(), static_cast<uInt>(head_.size()));
    // The checksum covers the head as rewritten, so it matches the file once WriteHeadAgain has
    // put those bytes in place. crc32_combine needs the length of the rest.
    const uLong crc = crc32_combine(headCrc, restCrc_, static_cast<z_off_t>(total_ - head_.size()));
    errno = 0;
    if (zipCloseFileInZipRaw64(zip_, total_, crc) != ZIP_OK) return Failed();
    return true;
  }
  int AddFile(const std::string& source, const std::string& name) override {
    if (!zip_ || open_) return ZIP_PARAMERROR;
    errno = 0;
    const int r = zip::AddFile(zip_, source, name);
    if (r != ZIP_OK) Failed();
    return r;
  }
  bool Close() override {
    if (!zip_ || open_) return false;
    errno = 0;
    // zip_ is cleared whatever the result, so the destructor does not close the archive again.
    const int closed = zipClose(zip_, nullptr);
    zip_ = nullptr;
    if (closed != ZIP_OK) return Failed();
    // The head is patched only after the archive is complete, and only if Rewrite was called.
    return !rewritten_ || WriteHeadAgain();
  }
  int Error() const override { return error_; }

 private:
  bool Failed() {
    // Keeps the first error only. errno is cleared before each call so a stale value is not taken,
    // and EIO is used when the call set none.
    if (error_ == 0) error_ = errno ? errno : EIO;
    return false;
  }
  // The stored member's data starts where the archive's own reader finds it.
  bool WriteHeadAgain() {
    unzFile in = unzOpen64(path_.c_str());
    if (!in) return Failed();
    ZPOS64_T at = 0;
    // Located by name, case-sensitively. The stream position of the opened member is where its raw
    // data begins, and for a stored member those are the bytes as written.
    const bool found = unzLocateFile(in, stored_.c_str(), 1) == UNZ_OK && unzOpenCurrentFile(in) == UNZ_OK;
    if (found) {
      at = unzGetCurrentFileZStreamPos64(in);
      unzCloseCurrentFile(in);
    }
    unzClose(in);
    // A zero offset is treated as not found.
    if (!found || at == 0) return Failed();
    File f(std::fopen(path_.c_str(), "r+b"));
    errno = 0;
    if (!f || fseeko(f.get(), static_cast<off_t>(at), SEEK_SET) != 0 ||
        std::fwrite(head_.data(), 1, head_.size(), f.get()) != head_.size())
      return Failed();
    // Released before fclose so the close result can be checked without the unique_ptr closing it
    // again.
    if (std::fclose(f.release()) != 0) return Failed();
    return true;
  }

  zipFile zip_;
  std::string path_;
  // Name of the single member, kept to locate it again after Close.
  std::string stored_;
  bool open_ = false;
  // The member's first kRewritableBytes bytes, as last rewritten.
  std::vector<uint8_t> head_;
  // CRC-32 of the bytes after the head, built up as they pass.
  uLong restCrc_ = 0;
  uint64_t total_ = 0;
  bool rewritten_ = false;
  int error_ = 0;
};

}  // namespace

std::unique_ptr<StreamWriter> MinizipOpenStreamWriter(const std::string& path) {
  // APPEND_STATUS_CREATE starts a new archive at path.
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return nullptr;
  return std::make_unique<MinizipStreamWriter>(zip, path);
}

bool MinizipExtractMembers(const std::string& archive, const std::vector<MemberOut>& members) {
  unzFile zip = unzOpen64(archive.c_str());
  if (!zip) return false;
  size_t done = 0;
  long index = 0;
  // Walks the members in archive order, matching each position against the requested indices, and
  // stops once all are done.
  for (int r = unzGoToFirstFile(zip); r == UNZ_OK && done < members.size(); r = unzGoToNextFile(zip), ++index) {
    const MemberOut* member = nullptr;
    // If two entries share an index, the later one is used.
    for (const MemberOut& m : members)
      if (m.index == index) member = &m;
    if (!member) continue;
    unz_file_info64 info{};
    // A different name at the requested index ends the walk, and the call returns false.
    if (!CurrentIs(zip, member->name, &info)) break;
    if (!ExtractCurrent(zip, info, member->path, member->maxBytes)) break;
    ++done;
  }
  unzClose(zip);
  // True only when each requested member was written; an index past the archive's end leaves done
  // short.
  return done == members.size();
}

std::optional<std::vector<uint8_t>> MinizipReadMemberStart(const std::string& archive, long index,
                                                           const std::string& name, uint64_t maxBytes, size_t bytes,
                                                           uint64_t* size) {
  unzFile zip = unzOpen64(archive.c_str());
  if (!zip) return std::nullopt;
  std::optional<std::vector<uint8_t>> start;
  int r = unzGoToFirstFile(zip);
  // A negative index skips this loop and is refused by the test below.
  for (long i = 0; r == UNZ_OK && i < index; ++i) r = unzGoToNextFile(zip);
  unz_file_info64 info{};
  if (r == UNZ_OK && index >= 0 && CurrentIs(zip, name, &info) && Readable(info, maxBytes) &&
      unzOpenCurrentFile(zip) == UNZ_OK) {
    // Bounded by bytes and by the member's size: asking 44 bytes of a 20-byte member returns 20
    // bytes and sets size to 20.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(bytes, info.uncompressed_size)));
    size_t got = 0;
    while (got < buf.size()) {
      const int n = unzReadCurrentFile(zip, buf.data() + got, static_cast<unsigned>(buf.size() - got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // Left before its end, the member's checksum is not checked: only whole reads can be.
    unzCloseCurrentFile(zip);
    // A read shorter than the buffer returns nothing.
    if (got == buf.size()) {
      start = std::move(buf);
      if (size) *size = info.uncompressed_size;
    }
  }
  unzClose(zip);
  return start;
}

WriteResult MinizipWriteArchive(const std::string& path, const std::vector<MemberIn>& members) {
  WriteResult result;
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return result;
  result.created = true;
  // When all members are added, result.member ends at members.size(); otherwise it names the
  // member that failed.
  for (result.member = 0; result.member < members.size(); ++result.member) {
    result.error = AddFile(zip, members[result.member].source, members[result.member].name);
    if (result.error != 0) break;
  }
  // Closed even after a failure. The close error is kept only when nothing failed before, and the
  // archive file stays in place either way.
  const int closed = zipClose(zip, nullptr);
  if (result.error == 0) result.error = closed;
  return result;
}

}  // namespace platform::zip
