#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/RegFormat.h"

namespace platform::reg {

// HKEY_CURRENT_USER lives in $XDG_CONFIG_HOME/Brelvane/registry.reg and is written through at
// every change; HKEY_LOCAL_MACHINE is Brelvane/registry.reg in the first of the system
// configuration folders that has one (fs::SystemConfigFolders) and is read only (the install
// writes it).
enum class Hive { CurrentUser, LocalMachine };

std::string HiveFilePath(Hive hive);
const char* HiveRootName(Hive hive);

// An open key. Open fails for a missing key; Create makes it (and its parents). Keys of the local
// machine hive cannot be written.
class RegKey {
 public:
  static std::optional<RegKey> Open(Hive hive, const std::string& path, bool writable = false);
  static std::optional<RegKey> Create(Hive hive, const std::string& path);

  std::optional<Value> Query(const std::string& name) const;
  std::optional<std::string> QueryString(const std::string& name) const;
  std::optional<uint32_t> QueryDword(const std::string& name) const;
  std::optional<std::vector<uint8_t>> QueryBinary(const std::string& name) const;

  [[nodiscard]] bool Set(const std::string& name, const Value& value);
  [[nodiscard]] bool SetString(const std::string& name, const std::string& text) { return Set(name, Value::Str(text)); }
  [[nodiscard]] bool SetDword(const std::string& name, uint32_t d) { return Set(name, Value::Dw(d)); }
  [[nodiscard]] bool SetBinary(const std::string& name, const std::vector<uint8_t>& b) { return Set(name, Value::Bin(b)); }
  [[nodiscard]] bool DeleteValue(const std::string& name);

  Hive hive() const { return hive_; }
  const std::string& path() const { return path_; }

 private:
  RegKey(Hive hive, std::string path, bool writable) : hive_(hive), path_(std::move(path)), writable_(writable) {}
  Hive hive_;
  std::string path_;
  bool writable_;
};

bool KeyExists(Hive hive, const std::string& path);

// While one exists, changes to the user's hive are kept in memory and written to its file once,
// when the last batch ends: a save of a hundred settings is one atomic write.
class WriteBatch {
 public:
  WriteBatch();
  ~WriteBatch();
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;
};

// Told of every write of the user's hive that did not reach its file (a full disk, no right to
// write): the file and the system's reason. Called on the writing thread, outside the registry's
// locks. Empty: nobody is told.
using WriteFailureHandler = std::function<void(const std::string& file, const std::string& reason)>;
void SetWriteFailureHandler(WriteFailureHandler handler);

// Forgets what was read so the next access reads the files again from the paths the environment
// gives then. For tests, which give every case its own folders.
void ResetForTests();

// The framework's profile: HKEY_CURRENT_USER\Software\<company>\<application>\<section>.
void SetProfileKey(const std::string& company, const std::string& application);
std::string ProfileKeyPath(const std::string& section);
int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue);
std::string GetProfileString(const std::string& section, const std::string& entry,
                             const std::string& defaultValue);
std::optional<std::vector<uint8_t>> GetProfileBinary(const std::string& section,
                                                     const std::string& entry);
[[nodiscard]] bool WriteProfileInt(const std::string& section, const std::string& entry, int value);
[[nodiscard]] bool WriteProfileString(const std::string& section, const std::string& entry,
                        const std::string& value);
[[nodiscard]] bool WriteProfileBinary(const std::string& section, const std::string& entry,
                        const std::vector<uint8_t>& value);
[[nodiscard]] bool DeleteProfileValue(const std::string& section, const std::string& entry);

}  // namespace platform::reg
