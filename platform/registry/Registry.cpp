#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/fs/Fs.h"
#include "platform/log/Log.h"

namespace platform::reg {
namespace {

struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampFrom(const struct stat& st) {
  FileStamp s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? StampFrom(st) : FileStamp{};
}

struct HiveState {
  bool loaded = false;
  std::string path;
  FileStamp stamp;
  // The file whose content data holds, kept open: while it is, the file system cannot give its
  // inode number to a newer file, which could otherwise match the stamp (same size, and the same
  // time stamp within one clock tick) and hide a change another process made.
  int heldFd = -1;
  HiveData data;
};

void Release(HiveState& st) {
  if (st.heldFd >= 0) close(st.heldFd);
  st.heldFd = -1;
  st.stamp = FileStamp{};
}

// Takes fd as the hive's current file.
void Hold(HiveState& st, int fd) {
  Release(st);
  struct stat sb {};
  if (fd < 0) return;
  if (fstat(fd, &sb) != 0) {
    close(fd);
    return;
  }
  st.heldFd = fd;
  st.stamp = StampFrom(sb);
}

// Holds the file now at the hive's path (after writing it, under the file lock).
void HoldCurrentFile(HiveState& st) { Hold(st, fs::OpenRegularFile(st.path)); }

// No settings file the program writes comes near this: a larger one is not read at all.
constexpr uint64_t kMaxHiveBytes = 4 << 20;

// One change to a hive's data; false when it changed nothing it was asked to.
using Change = std::function<bool(HiveData&)>;

struct Store {
  std::mutex mutex;
  int batchDepth = 0;
  bool batchDirty = false;
  // The changes made while a batch is open, applied again when it ends to the file as it is
  // then, so that what another process wrote meanwhile is kept.
  std::vector<Change> batchChanges;
  HiveState hives[2];
  std::string company;
  std::string application;
};

Store& TheStore() {
  static Store store;
  return store;
}

Store& TheStoreForRefresh() { return TheStore(); }

HiveState& StateOf(Store& s, Hive h) { return s.hives[h == Hive::CurrentUser ? 0 : 1]; }

// Serialises writers of the user's hive across processes: read, change and write under one lock.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    fd_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) {
      flock(fd_, LOCK_UN);
      close(fd_);
    }
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// A file that cannot be read as a registry export is kept aside under a new name; the program
// then goes on with defaults and writes a fresh file at the next change. Called under the file
// lock; an earlier damaged copy is never replaced.
void SetAside(const std::string& path, const std::string& why) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  // A settings file that is a link stays one: the file it names is what is set aside. A link to
  // anything but a regular file (a device, a pipe) goes aside itself; what it leads to is left.
  std::string file = fs::ResolveLinks(path);
  struct stat st {};
  if (file != path && (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) file = path;
  std::string aside = file + ".damaged-" + stamp;
  for (int n = 2; fs::FileExists(aside) && n < 1000; ++n)
    aside = file + ".damaged-" + stamp + "-" + std::to_string(n);
  std::rename(file.c_str(), aside.c_str());
  std::fprintf(stderr, "Melodane: settings file %s is damaged (%s); kept as %s\n", path.c_str(),
               why.c_str(), aside.c_str());
}

Store& TheStoreForRefresh();

// A writer killed while it wrote the file leaves its temporary file behind; under the file lock
// no other writer is busy, and one whose process is gone never will be.
void RemoveLeftTemporaries(const std::string& path) {
  const std::string file = fs::ResolveLinks(path);
  const size_t slash = file.rfind('/');
  const std::string folder = file.substr(0, slash + 1);
  const std::string prefix = file.substr(slash + 1) + ".tmp-";
  for (const std::string& name : fs::ListFolder(folder)) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
    unlink((folder + name).c_str());
  }
}

// Brings the hive up to date with its file; called under the store's lock, and under the file
// lock when the caller holds it. Changes held by a write batch are not thrown away for what
// another process wrote meanwhile.
void Refresh(Hive hive, HiveState& st, bool underFileLock) {
  if (hive == Hive::CurrentUser && TheStoreForRefresh().batchDirty) return;
  if (!st.loaded) {
    st.path = HiveFilePath(hive);
    st.loaded = true;
    Release(st);
    st.data.clear();
    if (hive == Hive::CurrentUser) {
      std::optional<FileLock> lock;
      if (!underFileLock && fs::FolderExists(st.path.substr(0, st.path.rfind('/') + 1)))
        lock.emplace(st.path);
      RemoveLeftTemporaries(st.path);
    }
  }
  FileStamp now = StampOf(st.path);
  if (now == st.stamp) return;
  st.data.clear();
  // Only a regular file of a settings file's size is read: a pipe would keep every start
  // waiting for a writer, a device or a huge file would be read into memory without end.
  std::string error;
  const int fd = fs::OpenRegularFile(st.path);
  if (fd < 0) {
    const int why = errno;
    Release(st);
    if (why != EINVAL && why != EISDIR) return;
    error = "not a regular file";
  } else {
    Hold(st, fd);
    now = st.stamp;
    auto text = fs::ReadOpenFile(st.heldFd, kMaxHiveBytes);
    if (!text) {
      if (errno != EFBIG) return;
      error = "larger than 4 MB";
    } else if (ParseRegText(*text, HiveRootName(hive), st.data, &error)) {
      return;
    }
  }
  st.data.clear();
  if (hive == Hive::CurrentUser) {
    // Another process may have put a sound file in its place since it was looked at: only the
    // damaged file itself is set aside.
    std::optional<FileLock> lock;
    if (!underFileLock) lock.emplace(st.path);
    if (StampOf(st.path) == now) SetAside(st.path, error);
    Release(st);
  } else {
    std::fprintf(stderr, "Melodane: %s is damaged (%s); ignored\n", st.path.c_str(), error.c_str());
  }
  // Looked at again only once it changes (a file that could not be set aside is not read again
  // and again).
  if (st.heldFd < 0) st.stamp = StampOf(st.path);
}

// What a failed write of the user's hive tells its handler, once the locks are let go.
struct WriteFailure {
  std::string file;
  int error = 0;
};

std::mutex& HandlerLock() {
  static std::mutex m;
  return m;
}
WriteFailureHandler& Handler() {
  static WriteFailureHandler h;
  return h;
}

void Tell(const std::optional<WriteFailure>& failure) {
  if (!failure) return;
  WriteFailureHandler handler;
  {
    std::lock_guard<std::mutex> g(HandlerLock());
    handler = Handler();
  }
  if (handler) handler(failure->file, std::strerror(failure->error ? failure->error : EIO));
}

// Writes the hive's file; on failure, what went wrong in *failure.
bool WriteHive(HiveState& st, std::optional<WriteFailure>* failure) {
  int error = 0;
  if (fs::WriteFileAtomically(st.path, FormatRegText(st.data, HiveRootName(Hive::CurrentUser)), 0600, &error)) {
    HoldCurrentFile(st);
    return true;
  }
  *failure = WriteFailure{st.path, error};
  return false;
}

bool ModifyLocked(Hive hive, const Change& change, std::optional<WriteFailure>* failure) {
  if (hive != Hive::CurrentUser) return false;
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.mutex);
  HiveState& st = StateOf(s, hive);
  if (!st.loaded) st.path = HiveFilePath(hive);
  std::string folder = st.path.substr(0, st.path.rfind('/') + 1);
  if (s.batchDepth > 0) {
    if (!s.batchDirty) {
      FileLock lock(st.path);
      Refresh(hive, st, true);
    }
    if (!change(st.data)) return false;
    s.batchChanges.push_back(change);
    s.batchDirty = true;
    return true;
  }
  if (!fs::CreateFolders(folder)) {
    *failure = WriteFailure{st.path, errno};
    return false;
  }
  FileLock lock(st.path);
  Refresh(hive, st, true);
  HiveData before = st.data;
  if (!change(st.data)) return false;
  if (!WriteHive(st, failure)) {
    st.data = std::move(before);
    return false;
  }
  return true;
}

bool Modify(Hive hive, const Change& change) {
  std::optional<WriteFailure> failure;
  const bool ok = ModifyLocked(hive, change, &failure);
  Tell(failure);
  return ok;
}

template <typename Read>
auto Inspect(Hive hive, Read read) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.mutex);
  HiveState& st = StateOf(s, hive);
  Refresh(hive, st, false);
  return read(static_cast<const HiveData&>(st.data));
}

// A key or value name stands on one line of the file between brackets or quotes, which hold no
// line break: such a name would damage the whole file, so it is refused.
bool UsableName(const std::string& name) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

void AddKeyWithParents(HiveData& data, const std::string& path) {
  std::string partial;
  size_t pos = 0;
  while (true) {
    size_t next = path.find('\\', pos);
    partial = path.substr(0, next);
    KeyData& k = data[FoldCase(partial)];
    if (k.path.empty()) k.path = partial;
    if (next == std::string::npos) break;
    pos = next + 1;
  }
}

}  // namespace

WriteBatch::WriteBatch() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.mutex);
  ++s.batchDepth;
}

WriteBatch::~WriteBatch() {
  std::optional<WriteFailure> failure;
  {
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (--s.batchDepth > 0 || !s.batchDirty) return;
    s.batchDirty = false;
    std::vector<Change> changes = std::move(s.batchChanges);
    s.batchChanges.clear();
    HiveState& st = StateOf(s, Hive::CurrentUser);
    std::string folder = st.path.substr(0, st.path.rfind('/') + 1);
    if (!fs::CreateFolders(folder)) {
      failure = WriteFailure{st.path, errno};
    } else {
      FileLock lock(st.path);
      // The file as it is now, with the batch's changes on top.
      st.data.clear();
      Release(st);
      Refresh(Hive::CurrentUser, st, true);
      for (const Change& change : changes) change(st.data);
      WriteHive(st, &failure);
    }
  }
  Tell(failure);
}

void SetWriteFailureHandler(WriteFailureHandler handler) {
  std::lock_guard<std::mutex> g(HandlerLock());
  Handler() = std::move(handler);
}

std::string HiveFilePath(Hive hive) {
  const std::string name = "Brelvane/registry.reg";
  if (hive == Hive::CurrentUser) return fs::ConfigHome() + name;
  // As with every XDG setting, the first folder that holds the file wins.
  const std::vector<std::string> folders = fs::SystemConfigFolders();
  for (const std::string& folder : folders)
    if (fs::FileExists(folder + name)) return folder + name;
  return folders.front() + name;
}

const char* HiveRootName(Hive hive) {
  return hive == Hive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

bool KeyExists(Hive hive, const std::string& path) {
  std::string fold = FoldCase(NormaliseKeyPath(path));
  return Inspect(hive, [&](const HiveData& d) { return d.count(fold) != 0; });
}

std::optional<RegKey> RegKey::Open(Hive hive, const std::string& path, bool writable) {
  if (writable && hive != Hive::CurrentUser) return std::nullopt;
  std::string norm = NormaliseKeyPath(path);
  if (!KeyExists(hive, norm)) return std::nullopt;
  return RegKey(hive, norm, writable);
}

std::optional<RegKey> RegKey::Create(Hive hive, const std::string& path) {
  std::string norm = NormaliseKeyPath(path);
  if (norm.empty() || !UsableName(norm)) return std::nullopt;
  if (KeyExists(hive, norm)) return RegKey(hive, norm, hive == Hive::CurrentUser);
  bool ok = Modify(hive, [norm](HiveData& d) {
    AddKeyWithParents(d, norm);
    return true;
  });
  if (!ok) return std::nullopt;
  return RegKey(hive, norm, true);
}

std::optional<Value> RegKey::Query(const std::string& name) const {
  std::string keyFold = FoldCase(path_);
  std::string nameFold = FoldCase(name);
  return Inspect(hive_, [&](const HiveData& d) -> std::optional<Value> {
    auto k = d.find(keyFold);
    if (k == d.end()) return std::nullopt;
    auto v = k->second.values.find(nameFold);
    if (v == k->second.values.end()) return std::nullopt;
    return v->second.second;
  });
}

std::optional<std::string> RegKey::QueryString(const std::string& name) const {
  auto v = Query(name);
  if (!v || v->type != Type::String) return std::nullopt;
  return v->text;
}

std::optional<uint32_t> RegKey::QueryDword(const std::string& name) const {
  auto v = Query(name);
  if (!v || v->type != Type::Dword) return std::nullopt;
  return v->dword;
}

std::optional<std::vector<uint8_t>> RegKey::QueryBinary(const std::string& name) const {
  auto v = Query(name);
  if (!v || v->type != Type::Binary) return std::nullopt;
  return v->bytes;
}

bool RegKey::Set(const std::string& name, const Value& value) {
  if (!writable_ || !UsableName(name)) return false;
  std::string keyFold = FoldCase(path_);
  return Modify(hive_, [path = path_, keyFold, name, value](HiveData& d) {
    AddKeyWithParents(d, path);
    auto& slot = d[keyFold].values[FoldCase(name)];
    if (slot.first.empty()) slot.first = name;
    slot.second = value;
    return true;
  });
}

bool RegKey::DeleteValue(const std::string& name) {
  if (!writable_) return false;
  std::string keyFold = FoldCase(path_);
  return Modify(hive_, [keyFold, name](HiveData& d) {
    auto k = d.find(keyFold);
    return k != d.end() && k->second.values.erase(FoldCase(name)) != 0;
  });
}

void ResetForTests() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.mutex);
  for (HiveState& h : s.hives) {
    Release(h);
    h = HiveState{};
  }
  s.batchDepth = 0;
  s.batchDirty = false;
  s.batchChanges.clear();
  s.company.clear();
  s.application.clear();
}

void SetProfileKey(const std::string& company, const std::string& application) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.company = company;
  s.application = application;
}

std::string ProfileKeyPath(const std::string& section) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.mutex);
  return "Software\\" + s.company + "\\" + s.application + "\\" + section;
}

namespace {
std::optional<Value> QueryProfile(const std::string& section, const std::string& entry) {
  auto key = RegKey::Open(Hive::CurrentUser, ProfileKeyPath(section));
  if (!key) return std::nullopt;
  return key->Query(entry);
}
bool WriteProfile(const std::string& section, const std::string& entry, const Value& v) {
  auto key = RegKey::Create(Hive::CurrentUser, ProfileKeyPath(section));
  return key && key->Set(entry, v);
}
}  // namespace

int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) {
  auto v = QueryProfile(section, entry);
  if (!v || v->type != Type::Dword) return defaultValue;
  return static_cast<int>(v->dword);
}

std::string GetProfileString(const std::string& section, const std::string& entry,
                             const std::string& defaultValue) {
  auto v = QueryProfile(section, entry);
  if (!v || v->type != Type::String) return defaultValue;
  return v->text;
}

std::optional<std::vector<uint8_t>> GetProfileBinary(const std::string& section,
                                                     const std::string& entry) {
  auto v = QueryProfile(section, entry);
  if (!v || v->type != Type::Binary) return std::nullopt;
  return v->bytes;
}

bool WriteProfileInt(const std::string& section, const std::string& entry, int value) {
  return WriteProfile(section, entry, Value::Dw(static_cast<uint32_t>(value)));
}

bool WriteProfileString(const std::string& section, const std::string& entry,
                        const std::string& value) {
  return WriteProfile(section, entry, Value::Str(value));
}

bool WriteProfileBinary(const std::string& section, const std::string& entry,
                        const std::vector<uint8_t>& value) {
  return WriteProfile(section, entry, Value::Bin(value));
}

bool DeleteProfileValue(const std::string& section, const std::string& entry) {
  auto key = RegKey::Open(Hive::CurrentUser, ProfileKeyPath(section), true);
  return key && key->DeleteValue(entry);
}

}  // namespace platform::reg
