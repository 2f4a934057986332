/*
 * Finds the per-user and system folders from XDG variables and the home folder, checks and creates
 * private folders, and wraps stat, statvfs and /proc reads for facts about files and disks.
 * ReplacingFile writes into an unnamed O_TMPFILE in the target's folder, or else into a uniquely
 * named temporary file. Its Commit fsyncs the file, links an unnamed one to a temporary name,
 * renames it over the target and fsyncs the folder. Calls go Open, then Write or WriteAt any
 * number of times, then Commit. The first error is kept in error_ and makes every later Write,
 * WriteAt and Commit fail. FindDisk matches a path's device number against /proc/self/mountinfo to
 * name its mount point and source.
 */
#include "platform/fs/Fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef MELODANE_INSTALL_PREFIX
// The default install prefix when the build gives none; ProgramFilesFolders lists it as a folder
// that holds no user data.
#define MELODANE_INSTALL_PREFIX "/usr/local"
#endif

namespace platform::fs {
namespace {

// An unset variable gives an empty string, so callers cannot tell it from one set to nothing.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An XDG variable counts only when it holds an absolute path.
std::string XdgEnv(const char* name) {
  std::string v = Env(name);
  return (!v.empty() && v[0] == '/') ? v : std::string();
}

}  // namespace

// An empty path stays empty rather than becoming "/".
std::string WithTrailingSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// HOME wins over the password database; when both give nothing, "/" is returned, so callers that
// append folder names still get an absolute path.
std::string HomeFolder() {
  std::string home = Env("HOME");
  if (home.empty()) {
    if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
  }
  // Returned apart rather than assigned: GCC 12 warns (-Wrestrict) about assigning a literal to a
  // string it has just seen built from a C string.
  if (home.empty()) return std::string(1, '/');
  return WithTrailingSlash(std::move(home));
}

std::string ConfigHome() {
  std::string v = XdgEnv("XDG_CONFIG_HOME");
  return v.empty() ? HomeFolder() + ".config/" : WithTrailingSlash(v);
}

// Splits XDG_CONFIG_DIRS at colons and drops empty and relative entries: "a::/etc/x" gives only
// /etc/x/.
std::vector<std::string> SystemConfigFolders() {
  std::vector<std::string> out;
  const std::string dirs = Env("XDG_CONFIG_DIRS");
  size_t start = 0;
  // The <= lets the piece after the last colon (or an unset variable) be taken once before the
  // npos break.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && dir[0] == '/') out.push_back(WithTrailingSlash(dir));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (out.empty()) out.push_back("/etc/xdg/");
  std::error_code ec;
  // The program's own path gives the install root: /opt/m/bin/prog yields /opt/m/etc/xdg/, which
  // is added only when it is not already listed.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path() && exe.parent_path().has_parent_path()) {
    std::string installed = WithTrailingSlash(exe.parent_path().parent_path().string()) + "etc/xdg/";
    if (std::find(out.begin(), out.end(), installed) == out.end()) out.push_back(installed);
  }
  return out;
}

// front() always has an element, because SystemConfigFolders falls back to /etc/xdg/ when no entry
// qualifies.
std::string SystemConfigFolder() { return SystemConfigFolders().front(); }

std::string CommonAppDataFolder() {
  std::string v = XdgEnv("XDG_DATA_HOME");
  return v.empty() ? HomeFolder() + ".local/share/" : WithTrailingSlash(v);
}

namespace {

// A folder of user-dirs.dirs, whose lines read like XDG_MUSIC_DIR="$HOME/Music"; the fallback
// under the home folder when it is not set.
std::string UserDir(const std::string& name, const std::string& fallback) {
  // A missing or unreadable file leaves the loop with nothing to read, and the fallback is
  // returned.
  std::ifstream in(ConfigHome() + "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_" + name + "_DIR=";
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // "$HOME/Music" becomes "/home/u/Music": the trailing slash that HomeFolder adds is dropped
    // first, so no double slash appears.
    if (value.compare(0, 5, "$HOME") == 0) {
      std::string home = HomeFolder();
      home.pop_back();
      value = home + value.substr(5);
    }
    // Relative values, including any that still hold another variable, are skipped, and later
    // lines are still searched.
    if (!value.empty() && value[0] == '/') {
      std::string home = HomeFolder();
      // A folder equal to the home folder means "not set" to the XDG tools.
      if (WithTrailingSlash(value) != home) return WithTrailingSlash(value);
    }
  }
  return HomeFolder() + fallback;
}

}  // namespace

std::string MusicFolder() { return UserDir("MUSIC", "Music/"); }

std::string DownloadFolder() { return UserDir("DOWNLOAD", "Downloads/"); }

std::vector<std::string> ProgramFilesFolders() {
  // With the default prefix this gives /usr/local/ and /usr/; a prefix of /usr gives /usr/ only
  // once.
  std::vector<std::string> out{WithTrailingSlash(MELODANE_INSTALL_PREFIX)};
  if (out[0] != "/usr/") out.push_back("/usr/");
  return out;
}

std::string SystemDriveRoot() { return "/"; }

bool EnsurePrivateFolder(const std::string& path) {
  if (path.empty()) return false;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Trailing slashes were stripped because lstat on "dir/" follows a link to a folder and would
  // hide the link from the S_ISDIR check. A path that already exists passes mkdir and is checked
  // below.
  if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {  // a link or a file put there by someone else
    errno = ENOTDIR;
    return false;
  }
  // A folder owned by another user is refused even when its mode is private.
  if (st.st_uid != getuid()) {
    errno = EPERM;
    return false;
  }
  // Group and other bits are cleared rather than refused: 0755 becomes 0700.
  if ((st.st_mode & 0077) != 0) {
    if (chmod(p.c_str(), 0700) != 0) return false;
  }
  return true;
}

std::string CacheHome() {
  std::string v = XdgEnv("XDG_CACHE_HOME");
  return v.empty() ? HomeFolder() + ".cache/" : WithTrailingSlash(v);
}

// Both melodane/ and temp/ are checked, so a link at either level is refused; the cache folder
// itself is only created.
std::string PrivateTempFolder() {
  std::string cache = CacheHome();
  if (!CreateFolders(cache)) return {};
  std::string parent = cache + "melodane/";
  std::string folder = parent + "temp/";
  return EnsurePrivateFolder(parent) && EnsurePrivateFolder(folder) ? folder : std::string();
}

// Without XDG_RUNTIME_DIR this is the same path that PrivateTempFolder returns.
std::string PrivateRuntimeFolderPath() {
  std::string runtime = XdgEnv("XDG_RUNTIME_DIR");
  return runtime.empty() ? CacheHome() + "melodane/temp/" : WithTrailingSlash(runtime) + "melodane/";
}

// Only melodane/ is made; the runtime folder itself must already exist, or the mkdir in
// EnsurePrivateFolder fails.
std::string PrivateRuntimeFolder() {
  std::string runtime = XdgEnv("XDG_RUNTIME_DIR");
  if (runtime.empty()) return PrivateTempFolder();
  std::string folder = PrivateRuntimeFolderPath();
  return EnsurePrivateFolder(folder) ? folder : std::string();
}

// stat follows links, so a link to a folder counts as a folder.
bool FolderExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// When the file system does not support RENAME_NOREPLACE the call fails, and that errno is
// reported like any other.
bool RenameNoReplace(const std::string& from, const std::string& to, int* error) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (error) *error = errno;
  return false;
}

bool CreateFolders(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // The search starts past pos, so a leading slash gives no empty first piece: "/a/b" tries "/a"
    // and then "/a/b".
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (!partial.empty() && !FolderExists(partial)) {
      // EEXIST is tolerated for a folder made meanwhile by someone else; a file in the way shows
      // up as a later mkdir failure or in the final check.
      if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return FolderExists(path);
}

std::optional<uint64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

namespace {
// Only regular files get a stamp. modifiedNs joins seconds and nanoseconds: 5 s and 250 ns give
// 5000000250.
std::optional<FileStamp> StampOfStat(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  FileStamp f;
  f.device = static_cast<uint64_t>(st.st_dev);
  f.inode = static_cast<uint64_t>(st.st_ino);
  f.size = static_cast<uint64_t>(st.st_size);
  f.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return f;
}
}  // namespace

// stat follows links, so the stamp is of the file a link names.
std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return StampOfStat(st);
}

std::optional<FileStamp> StampOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  return StampOfStat(st);
}

// Another device or inode means another file now has the name, which counts as not written.
bool WrittenSince(const FileStamp& before, const FileStamp& now) {
  if (before.device != now.device || before.inode != now.inode) return false;
  return before.size != now.size || before.modifiedNs != now.modifiedNs;
}

// Entries come in readdir order, not sorted; a folder that cannot be opened gives an empty list.
std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> out;
  DIR* d = opendir(path.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.emplace_back(e->d_name);
  }
  closedir(d);
  return out;
}

// f_bavail counts the blocks free to unprivileged users, times the fragment size: 1000 blocks of
// 4096 bytes give 4096000.
std::optional<uint64_t> FreeDiskBytes(const std::string& path) {
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

// Each meminfo line is read as key, number, then the rest of the line (the kB unit): 2048 kB gives
// 2097152 bytes.
std::optional<uint64_t> AvailableMemoryBytes() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t value = 0;
  std::string unit;
  while (in >> key >> value) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return value * 1024ull;
  }
  return std::nullopt;
}

// At most 40 links are followed, so a loop ends at the last path reached. A relative target is
// taken from the link's own folder: "/a/l" pointing to "x" becomes "/a/x".
std::string ResolveLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    // A link's st_size is its target's length. A size of 0 falls back to 255, and the extra byte
    // lets a cut-off read be recognised.
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(current.c_str(), buf.data(), buf.size());
    // A result that fills the whole buffer may be cut short, so the path is returned unresolved.
    if (n < 0 || static_cast<size_t>(n) >= buf.size()) return current;
    std::string target(buf.data(), static_cast<size_t>(n));
    if (target.empty()) return current;
    if (target[0] != '/') {
      size_t slash = current.rfind('/');
      target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
    }
    current = target;
  }
  return current;
}

ReplacingFile::~ReplacingFile() { Abandon(); }

namespace {

// Whether an unnamed file can be given a name through /proc, which linking it in needs.
bool CanNameUnnamedFiles() {
  // Checked once per process; without /proc, Open uses named temporary files instead.
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

// "/a/b" gives "/a", "/b" gives "/", and a bare name gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The resolved target decides where the temporary file lies, so the rename stays on one file
// system and replaces the file a link names while the link itself is kept.
bool ReplacingFile::Open(const std::string& path, unsigned mode) {
  Abandon();
  error_ = 0;
  target_ = ResolveLinks(path);
  struct stat st {};
  // A missing target passes, so a link that points nowhere yet gets a new file where it points.
  if (target_ != path && ::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error_ = EINVAL;
    return false;
  }
  if (CanNameUnnamedFiles()) {
    // O_TMPFILE takes a folder and makes a file with no name in it, with mode as its permissions.
    fd_ = open(FolderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      unnamed_ = true;
      return true;
    }
    // File systems without unnamed files say so in several ways; any other error is the folder's.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error_ = errno;
      return false;
    }
  }
  unnamed_ = false;
  // Falls back to a visible temporary file named by NextTempName.
  return OpenNamed(mode);
}

// A temporary name beside the target. Each write has its own: two threads (or a left-over file
// of a process that had this pid) must never write into the same one.
std::string ReplacingFile::NextTempName() const {
  // serial is shared by every ReplacingFile in the process, so names differ even for one target:
  // x.tmp-1234-0, then x.tmp-1234-1.
  static std::atomic<unsigned> serial{0};
  std::string tmp = target_;
  tmp += ".tmp-";
  tmp += std::to_string(getpid());
  tmp += '-';
  tmp += std::to_string(serial++);
  return tmp;
}

bool IsLeftOverTemp(const std::string& folder, const std::string& name, const std::string& targetName) {
  const std::string prefix = targetName + ".tmp-";
  // For a target "a.txt", "a.txt.tmp-1234-7" gets past this test; a bare "a.txt.tmp-" does not.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  // The rest is "<pid>-<serial>", as NextTempName makes it.
  const std::string rest = name.substr(prefix.size());
  const size_t dash = rest.find('-');
  // The pid must have 1 to 9 digits and a serial must follow the dash, so "-7" and "12-" are
  // rejected and the pid fits a long.
  if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size() || dash > 9) return false;
  for (size_t i = 0; i < rest.size(); ++i)
    if (i != dash && !std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
  // strtol stops at the dash, which leaves only the pid.
  const long pid = std::strtol(rest.c_str(), nullptr, 10);
  // Files of this process are never counted, since a write here may still be using one.
  if (pid <= 0 || pid == getpid()) return false;
  struct stat st {};
  if (lstat((WithTrailingSlash(folder) + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Signal 0 only probes: ESRCH means no such process, so the file is left over; EPERM means a
  // process with that pid still runs.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  // A running pid may now belong to an unrelated process, so age decides: more than an hour since
  // the last write.
  return time(nullptr) - st.st_mtime > 3600;
}

bool ReplacingFile::OpenNamed(unsigned mode) {
  // Up to 100 names are tried; only EEXIST, a name clash, leads to another try.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string tmp = NextTempName();
    // O_EXCL refuses any file or link already at the name, so nothing already there is written
    // into.
    fd_ = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      temp_ = std::move(tmp);
    } else if (errno != EEXIST) {
      error_ = errno;
      return false;
    }
  }
  // After 100 clashes the failure is reported as EEXIST.
  if (fd_ < 0) error_ = EEXIST;
  return fd_ >= 0;
}

// Once an error is kept, every later write fails without writing, so Commit sees it; writing with
// no open file records EBADF.
bool ReplacingFile::Write(const void* data, size_t size) {
  if (fd_ < 0 || error_ != 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  const char* p = static_cast<const char*>(data);
  // write may take fewer bytes than asked, so the rest goes in further calls; EINTR repeats the
  // same call.
  while (size > 0) {
    ssize_t n = write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReplacingFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (fd_ < 0 || error_ != 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The order matters. fsync comes before the rename, so the new name never leads to unwritten data.
// The rename comes last, so a failure at any earlier step leaves the target as it was.
bool ReplacingFile::Commit() {
  if (fd_ < 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  if (error_ == 0 && fsync(fd_) != 0) error_ = errno;
  if (error_ == 0 && unnamed_) {
    // The file gets a name of its own beside the target only now that it is whole.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // linkat through /proc/self/fd with AT_SYMLINK_FOLLOW gives the unnamed file a name; a clash
    // retries with the next serial, as OpenNamed does.
    for (int attempt = 0; attempt < 100 && temp_.empty() && error_ == 0; ++attempt) {
      std::string tmp = NextTempName();
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0)
        temp_ = std::move(tmp);
      else if (errno != EEXIST)
        error_ = errno;
    }
    if (temp_.empty() && error_ == 0) error_ = EEXIST;
  }
  // close can report a deferred write error, so its result counts; fd_ is cleared either way, so
  // Abandon will not close it again.
  if (close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0 && rename(temp_.c_str(), target_.c_str()) != 0) error_ = errno;
  if (error_ != 0) {
    // Abandon unlinks a named temporary file; an unnamed one that never got a name is gone after
    // its close.
    Abandon();
    return false;
  }
  // Cleared so that the destructor's Abandon has nothing to unlink.
  temp_.clear();
  // The folder is fsynced so that the rename itself reaches the disk; a failure here is ignored
  // because the file is already in place.
  int dfd = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

// Both fields are reset, so a second call does nothing.
void ReplacingFile::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

bool IsNoSpace(int error) { return error == ENOSPC || error == EDQUOT; }

bool NoRoomLeft(int error, const std::string& folder) {
  if (IsNoSpace(error)) return true;
  // Less than a block of stdio or minizip output: a write that failed here found no room.
  constexpr uint64_t kNextToNothing = 1u << 20;
  // An empty folder stands for the current folder.
  const auto free = FreeDiskBytes(folder.empty() ? std::string(".") : folder);
  return free && *free < kNextToNothing;
}

DiskOf FindDisk(const std::string& path) {
  DiskOf disk;
  // The nearest folder that exists: the file itself may not yet.
  std::string p = path.empty() ? "." : path;
  struct stat st {};
  // Walks up to the nearest existing folder: for "/m/new/f.txt" where only /m exists, it ends at
  // /m. Reaching "/" or "." without success gives an empty result.
  while (stat(p.c_str(), &st) != 0) {
    if (p == "/" || p == ".") return disk;
    p = FolderOf(p);
  }
  // Matched as the "major:minor" text of mountinfo's third field, e.g. "8:17".
  const std::string device = std::to_string(::major(st.st_dev)) + ":" + std::to_string(::minor(st.st_dev));
  // realpath gives the path without links, which the mount points are compared with.
  char* real = realpath(p.c_str(), nullptr);
  const std::string resolved = real ? real : p;
  free(real);
  auto unescape = [](const std::string& text) {
    // mountinfo writes blanks and the like as octal escapes: "\040".
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      // Needs three characters after the backslash; the three octal digits are read and then
      // skipped.
      if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  // A mount point holds the path only as a whole-component prefix: /mnt/a holds /mnt/a/x but not
  // /mnt/ab.
  auto within = [&](const std::string& mountPoint) {
    if (mountPoint == "/") return true;
    return resolved.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (resolved.size() == mountPoint.size() || resolved[mountPoint.size()] == '/');
  };
  // mountinfo: id parent major:minor root mount-point options [optional...] - type source ...
  // A device may be mounted at several places: the one that holds the path, deepest first.
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, mountPoint;
    if (!(fields >> id >> parent >> dev >> root >> mountPoint) || dev != device) continue;
    mountPoint = unescape(mountPoint);
    std::string word, type, source;
    // Skips the optional fields up to the "-" separator; the next two words are the type and the
    // source.
    while (fields >> word && word != "-") {
    }
    fields >> type >> source;
    const bool holds = within(mountPoint);
    // The first matching line is kept even when it does not hold the path. A later line that holds
    // the path replaces one that does not. Among lines that hold it, the longer (deeper) mount
    // point wins, and a tie goes to the later line.
    const bool better = disk.mountPoint.empty() || (holds && (!within(disk.mountPoint) ||
                                                              mountPoint.size() >= disk.mountPoint.size()));
    if (!better) continue;
    disk.mountPoint = mountPoint;
    // The type stands in when the source field is missing.
    disk.source = source.empty() ? type : unescape(source);
  }
  return disk;
}

// Open, Write and Commit stop at the first failure; the destructor of the ReplacingFile removes
// any temporary file left.
bool WriteFileAtomically(const std::string& path, const std::string& data, unsigned mode, int* error) {
  ReplacingFile file;
  bool ok = file.Open(path, mode) && file.Write(data.data(), data.size()) && file.Commit();
  if (error) *error = ok ? 0 : file.Error();
  return ok;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  // Binary mode returns the bytes unchanged; unlike ReadRegularFile, this has no size limit and no
  // check of the file's kind.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int OpenRegularFile(const std::string& path) {
  // O_NONBLOCK keeps open from waiting on a FIFO with no writer; O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // When fstat itself fails, st stays zeroed, so the error given is EINVAL.
    const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = why;
    return -1;
  }
  // Reads of a regular file never wait for a writer; the flag only made the open safe.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// pread at offset text.size() reads from the start and neither uses nor moves the file position;
// the stat size only reserves memory and allows an early refusal.
std::optional<std::string> ReadOpenFile(int fd, uint64_t maxBytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    errno = EFBIG;
    return std::nullopt;
  }
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // A file that grows past the limit while it is read is refused as well.
    if (text.size() + static_cast<size_t>(n) > maxBytes) {
      errno = EFBIG;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

std::optional<std::string> ReadRegularFile(const std::string& path, uint64_t maxBytes) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text = ReadOpenFile(fd, maxBytes);
  // errno from the read is saved across close, which may change it, so the caller sees why the
  // read failed.
  const int why = errno;
  ::close(fd);
  errno = why;
  return text;
}

}  // namespace platform::fs
