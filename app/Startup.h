#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The steps of start-up that need no window, in the order the application object runs them.
namespace startup {

constexpr const char kAppName[] = "Melodane";
constexpr const char kCompanyKey[] = "Brelvane";
constexpr const char kInstanceMutexName[] = "Global\\{96AB0EA4-B46A-4A75-8B62-3B166B494E1D}";

// The program's profile: HKEY_CURRENT_USER "Software\Brelvane\Melodane", where every setting is
// read and written.
void UseProgramProfile();

// What a start has prepared for the settings store.
struct StartFolders {
  std::string temp;             // the temporary folder; empty when the private one cannot be had
  bool tempCreateFailed = false;
};
// The settings store, loaded from the program's profile, with the install, data, music,
// recorded-songs, song and temporary folders as every process of the program uses them. Shown
// nothing and asks nothing; a temporary folder that cannot be made is reported in the result.
StartFolders PrepareSettingsAndFolders();

// HKLM "Software\Brelvane\Melodane\User" "InstallFolder" (at most 256 bytes); empty when missing.
std::string ReadInstallFolder(const std::string& product = kAppName);

// The data folder: common app data + vendor + "Melodane/", created; the old data folder under
// the system drive's root is emptied into it. Returns the folder (ends with "/").
std::string PrepareDataFolder();
// Moves every entry of oldFolder into newFolder under its own name and removes oldFolder when all
// moves succeeded. True when the old folder is gone (or never existed).
bool MoveOldDataFolder(const std::string& oldFolder, const std::string& newFolder);

// The temporary folder: the private temp folder + "DADUDI86/", created. Empty when the private
// folder cannot be had. *createFailed reports that the folder could not be created.
std::string PrepareTempFolder(bool* createFailed);

// The start-up warnings, or nothing when there is no cause for one.
std::optional<std::string> LowMemoryMessage(std::optional<uint64_t> availableBytes);
std::optional<std::string> LowDiskMessage(std::optional<uint64_t> freeBytes,
                                          const std::string& driveText);
// The mount point that holds path, shown as the "drive" of the low-disk message.
std::string DriveOf(const std::string& path);

// Why the program cannot start when its private runtime folder cannot be made or used (err is
// the errno value).
std::string RuntimeFolderMessage(const std::string& folder, int err);

// "%s failed to load necessary DLLs..." when either library cannot be loaded.
std::string MissingLibraryMessage();
// What the user is told when the program's own sound and media library cannot be loaded (why:
// the loader's reason).
std::string MediaModuleMessage(const std::string& why);

}  // namespace startup
