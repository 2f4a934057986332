#include "platform/fs/Fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef MELODANE_INSTALL_PREFIX
#define MELODANE_INSTALL_PREFIX "/usr/local"
#endif

namespace platform::fs {
namespace {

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

std::string WithTrailingSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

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

std::vector<std::string> SystemConfigFolders() {
  std::vector<std::string> out;
  const std::string dirs = Env("XDG_CONFIG_DIRS");
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && dir[0] == '/') out.push_back(WithTrailingSlash(dir));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (out.empty()) out.push_back("/etc/xdg/");
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path() && exe.parent_path().has_parent_path()) {
    std::string installed = WithTrailingSlash(exe.parent_path().parent_path().string()) + "etc/xdg/";
    if (std::find(out.begin(), out.end(), installed) == out.end()) out.push_back(installed);
  }
  return out;
}

std::string SystemConfigFolder() { return SystemConfigFolders().front(); }

std::string CommonAppDataFolder() {
  std::string v = XdgEnv("XDG_DATA_HOME");
  return v.empty() ? HomeFolder() + ".local/share/" : WithTrailingSlash(v);
}

namespace {

// A folder of user-dirs.dirs, whose lines read like XDG_MUSIC_DIR="$HOME/Music"; the fallback
// under the home folder when it is not set.
std::string UserDir(const std::string& name, const std::string& fallback) {
  std::ifstream in(ConfigHome() + "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_" + name + "_DIR=";
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) {
      std::string home = HomeFolder();
      home.pop_back();
      value = home + value.substr(5);
    }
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
  std::vector<std::string> out{WithTrailingSlash(MELODANE_INSTALL_PREFIX)};
  if (out[0] != "/usr/") out.push_back("/usr/");
  return out;
}

std::string SystemDriveRoot() { return "/"; }

bool EnsurePrivateFolder(const std::string& path) {
  if (path.empty()) return false;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {  // a link or a file put there by someone else
    errno = ENOTDIR;
    return false;
  }
  if (st.st_uid != getuid()) {
    errno = EPERM;
    return false;
  }
  if ((st.st_mode & 0077) != 0) {
    if (chmod(p.c_str(), 0700) != 0) return false;
  }
  return true;
}

std::string CacheHome() {
  std::string v = XdgEnv("XDG_CACHE_HOME");
  return v.empty() ? HomeFolder() + ".cache/" : WithTrailingSlash(v);
}

std::string PrivateTempFolder() {
  std::string cache = CacheHome();
  if (!CreateFolders(cache)) return {};
  std::string parent = cache + "melodane/";
  std::string folder = parent + "temp/";
  return EnsurePrivateFolder(parent) && EnsurePrivateFolder(folder) ? folder : std::string();
}

std::string PrivateRuntimeFolderPath() {
  std::string runtime = XdgEnv("XDG_RUNTIME_DIR");
  return runtime.empty() ? CacheHome() + "melodane/temp/" : WithTrailingSlash(runtime) + "melodane/";
}

std::string PrivateRuntimeFolder() {
  std::string runtime = XdgEnv("XDG_RUNTIME_DIR");
  if (runtime.empty()) return PrivateTempFolder();
  std::string folder = PrivateRuntimeFolderPath();
  return EnsurePrivateFolder(folder) ? folder : std::string();
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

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
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (!partial.empty() && !FolderExists(partial)) {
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

std::optional<uint64_t> FreeDiskBytes(const std::string& path) {
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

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

std::string ResolveLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(current.c_str(), buf.data(), buf.size());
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

bool ReplacingFile::Open(const std::string& path, unsigned mode) {
  Abandon();
  error_ = 0;
  target_ = ResolveLinks(path);
  // Each write has its own temporary file: two threads (or a left-over file of a process that
  // had this pid) must never write into the same one.
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string tmp = target_;
    tmp += ".tmp-";
    tmp += std::to_string(getpid());
    tmp += '-';
    tmp += std::to_string(serial++);
    fd_ = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      temp_ = std::move(tmp);
    } else if (errno != EEXIST) {
      error_ = errno;
      return false;
    }
  }
  if (fd_ < 0) error_ = EEXIST;
  return fd_ >= 0;
}

bool ReplacingFile::Write(const void* data, size_t size) {
  if (fd_ < 0 || error_ != 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  const char* p = static_cast<const char*>(data);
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

bool ReplacingFile::Commit() {
  if (fd_ < 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  if (error_ == 0 && fsync(fd_) != 0) error_ = errno;
  if (close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0 && rename(temp_.c_str(), target_.c_str()) != 0) error_ = errno;
  if (error_ != 0) {
    Abandon();
    return false;
  }
  temp_.clear();
  std::string folder = target_.substr(0, target_.rfind('/') + 1);
  int dfd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

void ReplacingFile::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

bool WriteFileAtomically(const std::string& path, const std::string& data, unsigned mode, int* error) {
  ReplacingFile file;
  bool ok = file.Open(path, mode) && file.Write(data.data(), data.size()) && file.Commit();
  if (error) *error = ok ? 0 : file.Error();
  return ok;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::optional<std::string> ReadRegularFile(const std::string& path, uint64_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A file that grows past the limit while it is read is refused as well.
    if (n < 0 || text.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace platform::fs
