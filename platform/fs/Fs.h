#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::fs {

// Folder paths handed out here end with "/".
std::string WithTrailingSlash(std::string path);

std::string HomeFolder();
// $XDG_CONFIG_HOME, else ~/.config.
std::string ConfigHome();
// The folders searched for system-wide settings, most important first: the absolute entries of
// $XDG_CONFIG_DIRS (else /etc/xdg), then etc/xdg/ beside the folder of the running program
// (bin/), where an install under another prefix puts them.
std::vector<std::string> SystemConfigFolders();
// The first of them.
std::string SystemConfigFolder();
// The common application-data folder: $XDG_DATA_HOME, else ~/.local/share.
std::string CommonAppDataFolder();
// The XDG music folder from user-dirs.dirs, else ~/Music.
std::string MusicFolder();
// The XDG download folder, else ~/Downloads.
std::string DownloadFolder();
// Folders under which no user data may be kept: the install prefix and /usr.
std::vector<std::string> ProgramFilesFolders();
// The root of the system drive.
std::string SystemDriveRoot();

// $XDG_CACHE_HOME, else ~/.cache.
std::string CacheHome();
// The per-user private temporary folder, for the program's temporary files: songs being played,
// ripped or written (hundreds of megabytes), so it lies on disk, not in memory:
// $XDG_CACHE_HOME/melodane/temp/. Created 0700 on first use and refused (empty result) unless it
// is a real folder owned by this user and closed to others.
std::string PrivateTempFolder();
// The per-user folder for locks and sockets: $XDG_RUNTIME_DIR/melodane/ when that is set, else
// the private temporary folder. Checked the same way.
std::string PrivateRuntimeFolder();
// Where PrivateRuntimeFolder lies, without making or checking it.
std::string PrivateRuntimeFolderPath();
// The same check for any folder: creates it 0700 when missing. On failure errno says why
// (ENOTDIR for a link or a file in its place, EPERM for another owner).
[[nodiscard]] bool EnsurePrivateFolder(const std::string& path);

bool FolderExists(const std::string& path);
bool FileExists(const std::string& path);
// Creates the folder and its missing parents. True when it exists afterwards.
[[nodiscard]] bool CreateFolders(const std::string& path);
std::optional<uint64_t> FileSize(const std::string& path);

// What a file is at one moment: which file, how long, when its content last changed.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modifiedNs = 0;
};
std::optional<FileStamp> StampOf(const std::string& path);
std::optional<FileStamp> StampOf(int fd);
// True when `now` is the file `before` was and it has been written to or cut since (a file put
// in its place, by a rename for example, leaves the one that was read as it was).
bool WrittenSince(const FileStamp& before, const FileStamp& now);
// The entries of a folder except "." and "..".
std::vector<std::string> ListFolder(const std::string& path);

// Renames a file, refusing (EEXIST) when the new name is taken: rename(2) would replace it.
// *error gets the errno value of a failure.
[[nodiscard]] bool RenameNoReplace(const std::string& from, const std::string& to, int* error = nullptr);

// Free space for an unprivileged user on the file system holding path, in bytes.
std::optional<uint64_t> FreeDiskBytes(const std::string& path);
// Available physical memory (MemAvailable), in bytes.
std::optional<uint64_t> AvailableMemoryBytes();

// The file a path names once symbolic links in its last part are followed (also when the last
// link points nowhere yet); the path itself when it is no link.
std::string ResolveLinks(const std::string& path);

// A file written beside the file it replaces and renamed over it only when Commit succeeds, so
// that readers see either the old or the new content and a failed write leaves the old file as it
// was (and nothing when there was none). Until Commit the new file has no name where the file
// system allows it, so even a process killed while writing leaves nothing behind. A link at path
// stays a link: the file it names is replaced, when that is a regular file or not there yet; a
// link to anything else (a device, a pipe, a folder) is refused with EINVAL, so that no write
// puts a file in the place of what the link leads to. Errors are errno values.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  [[nodiscard]] bool Open(const std::string& path, unsigned mode = 0600);
  [[nodiscard]] bool Write(const void* data, size_t size);
  // Writes over bytes already written (a header patched at the end), leaving the place where
  // Write goes on as it was.
  [[nodiscard]] bool WriteAt(uint64_t offset, const void* data, size_t size);
  // fsync, close and rename over the target. False (and the target untouched) on any failure,
  // also of an earlier Write.
  [[nodiscard]] bool Commit();
  // Removes the temporary file.
  void Abandon();

  int Error() const { return error_; }
  const std::string& Target() const { return target_; }

 private:
  bool OpenNamed(unsigned mode);
  std::string NextTempName() const;

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
  bool unnamed_ = false;
};

// Whether `name`, a file in the folder of a target called `targetName`, is a temporary file a
// ReplacingFile of that target left behind: one of another process that has ended, or one not
// written for an hour (its process id may have been given to another program since). A temporary
// file of a write under way in this process, or in another that still runs, is never one.
bool IsLeftOverTemp(const std::string& folder, const std::string& name, const std::string& targetName);

// True for the errors of a write that found no room: the disk is full, or the user's quota is.
bool IsNoSpace(int error);
// Whether a write into folder that failed did so for want of room: its error says so, or, when
// the error was lost on the way (a library's own file writes), the disk has next to nothing left.
// Asked before the failed write's partial files are removed.
bool NoRoomLeft(int error, const std::string& folder);
// The file system a path lies on, as the user knows it: its mount point, and the device or kind
// of file system mounted there ("/dev/sdb1", "tmpfs"); empty when it cannot be told.
struct DiskOf {
  std::string mountPoint;
  std::string source;
};
DiskOf FindDisk(const std::string& path);

// Writes data to path through a ReplacingFile. *error gets the errno value of a failure.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, const std::string& data, unsigned mode = 0600,
                         int* error = nullptr);
std::optional<std::string> ReadWholeFile(const std::string& path);
// A regular file opened for reading, or -1 with errno set (EINVAL for a pipe, a device or a
// socket, EISDIR for a folder). Never waits for a writer, as opening a FIFO would.
int OpenRegularFile(const std::string& path);
// The whole content of an open regular file, read from its start, when it holds at most
// maxBytes; nothing (errno EFBIG) for a larger file, which is not read at all.
std::optional<std::string> ReadOpenFile(int fd, uint64_t maxBytes);
// A whole regular file of at most maxBytes; nothing (errno set as above) for a pipe, a device,
// a folder or a larger file.
std::optional<std::string> ReadRegularFile(const std::string& path, uint64_t maxBytes);

}  // namespace platform::fs
