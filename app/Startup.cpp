/*
 * Carries out the start-up steps that need no window: it selects the profile key and fills the
 * settings store with its folders. It reads the install folder, creates the data and temporary
 * folders, and moves old data over. It also words the warnings and errors shown at start.
 */
#include "app/Startup.h"

#include <cstring>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"

namespace startup {

void UseProgramProfile() { platform::reg::SetProfileKey(kCompanyKey, kAppName); }

StartFolders PrepareSettingsAndFolders() {
  CSettingsStore* settings = GetSettings();
  settings->SetInstallFolder(ReadInstallFolder());
  settings->SetDataFolder(PrepareDataFolder());
  settings->SetMusicFolder(platform::fs::WithTrailingSlash(platform::fs::MusicFolder()));
  GetUtil()->CheckRecordFolder(false);
  settings->ChooseSongFolders(false);
  StartFolders folders;
  // The temporary folder is stored even when empty; a failed creation is left to the caller to
  // report.
  folders.temp = PrepareTempFolder(&folders.tempCreateFailed);
  settings->SetTempFolder(folders.temp);
  return folders;
}

std::string ReadInstallFolder(const std::string& product) {
  auto key = platform::reg::RegKey::Open(platform::reg::Hive::LocalMachine,
                                         "Software\\Brelvane\\" + product + "\\User");
  if (!key) return {};
  auto text = key->QueryString("InstallFolder");
  if (!text) return {};
  // Longer values are cut to their first 256 bytes.
  std::string folder = text->substr(0, 256);
  return folder;
}

bool MoveOldDataFolder(const std::string& oldFolder, const std::string& newFolder) {
  if (!platform::fs::FolderExists(oldFolder)) return true;
  bool allMoved = true;
  // Names are joined by plain concatenation, so both folders must end with a separator; a move
  // that fails, as a rename across file systems does, keeps the old folder.
  for (const std::string& entry : platform::fs::ListFolder(oldFolder)) {
    std::error_code ec;
    std::filesystem::rename(oldFolder + entry, newFolder + entry, ec);
    if (ec) allMoved = false;
  }
  if (!allMoved) return false;
  std::error_code ec;
  // Reached only when every entry moved; false when the folder still cannot be removed.
  std::filesystem::remove(oldFolder, ec);
  return !ec;
}

std::string PrepareDataFolder() {
  std::string folder = platform::fs::CommonAppDataFolder();
  // Creates common app data + Brelvane/, then that + Melodane/, one level per pass.
  for (const char* part : {"Brelvane/", "Melodane/"}) {
    folder += part;
    // A folder that cannot be made fails the files written into it, and they say so.
    (void)platform::fs::CreateFolders(folder);
  }
  // The move's result is not checked: the new folder is returned either way.
  MoveOldDataFolder(platform::fs::SystemDriveRoot() + "ZAV/Melodane/", folder);
  return folder;
}

std::string PrepareTempFolder(bool* createFailed) {
  // Cleared first, so an early return reports no failure.
  if (createFailed) *createFailed = false;
  std::string base = platform::fs::PrivateTempFolder();
  if (base.empty()) return {};
  std::string folder = platform::fs::WithTrailingSlash(base) + "DADUDI86/";
  // On failure the path is still returned, with the flag set.
  if (!platform::fs::FolderExists(folder) && !platform::fs::EnsurePrivateFolder(folder)) {
    if (createFailed) *createFailed = true;
  }
  return folder;
}

std::optional<std::string> LowMemoryMessage(std::optional<uint64_t> availableBytes) {
  // An unknown amount warns of nothing; 63,999,999 bytes warns, 64,000,000 does not.
  if (!availableBytes || *availableBytes >= 64000000ull) return std::nullopt;
  return std::string(
      "There is not enough RAM to run this program.  To correct this:\n\n1. Shutdown all other "
      "running programs or\n2. Install more RAM in your computer");
}

std::optional<std::string> LowDiskMessage(std::optional<uint64_t> freeBytes,
                                          const std::string& driveText) {
  // Counted in KiB, so 1,000,000,000 free bytes (976,562 KiB) still warns; the limit is
  // 1,024,000,000 bytes.
  if (!freeBytes || *freeBytes / 1024 >= 1000000ull) return std::nullopt;
  return "To write or duplicate a disc, 1GB of free harddrive space\nis required, but is not "
         "currently available.  Delete some\nunused files on your " +
         driveText + " drive to get 1GB of free space.";
}

std::string DriveOf(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(path), ec);
  if (ec || p.empty()) return "/";
  struct stat st {};
  while (stat(p.c_str(), &st) != 0 && p.has_parent_path() && p != p.parent_path()) p = p.parent_path();
  dev_t dev = st.st_dev;
  // Then climbs while the parent is on the same device, so the result is the mount point, as /home
  // for /home/u/tmp when /home is its own file system.
  while (p.has_parent_path() && p != p.parent_path()) {
    struct stat up {};
    if (stat(p.parent_path().c_str(), &up) != 0 || up.st_dev != dev) break;
    p = p.parent_path();
  }
  return p.string();
}

std::string MissingLibraryMessage() {
  // Text longer than the buffer is cut by snprintf.
  char text[256];
  std::snprintf(text, sizeof text,
                "%s failed to load necessary DLLs.\nCD/DVD operations will not be available.",
                kAppName);
  return text;
}

std::string MediaModuleMessage(const std::string& why) {
  return std::string(kAppName) + " could not load its sound and media library:\n" + why +
         "\n\nSongs cannot be played or recorded, and discs cannot be imported or written.";
}

std::string RuntimeFolderMessage(const std::string& folder, int err) {
  return std::string(kAppName) + " cannot start: its private runtime folder " + folder +
         " cannot be made or used (" + std::strerror(err) + ")";
}

}  // namespace startup
