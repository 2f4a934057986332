/*
 * Keeps the program's settings in one process-wide Values record, guarded by the recursive lock of
 * the ProcessObject holder that owns the store. GetSettings makes the store on first use and loads
 * it from the profile section. Getters and setters are generated from the MELODANE_SETTINGS table
 * or written by hand, and each takes the lock for one read or write. Song folders are kept as text
 * of "path|category|Yes" lines plus an index line, and written back only after a commit.
 * SaveAndDelete saves at exit before ending the store; ResetForTests restores defaults without
 * saving.
 */
#include "shell/SettingsStore.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "resources/resource.h"
#include "shell/ProcessObject.h"
#include "shell/ProgramFiles.h"
#include "shell/UiServices.h"

namespace {

using platform::reg::GetProfileInt;
using platform::reg::GetProfileString;
using platform::reg::WriteProfileInt;
using platform::reg::WriteProfileString;

constexpr const char* kDriveRoot = CSettingsStore::kDriveRoot;

// The primary screen size stays at 1024 by 768 until SetPrimaryScreenSize is called. ScreenWidth
// and ScreenHeight read it without taking the lock.
int g_screenWidth = 1024;
int g_screenHeight = 768;

int ScreenWidth() { return g_screenWidth; }
int ScreenHeight() { return g_screenHeight; }
std::string DefaultDupeFolder() { return CSettingsStore::DefaultDupeFolder(); }

// Every value lives for the whole process, guarded by one lock: worker threads of the players
// and the importer read settings while the UI thread changes them.
struct Values {
// Each table entry becomes one field with its table default. The fields after the table are loaded
// and saved by hand, or live only while the process runs.
#define MELODANE_FIELD_INT(name, def) int name = def;
#define MELODANE_FIELD_STR(name, def) std::string name = def;
  MELODANE_SETTINGS(MELODANE_FIELD_INT, MELODANE_FIELD_STR)
#undef MELODANE_FIELD_INT
#undef MELODANE_FIELD_STR
  int AutoPlayDelay = 0;
  int PlayRetries = 0;
  int ImportRetries = 2;
  COLORREF BackgroundColor = 0x010101;
  COLORREF TextColor = 0xFFFFFF;
  float SoftwareBoost = 0.0f;

  // Paths set at run time; they are never read from or written to the profile.
  std::string installFolder, dataFolder, musicFolder, tempFolder, writeListPath;
  bool playing = false;
  int micLevel = 0;
  int drivesNeedTesting = 0;

  // songFolders is the working list, and savedSongFolders is the committed copy that SaveSettings
  // writes, only while songFoldersChanged is set.
  std::vector<SongFoldersStruct> songFolders;
  std::vector<SongFoldersStruct> savedSongFolders;
  bool songFoldersChanged = false;

  // The two vectors run in parallel: the state at index i belongs to the drive name at index i.
  std::vector<std::string> knownDriveNames;
  std::vector<int> knownDriveStates;
};

using SettingsObject = ProcessObject<CSettingsStore, std::recursive_mutex>;

// The store's values share the lock of the store itself.
std::recursive_mutex& Lock() { return SettingsObject::Instance().Lock(); }
// Values live apart from any store object. Deleting the store leaves them in place, a new store's
// LoadSettings reads over them, and ResetForTests puts the defaults back.
Values& V() {
  static Values v;
  return v;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// Floats are written with "%f" and read back the same way whatever the user's locale.
std::string FloatText(float f) {
  char buf[64];
  // Fixed notation with six decimals, so 1.5 gives "1.500000".
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(f), std::chars_format::fixed, 6);
  return std::string(buf, r.ptr);
}
float ParseFloat(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return 0.0f;
  const char* first = text.data() + b;
  // std::from_chars accepts no leading '+', so it is skipped here and " +2.5" gives 2.5. Text that
  // does not start with a number gives 0.
  if (*first == '+') ++first;
  double d = 0.0;
  auto r = std::from_chars(first, text.data() + text.size(), d);
  return r.ec == std::errc() ? static_cast<float>(d) : 0.0f;
}

// The C runtime's atoi: leading blanks, a sign, digits; anything else ends the number.
int AtoI(const std::string& s) { return std::atoi(s.c_str()); }

bool EqualsNoCase(const std::string& a, const char* b) {
  // The lengths are compared first, so a prefix never matches; "YES" and "Yes" both match "yes".
  size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

void ParseSongFoldersLocked(Values& v, const std::string& textIn) {
  std::string text = textIn;
  // A list that names any folder under the program-files folders is dropped whole and replaced by
  // the default below.
  if (ContainsProgramFilesPath(text)) text.clear();
  if (text.empty()) {
    // Without a music folder there is no default, so the list and index stay exactly as they were.
    if (v.musicFolder.empty()) return;
    text = v.musicFolder + "Songs/";
    // A folder that cannot be made lists no songs and fails the imports into it, which say so.
    (void)platform::fs::CreateFolders(text);
  }
  if (text.find('|') == std::string::npos) text += "|Karaoke/Audio|No\n0\n";
  v.songFolders.clear();
  v.SaveToFolderDefault = 0;
  std::string rest = text;
  std::string line;
  while (true) {
    size_t nl = rest.find('\n');
    line = rest.substr(0, nl);
    // Text after the last newline is never parsed as a folder. A line without two bars ends the
    // list and stays in line to be read as the index.
    if (nl == std::string::npos) break;
    rest = rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t bar1 = line.find('|');
    if (bar1 == std::string::npos) break;
    size_t bar2 = line.find('|', bar1 + 1);
    if (bar2 == std::string::npos) break;
    SongFoldersStruct f;
    f.path = line.substr(0, bar1);
    f.category = line.substr(bar1 + 1, bar2 - bar1 - 1);
    f.subfolders = EqualsNoCase(line.substr(bar2 + 1), "yes");
    v.songFolders.push_back(f);
    line.clear();
  }
  // Reading the index line: "1" with three folders picks folder 1, and "7" is cut to 2. With no
  // folders, any index becomes -1 and then 0.
  if (!line.empty()) {
    int index = AtoI(line);
    int count = static_cast<int>(v.songFolders.size());
    if (index >= count) index = count - 1;
    // A negative index line names no folder; the first one stays the default.
    v.SaveToFolderDefault = index < 0 ? 0 : index;
  }
}

void SetBackgroundColorLocked(Values& v, COLORREF color) {
  // A stored 0, which is also the load default, is replaced by 0x010101.
  if (color == 0) color = 0x010101;
  v.BackgroundColor = color;
  double r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  // With red in the low byte, 0x010101 weighs about 1 and gets white text, while 0xFFFFFF weighs
  // 255 and gets black text.
  v.TextColor = (0.30 * r + 0.59 * g + 0.11 * b < 128.0) ? 0xFFFFFF : 0;
}

}  // namespace

void CSettingsStore::SetPrimaryScreenSize(int width, int height) {
  Guard g(Lock());
  // The viewer rectangle follows the screen only while it still equals the one derived from the
  // old size. At 1024 by 768 that is 624, 448, 984, 728, which becomes 1520, 760, 1880, 1040 for
  // 1920 by 1080.
  bool wasDefault = V().PlayWndLeftPos == g_screenWidth - 400 && V().PlayWndTopPos == g_screenHeight - 320 &&
                    V().PlayWndRightPos == g_screenWidth - 40 && V().PlayWndBottomPos == g_screenHeight - 40;
  g_screenWidth = width;
  g_screenHeight = height;
  // The default viewer rectangle belongs to the screen the program starts on.
  if (wasDefault) {
    V().PlayWndLeftPos = width - 400;
    V().PlayWndTopPos = height - 320;
    V().PlayWndRightPos = width - 40;
    V().PlayWndBottomPos = height - 40;
  }
}
int CSettingsStore::ScreenWidth() { return g_screenWidth; }
int CSettingsStore::ScreenHeight() { return g_screenHeight; }

std::string CSettingsStore::DefaultDupeFolder() {
  // A disc image needs real disk space: keep it in the user's data area, not in a shared or
  // memory-backed temporary folder.
  return platform::fs::CommonAppDataFolder() + "Brelvane/Melodane/Duplicate/";
}

CSettingsStore* GetSettings() {
  // The lock must be recursive because make runs under the holder's lock and LoadSettings takes
  // the same lock again on this thread.
  return SettingsObject::Instance().Get([] {
    std::unique_ptr<CSettingsStore> store(new CSettingsStore);
    store->LoadSettings();
    return store;
  });
}

CSettingsStore* CSettingsStore::PeekInstance() { return SettingsObject::Instance().Peek(); }

bool CSettingsStore::SaveAndDelete() {
  // The save runs under the holder's lock, which SaveSettings takes again; false means there was
  // no store and nothing was saved.
  return SettingsObject::Instance().Delete([](CSettingsStore& store) { store.SaveSettings(); });
}

void CSettingsStore::ResetForTests() {
  // The lambda runs under the holder's lock, so the defaults and the screen size are restored
  // together as the store is forgotten; no save is made.
  SettingsObject::Instance().ResetForTests([] {
    g_screenWidth = 1024;
    g_screenHeight = 768;
    V() = Values{};
  });
}

void CSettingsStore::LoadSettings() {
  Guard g(Lock());
  Values& v = V();
// Each table entry is read with its table default for when the profile lacks it.
#define MELODANE_LOAD_INT(name, def) v.name = GetProfileInt(kSection, #name, def);
#define MELODANE_LOAD_STR(name, def) v.name = GetProfileString(kSection, #name, def);
  // The table's order, with the values that need more than a read handled at their place.
#define MELODANE_LOAD_STR_SPECIAL(name, def)                                             \
  if (std::string(#name) == "CurRecordFolder") {                                         \
    v.name = GetProfileString(kSection, #name, def);                                     \
    if (ContainsProgramFilesPath(v.name)) v.name.clear();                                \
    ParseSongFoldersLocked(v, GetProfileString(kSection, "SaveToFolder", ""));           \
  } else {                                                                               \
    MELODANE_LOAD_STR(name, def)                                                         \
  }
  MELODANE_SETTINGS(MELODANE_LOAD_INT, MELODANE_LOAD_STR_SPECIAL)
#undef MELODANE_LOAD_INT
#undef MELODANE_LOAD_STR
#undef MELODANE_LOAD_STR_SPECIAL

  v.AutoPlayDelay = 0;
  // The colour goes through the setter so the text colour is derived from it.
  SetBackgroundColorLocked(v, static_cast<COLORREF>(GetProfileInt(kSection, "BackgroundColor", 0)));
  v.SoftwareBoost = ParseFloat(GetProfileString(kSection, "SoftwareBoost", "0"));

  std::string hidden = GetProfileString(kSection, "HiddenDrives", "");
  // A HiddenDrives value, whatever it holds, asks for drive testing and is then removed from the
  // profile so the request acts only once.
  v.drivesNeedTesting = hidden.empty() ? 0 : 1;
  if (!hidden.empty()) {
    if (auto key = platform::reg::RegKey::Open(platform::reg::Hive::CurrentUser,
                                               platform::reg::ProfileKeyPath(kSection), true))
      // A delete that fails is told once by the settings-file notice; the value is read again at the next start.
      (void)key->DeleteValue("HiddenDrives");
  }

  v.PlayRetries = GetProfileInt(kSection, "PlayRetries", 0);
  v.ImportRetries = GetProfileInt(kSection, "ImportRetries", 2);

  v.knownDriveNames.clear();
  v.knownDriveStates.clear();
  bool anyUntested = false;
  char name[48];
  // KnownDrive001, KnownDrive002 and so on are read until the first missing or empty name; a
  // missing state reads as -1.
  for (int i = 1;; ++i) {
    std::snprintf(name, sizeof name, "KnownDrive%03d", i);
    std::string drive = GetProfileString(kSection, name, "");
    if (drive.empty()) break;
    std::snprintf(name, sizeof name, "KnownDriveState%03d", i);
    int state = GetProfileInt(kSection, name, -1);
    v.knownDriveNames.push_back(drive);
    v.knownDriveStates.push_back(state);
    if (state == -1) anyUntested = true;
  }
  // Testing is needed when no drive is known or when any known drive has state -1.
  if (v.knownDriveNames.empty() || anyUntested) v.drivesNeedTesting = 1;
}

void CSettingsStore::SaveSettings() {
  Guard g(Lock());
  const Values& v = V();
  // One file write for the whole save instead of one per value. A save that does not reach the
  // file is told once by the settings-file notice (or on standard error at exit).
  platform::reg::WriteBatch batch;
// Every table value is written, whether it changed or not.
#define MELODANE_SAVE_INT(name, def) (void)WriteProfileInt(kSection, #name, v.name);
#define MELODANE_SAVE_STR(name, def) (void)WriteProfileString(kSection, #name, v.name);
  MELODANE_SETTINGS(MELODANE_SAVE_INT, MELODANE_SAVE_STR)
#undef MELODANE_SAVE_INT
#undef MELODANE_SAVE_STR
  if (v.songFoldersChanged)
    (void)WriteProfileString(kSection, "SaveToFolder", FormatSongFolders(v.savedSongFolders, v.SaveToFolderDefault));
  // v is a const reference, so the flag is cleared through V(); the saved list is written again
  // only after the next commit.
  V().songFoldersChanged = false;
  (void)WriteProfileInt(kSection, "AutoPlayDelay", v.AutoPlayDelay);
  (void)WriteProfileInt(kSection, "ReaderSpeed", 0);
  (void)WriteProfileInt(kSection, "WriterSpeed", 0);
  (void)WriteProfileInt(kSection, "BackgroundColor", static_cast<int>(v.BackgroundColor));
  (void)WriteProfileString(kSection, "SoftwareBoost", FloatText(v.SoftwareBoost));
  // Drives are written numbered from 1 in list order, matching the names LoadSettings reads.
  char name[48];
  for (size_t i = 0; i < v.knownDriveNames.size(); ++i) {
    std::snprintf(name, sizeof name, "KnownDrive%03zu", i + 1);
    (void)WriteProfileString(kSection, name, v.knownDriveNames[i]);
    std::snprintf(name, sizeof name, "KnownDriveState%03zu", i + 1);
    (void)WriteProfileInt(kSection, name, v.knownDriveStates[i]);
  }
}

namespace {
// The folders whose setter ends them with a slash: a file name is appended to them.
constexpr bool IsSlashedFolder(std::string_view name) { return name == "DupeDiscFolder"; }
}  // namespace

// Writes one value by its profile name and returns that write's result. A name that is neither in
// the table nor BackgroundColor or SoftwareBoost writes nothing and gives false.
bool CSettingsStore::SaveValue(const std::string& name) {
  Guard g(Lock());
  const Values& v = V();
#define MELODANE_SAVE_ONE_INT(n, def) \
  if (name == #n) return WriteProfileInt(kSection, #n, v.n);
#define MELODANE_SAVE_ONE_STR(n, def) \
  if (name == #n) return WriteProfileString(kSection, #n, v.n);
  MELODANE_SETTINGS(MELODANE_SAVE_ONE_INT, MELODANE_SAVE_ONE_STR)
#undef MELODANE_SAVE_ONE_INT
#undef MELODANE_SAVE_ONE_STR
  if (name == "BackgroundColor") return WriteProfileInt(kSection, "BackgroundColor", static_cast<int>(v.BackgroundColor));
  if (name == "SoftwareBoost") return WriteProfileString(kSection, "SoftwareBoost", FloatText(v.SoftwareBoost));
  return false;
}

// The def argument is unused here; these accessors only read and write Values, whose defaults are
// set there.
#define MELODANE_DEFINE_INT(name, def)                     \
  int CSettingsStore::Get##name() const {                  \
    Guard g(Lock());                                       \
    return V().name;                                       \
  }                                                        \
  void CSettingsStore::Set##name(int value) {              \
    Guard g(Lock());                                       \
    V().name = value;                                      \
  }
// Only names that IsSlashedFolder accepts get a '/' appended, still under the lock.
#define MELODANE_DEFINE_STR(name, def)                     \
  std::string CSettingsStore::Get##name() const {          \
    Guard g(Lock());                                       \
    return V().name;                                       \
  }                                                        \
  void CSettingsStore::Set##name(const std::string& value) { \
    Guard g(Lock());                                       \
    V().name = value;                                      \
    if (IsSlashedFolder(#name)) AddTrailingBackslash(V().name); \
  }
MELODANE_SETTINGS(MELODANE_DEFINE_INT, MELODANE_DEFINE_STR)
MELODANE_DEFINE_INT(AutoPlayDelay, 0)
MELODANE_DEFINE_INT(PlayRetries, 0)
MELODANE_DEFINE_INT(ImportRetries, 0)
#undef MELODANE_DEFINE_INT
#undef MELODANE_DEFINE_STR

COLORREF CSettingsStore::GetBackgroundColor() const {
  Guard g(Lock());
  return V().BackgroundColor;
}
void CSettingsStore::SetBackgroundColor(COLORREF color) {
  Guard g(Lock());
  SetBackgroundColorLocked(V(), color);
}
COLORREF CSettingsStore::GetTextColor() const {
  Guard g(Lock());
  return V().TextColor;
}
float CSettingsStore::GetSoftwareBoost() const {
  Guard g(Lock());
  return V().SoftwareBoost;
}
void CSettingsStore::SetSoftwareBoost(float boost) {
  Guard g(Lock());
  V().SoftwareBoost = boost;
}

#define MELODANE_RUNTIME_STR(Name, field)                         \
  std::string CSettingsStore::Get##Name() const {                 \
    Guard g(Lock());                                              \
    return V().field;                                             \
  }                                                               \
  void CSettingsStore::Set##Name(const std::string& path) {      \
    Guard g(Lock());                                              \
    V().field = path;                                             \
  }
MELODANE_RUNTIME_STR(InstallFolder, installFolder)
MELODANE_RUNTIME_STR(DataFolder, dataFolder)
MELODANE_RUNTIME_STR(MusicFolder, musicFolder)
MELODANE_RUNTIME_STR(TempFolder, tempFolder)
MELODANE_RUNTIME_STR(WriteListPath, writeListPath)
#undef MELODANE_RUNTIME_STR

bool CSettingsStore::IsPlaying() const {
  Guard g(Lock());
  return V().playing;
}
void CSettingsStore::SetPlaying(bool playing) {
  Guard g(Lock());
  V().playing = playing;
}
int CSettingsStore::GetMicLevel() const {
  Guard g(Lock());
  return V().micLevel;
}
void CSettingsStore::SetMicLevel(int level) {
  Guard g(Lock());
  V().micLevel = level;
}
int CSettingsStore::GetDrivesNeedTesting() const {
  Guard g(Lock());
  return V().drivesNeedTesting;
}
void CSettingsStore::SetDrivesNeedTesting(int flag) {
  Guard g(Lock());
  V().drivesNeedTesting = flag;
}

void CSettingsStore::AddTrailingBackslash(std::string& path) {
  // Appends '/' unless the path is empty or already ends with one, so "/a" becomes "/a/" and ""
  // stays "".
  if (!path.empty() && path.back() != '/') path += '/';
}

std::vector<SongFoldersStruct> CSettingsStore::GetSongFolders() const {
  Guard g(Lock());
  return V().songFolders;
}
int CSettingsStore::GetDefaultSongFolderIndex() const {
  Guard g(Lock());
  return V().SaveToFolderDefault;
}
void CSettingsStore::SetDefaultSongFolderIndex(int index) {
  Guard g(Lock());
  // An index outside the current list is ignored and the old one is kept.
  if (index >= 0 && index < static_cast<int>(V().songFolders.size())) V().SaveToFolderDefault = index;
}
std::string CSettingsStore::GetDefaultSongFolder() const {
  Guard g(Lock());
  const Values& v = V();
  if (v.songFolders.empty()) return {};
  int i = v.SaveToFolderDefault;
  // An out-of-range index falls back to folder 0 here without being stored.
  if (i < 0 || i >= static_cast<int>(v.songFolders.size())) i = 0;
  return v.songFolders[static_cast<size_t>(i)].path;
}
void CSettingsStore::SetDefaultSongFolderPath(const std::string& path, bool commit) {
  Guard g(Lock());
  Values& v = V();
  if (v.songFolders.empty()) {
    // With no folder yet the new path becomes the only one.
    v.songFolders.push_back({path, "Karaoke/Audio", false});
    v.SaveToFolderDefault = 0;
  } else {
    int i = v.SaveToFolderDefault;
    // A stale index is reset to 0 and stored before the path changes.
    if (i < 0 || i >= static_cast<int>(v.songFolders.size())) i = v.SaveToFolderDefault = 0;
    v.songFolders[static_cast<size_t>(i)].path = path;
  }
  // A commit copies the whole working list into the saved copy and marks it for the next
  // SaveSettings; without a commit the change lasts only while the process runs.
  if (commit) {
    v.savedSongFolders = v.songFolders;
    v.songFoldersChanged = true;
  }
}
void CSettingsStore::SetSongFolders(const std::vector<SongFoldersStruct>& list, bool commit) {
  Guard g(Lock());
  Values& v = V();
  v.songFolders = list;
  int count = static_cast<int>(list.size());
  // The index is clamped to the new list: 5 with three folders becomes 2, and an empty list gives
  // 0.
  if (v.SaveToFolderDefault >= count) v.SaveToFolderDefault = count > 0 ? count - 1 : 0;
  if (v.SaveToFolderDefault < 0) v.SaveToFolderDefault = 0;
  if (commit) {
    v.savedSongFolders = v.songFolders;
    v.songFoldersChanged = true;
  }
}

bool CSettingsStore::ChooseSongFolders(bool prompt) {
  {
    Guard g(Lock());
    Values& v = V();
    // The default text replaces an empty list or an empty first path, but only if a music folder
    // is set.
    if (v.songFolders.empty() || v.songFolders.front().path.empty()) ParseSongFoldersLocked(v, "");
  }
  // The lock is released before the balloon and the dialog, which run on the UI thread while this
  // call waits. This way the UI thread never waits on a lock that this thread holds.
  bool take = true;
  if (prompt) {
    BalloonRequest b;
    b.title = "Choose Karaoke Song Folders";
    b.text =
        "Select folders that contain karaoke songs,\nor folders where you will save new karaoke\n"
        "songs either downloaded using the \"Buy Songs\"\nfeature or imported from CDs.";
    b.anchor = nullptr;
    b.anchorCode = 3;
    b.iconId = IDI_INFORMATION;
    b.options = 0x2808;
    b.timeoutMs = 5000;
    GetUiServices().ShowBalloon(b);
    take = GetUiServices().RunDialog(IDD_SONG_FOLDERS, nullptr, 0) == IDOK;
  }
  // Any answer other than IDOK leaves the saved copy as it was; without a prompt, the current list
  // is taken at once.
  if (take) {
    Guard g(Lock());
    V().savedSongFolders = V().songFolders;
    V().songFoldersChanged = true;
  }
  return take;
}

void CSettingsStore::ParseSongFolders(const std::string& text) {
  Guard g(Lock());
  ParseSongFoldersLocked(V(), text);
}

std::string CSettingsStore::FormatSongFolders(const std::vector<SongFoldersStruct>& list,
                                              int defaultIndex) {
  std::string out;
  // Inverse of the parse: one "path|category|Yes" or "No" line per folder, then the index line.
  for (const auto& f : list) out += f.path + "|" + f.category + "|" + (f.subfolders ? "Yes" : "No") + "\n";
  out += std::to_string(defaultIndex) + "\n";
  return out;
}

std::string CSettingsStore::FormatSongFolders(const std::vector<SongFoldersStruct>& list) const {
  // Takes the lock again through GetDefaultSongFolderIndex; SaveSettings uses the static form with
  // the index it already holds.
  return FormatSongFolders(list, GetDefaultSongFolderIndex());
}

bool CSettingsStore::GetKnownDriveState(const std::string& name, int& state) const {
  Guard g(Lock());
  const Values& v = V();
  for (size_t i = 0; i < v.knownDriveNames.size(); ++i) {
    if (v.knownDriveNames[i] == name) {
      state = v.knownDriveStates[i];
      return true;
    }
  }
  // An unknown name returns false and leaves state as the caller had it.
  return false;
}

void CSettingsStore::SetKnownDriveState(const std::string& name, int state) {
  Guard g(Lock());
  Values& v = V();
  for (size_t i = 0; i < v.knownDriveNames.size(); ++i) {
    if (v.knownDriveNames[i] == name) {
      v.knownDriveStates[i] = state;
      return;
    }
  }
  // A name not yet known is added at the end, so it is saved under the next number.
  v.knownDriveNames.push_back(name);
  v.knownDriveStates.push_back(state);
}

void CSettingsStore::MarkDriveGood(const std::string& name) {
  int state;
  // Only a drive already known is marked, and the check and the change each take the lock
  // separately.
  if (GetKnownDriveState(name, state)) SetKnownDriveState(name, 1);
}
void CSettingsStore::MarkDriveBad(const std::string& name) {
  int state;
  if (GetKnownDriveState(name, state)) SetKnownDriveState(name, 0);
}

std::vector<std::pair<std::string, int>> CSettingsStore::GetKnownDrives() const {
  Guard g(Lock());
  std::vector<std::pair<std::string, int>> out;
  for (size_t i = 0; i < V().knownDriveNames.size(); ++i)
    out.emplace_back(V().knownDriveNames[i], V().knownDriveStates[i]);
  return out;
}

bool CSettingsStore::LoadWindowPlacement(RECT& rect) const {
  // Read straight from the profile without the lock or Values; each missing value takes its own
  // default.
  int width = GetProfileInt(kSection, "WindowWidth", 765);
  int height = GetProfileInt(kSection, "WindowHeight", 460);
  int left = GetProfileInt(kSection, "WindowLeft_X", 153);
  int top = GetProfileInt(kSection, "WindowTop_Y", 25);
  int maximized = GetProfileInt(kSection, "WindowMaximized", 1);
  // Width and height become right and bottom edges, so 153, 25, 765, 460 gives 153, 25, 918, 485.
  rect = RECT{left, top, left + width, top + height};
  return maximized != 0;
}

void CSettingsStore::SaveWindowPlacement(const WindowPlacementInfo* placement) {
  // A null placement writes nothing; otherwise the normal rectangle is stored as its size and
  // top-left corner.
  if (!placement) return;
  // A save that does not reach the file is told once by the settings-file notice.
  platform::reg::WriteBatch batch;
  (void)WriteProfileInt(kSection, "WindowMaximized", placement->maximized ? 1 : 0);
  (void)WriteProfileInt(kSection, "WindowHeight", placement->normal.bottom - placement->normal.top);
  (void)WriteProfileInt(kSection, "WindowWidth", placement->normal.right - placement->normal.left);
  (void)WriteProfileInt(kSection, "WindowLeft_X", placement->normal.left);
  (void)WriteProfileInt(kSection, "WindowTop_Y", placement->normal.top);
}

RECT CSettingsStore::GetProgressRect() const {
  Guard g(Lock());
  const Values& v = V();
  return RECT{v.NEWProgressDLGLeftPos, v.NEWProgressDLGTopPos, v.NEWProgressDLGRightPos,
              v.NEWProgressDLGBottomPos};
}
void CSettingsStore::SetProgressRect(const RECT& r) {
  Guard g(Lock());
  Values& v = V();
  v.NEWProgressDLGLeftPos = r.left;
  v.NEWProgressDLGTopPos = r.top;
  v.NEWProgressDLGRightPos = r.right;
  v.NEWProgressDLGBottomPos = r.bottom;
}
