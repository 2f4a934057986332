/*
 * Tests the start-up helpers: moving an old data folder into a new one, preparing the data and
 * temp folders, reading the install folder from the machine registry hive, the low memory and disk
 * messages, the core services' start and end, and list font size conversion. Each test works under
 * testenv::CaseDir(), and the data folder, cache folder and hive paths checked here all resolve
 * beneath it. The CoreServices test sets the registry and profile values before each case and
 * resets the settings store after it, so both cases start from the same state.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "shell/ListFont.h"
#include "app/CoreServices.h"
#include "app/Startup.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// Writes the text to the path, replacing any file there; the default "x" leaves a non-empty file.
void Touch(const std::string& path, const std::string& text = "x") { std::ofstream(path) << text; }

TEST(Startup, OldDataFolderIsEmptiedIntoTheNewOne) {
  std::string old = testenv::CaseDir() + "old/";
  std::string neu = testenv::CaseDir() + "new/";
  fs::create_directories(old + "Sub");
  fs::create_directories(neu);
  Touch(old + "project.prj", "list");
  Touch(old + "Sub/take.wav");
  // The call returns true once every entry, including the nested Sub folder, has moved, and the
  // old folder is then removed.
  EXPECT_TRUE(startup::MoveOldDataFolder(old, neu));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(*platform::fs::ReadWholeFile(neu + "project.prj"), "list");
  EXPECT_TRUE(fs::exists(neu + "Sub/take.wav"));
  EXPECT_TRUE(startup::MoveOldDataFolder(old, neu)) << "nothing to move";
}

TEST(Startup, AnEntryThatCannotMoveKeepsTheOldFolder) {
  std::string old = testenv::CaseDir() + "old/";
  std::string neu = testenv::CaseDir() + "new/";
  fs::create_directories(old + "Busy");
  Touch(old + "Busy/inside");
  Touch(old + "free.txt");
  // A non-empty folder of the same name is in the way of the move.
  fs::create_directories(neu + "Busy");
  Touch(neu + "Busy/other");
  // One blocked entry makes the whole call return false, yet the other entries still move, as the
  // next two checks show.
  EXPECT_FALSE(startup::MoveOldDataFolder(old, neu));
  EXPECT_TRUE(fs::exists(old + "Busy/inside"));
  EXPECT_TRUE(fs::exists(neu + "free.txt"));
}

TEST(Startup, DataAndTempFolders) {
  // The data folder lies under the case directory's data folder and exists after the call.
  std::string data = startup::PrepareDataFolder();
  EXPECT_EQ(data, testenv::CaseDir() + "data/Brelvane/Melodane/");
  EXPECT_TRUE(platform::fs::FolderExists(data));

  // failed starts true, so the check below proves that the call clears it.
  bool failed = true;
  std::string temp = startup::PrepareTempFolder(&failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(temp, testenv::CaseDir() + "cache/melodane/temp/DADUDI86/");
  struct stat st {};
  ASSERT_EQ(stat(temp.c_str(), &st), 0);
  // Only the owner may read, write and enter the temp folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Startup, TempFolderRefusedWhenItIsALink) {
  std::string cache = testenv::CaseDir() + "cache/";
  fs::create_directories(testenv::CaseDir() + "elsewhere");
  fs::create_directory_symlink(testenv::CaseDir() + "elsewhere", cache + "melodane");
  bool failed = false;
  // A symlink in place of the program's cache folder makes PrepareTempFolder return an empty path.
  EXPECT_EQ(startup::PrepareTempFolder(&failed), "");
}

TEST(Startup, InstallFolderFromTheMachineHive) {
  // Before the hive file exists there is no install folder.
  EXPECT_EQ(startup::ReadInstallFolder(), "");
  std::string file = platform::reg::HiveFilePath(platform::reg::Hive::LocalMachine);
  fs::create_directories(fs::path(file).parent_path());
  Touch(file,
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Brelvane\\Melodane\\User]\n"
        "\"InstallFolder\"=\"/opt/melodane/\"\n\"Version\"=\"4.0.0\"\n");
  // Makes the registry read again the hive file just written.
  platform::reg::ResetForTests();
  EXPECT_EQ(startup::ReadInstallFolder(), "/opt/melodane/");
  // A different program name finds no key, so the result is empty.
  EXPECT_EQ(startup::ReadInstallFolder("Brisel"), "");
}

TEST(Startup, LowMemoryAndDiskMessages) {
  // The limit is 64,000,000 bytes: one byte less gives a message, while the limit itself and an
  // unknown amount give none.
  EXPECT_TRUE(startup::LowMemoryMessage(63999999ull).has_value());
  EXPECT_FALSE(startup::LowMemoryMessage(64000000ull).has_value());
  EXPECT_FALSE(startup::LowMemoryMessage(std::nullopt).has_value());
  EXPECT_FALSE(startup::LowMemoryMessage(64ull << 30).has_value()) << "64 GB does not wrap";

  // 999,999 KiB is one KiB under the 1,000,000 KiB limit, so a message naming the drive comes
  // back.
  auto low = startup::LowDiskMessage(999999ull * 1024, "/home");
  ASSERT_TRUE(low.has_value());
  EXPECT_NE(low->find("unused files on your /home drive to get 1GB"), std::string::npos);
  EXPECT_FALSE(startup::LowDiskMessage(1000000ull * 1024, "/home").has_value());
  EXPECT_FALSE(startup::LowDiskMessage(5ull << 40, "/home").has_value()) << "5 TB free";
  EXPECT_FALSE(startup::LowDiskMessage(std::nullopt, "/home").has_value());
  // The root path is its own drive; any other folder still yields a non-empty drive.
  EXPECT_EQ(startup::DriveOf("/"), "/");
  EXPECT_FALSE(startup::DriveOf(testenv::CaseDir()).empty());
}

TEST(Startup, MissingLibraryMessageNamesTheProgram) {
  EXPECT_EQ(startup::MissingLibraryMessage(),
            "Melodane failed to load necessary DLLs.\nCD/DVD operations will not be available.");
}

// A media reader whose every call fails, so starting the services reads no song files.
struct SilentReader : SongMediaReader {
  long long DurationMs(const std::string&) override { return -1; }
  bool ReadHeaderInfo(const std::string&, Tags&) override { return false; }
  bool OpenMp3gZip(const std::string&, const std::string&, std::string&) override { return false; }
};

// The services are made with the parts they are given; the program holds AutoRun while it runs
// and saves its settings at the end, a tool that starts as the program does changes neither. What
// was made is gone after the end either way.
TEST(CoreServices, OnlyTheProgramHoldsAutoRunAndSavesTheSettings) {
  using namespace platform::reg;
  // The value under this key is set to 145 before each case, so the value seen while running shows
  // whether the services changed it.
  auto policy = RegKey::Create(Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer");
  ASSERT_TRUE(policy);
  struct Case {
    CoreServices::Kind kind;
    uint32_t autoRunWhileRunning;
    int keyChangeAfter;
  };
  // The program raises the value to 177 while it runs and stores KeyChange 4 at the end; the tool
  // leaves 145 and keeps 0.
  for (const Case& c : {Case{CoreServices::Kind::Program, 177, 4}, Case{CoreServices::Kind::Tool, 145, 0}}) {
    SCOPED_TRACE(c.kind == CoreServices::Kind::Program ? "program" : "tool");
    ASSERT_TRUE(policy->SetDword("NoDriveTypeAutoRun", 145));
    SetProfileKey(startup::kCompanyKey, startup::kAppName);
    ASSERT_TRUE(WriteProfileInt(CSettingsStore::kSection, "KeyChange", 0));
    ScriptedUiServices ui;
    SilentReader reader;
    std::vector<std::string> told;
    CoreParts parts;
    parts.ui = &ui;
    parts.mediaReader = &reader;
    parts.tell = [&](const std::string& text, unsigned) { told.push_back(text); };
    {
      CoreServices core(c.kind, std::move(parts));
      core.Start();
      // While core lives, the global services point at the parts handed over in CoreParts.
      EXPECT_EQ(&GetUiServices(), &ui);
      ASSERT_NE(PeekUtil(), nullptr);
      EXPECT_EQ(GetUtil()->MediaReader(), &reader);
      EXPECT_EQ(policy->QueryDword("NoDriveTypeAutoRun"), c.autoRunWhileRunning);
      EXPECT_EQ(GetSettings()->GetDataFolder(), testenv::CaseDir() + "data/Brelvane/Melodane/");
      GetSettings()->SetKeyChange(4);
    }
    // Leaving the scope destroys core, which clears the globals and restores the policy value.
    EXPECT_EQ(PeekUtil(), nullptr);
    EXPECT_NE(&GetUiServices(), &ui);
    EXPECT_EQ(policy->QueryDword("NoDriveTypeAutoRun"), 145u);
    EXPECT_EQ(GetProfileInt(CSettingsStore::kSection, "KeyChange", -1), c.keyChangeAfter);
    // Only the program looks for the disc libraries, and says so when they are missing.
    if (c.kind == CoreServices::Kind::Tool) EXPECT_TRUE(told.empty());
    // Drops the settings store so that the next case builds it afresh.
    CSettingsStore::ResetForTests();
  }
}

TEST(ListFont, SizesConvertAtTheScreenResolution) {
  // The height is points × dpi / 72 with the sign kept: −12 × 96 / 72 = −16.
  EXPECT_EQ(LogFontHeightFor(-12, 96), -16) << "12 points at 96 dpi are 16 pixels";
  // The reverse: −16 × 72 / 96 = −12.
  EXPECT_EQ(ProfileSizeFor(-16, 96), -12);
  // −10 × 120 / 72 = −16.67, which rounds to −17.
  EXPECT_EQ(LogFontHeightFor(-10, 120), -17);
  EXPECT_EQ(MulDiv(5, 3, 2), 8) << "half rounds away from zero";
  EXPECT_EQ(MulDiv(-5, 3, 2), -8);
  // Division by zero gives −1.
  EXPECT_EQ(MulDiv(1, 1, 0), -1);

  // Before anything is written, ReadListFont gives the defaults checked below.
  ListFontSetting f = ReadListFont();
  EXPECT_EQ(f.name, "Arial Rounded MT");
  EXPECT_EQ(f.size, -12);
  EXPECT_EQ(f.weight, 700);
  EXPECT_FALSE(f.italic);
  // A written font reads back field by field.
  WriteListFont({"DejaVu Sans", -14, 400, true});
  f = ReadListFont();
  EXPECT_EQ(f.name, "DejaVu Sans");
  EXPECT_EQ(f.size, -14);
  EXPECT_EQ(f.weight, 400);
  EXPECT_TRUE(f.italic);
}

}  // namespace
