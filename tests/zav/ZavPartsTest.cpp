// The cue sheet's profile reader, the result texts, the progress line and its arithmetic.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ConsoleProgressLog.h"
#include "CopyProcess.h"
#include "IniFile.h"
#include "ResultText.h"
#include "platform/fs/Fs.h"
#include "shell/ScriptedUiServices.h"
#include "shell/ZavPrompts.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(ZavIni, ProfileSemantics) {
  zav::IniFile ini;
  std::string longValue(600, 'x');
  // The text mixes the case of section and key names and repeats a section and a key; the checks
  // below show that lookups ignore case, that the first of two like sections or keys is the one
  // kept, and that a value loses its quotes and trailing spaces.
  ini.Parse("; comment\n[roverozizaz]\nCDG = 1 \nupc=\"0123456789012\"\n[TRACK00]\nPATHNAME = /a b/c.wav\n"
            "Index00=150 frames\nPause=-5\nbig=99999999999\nlong=" + longValue +
            "\n[Track00]\nPathName=/second.wav\n[track01]\npathname=/x.wav\npathname=/y.wav\n");
  EXPECT_EQ(ini.GetUInt("ROVEroZizaz", "CDG", 0), 1u);
  EXPECT_EQ(ini.GetString("ROVEROZIZAZ", "UPC"), "0123456789012");
  EXPECT_EQ(ini.GetString("Track00", "PathName"), "/a b/c.wav");
  EXPECT_EQ(ini.GetString("Track01", "PathName"), "/x.wav");
  // Only the leading digits count: "150 frames" reads as 150.
  EXPECT_EQ(ini.GetUInt("Track00", "Index00", 7), 150u);
  // A negative value reads as 0, not as the default.
  EXPECT_EQ(ini.GetUInt("Track00", "Pause", 7), 0u);
  // A value past 32 bits is held at the largest one rather than wrapped.
  EXPECT_EQ(ini.GetUInt("Track00", "big", 7), 0xFFFFFFFFu);
  EXPECT_EQ(ini.GetUInt("Track00", "missing", 7), 7u);
  // The 600-character value is kept to its first 511.
  EXPECT_EQ(ini.GetString("Track00", "long").size(), 511u);
  EXPECT_EQ(ini.GetString("Track05", "PathName", "none"), "none");
  EXPECT_FALSE(ini.Find("Track00", "Index01"));
  EXPECT_TRUE(ini.HasSection("TRACK01"));
}

// Only a regular file of a cue sheet's size is read; nothing else blocks or fills the memory.
TEST(ZavIni, LoadsOnlyRegularFilesOfACueSheetsSize) {
  const std::string dir = testenv::CaseDir();
  zav::IniFile ini;
  ASSERT_TRUE(platform::fs::WriteFileAtomically(dir + "cue.inf", "[ROVEroZizaz]\nCDG = 1\n"));
  ASSERT_TRUE(ini.Load(dir + "cue.inf"));
  EXPECT_EQ(ini.GetUInt("ROVEroZizaz", "CDG", 0), 1u);

  // A link to a device, a directory (450) and a file one byte past the limit (451) all fail to
  // load.
  ASSERT_EQ(::symlink("/dev/zero", (dir + "zero.inf").c_str()), 0);
  EXPECT_FALSE(ini.Load(dir + "zero.inf"));
  EXPECT_FALSE(ini.Load(dir));
  ASSERT_EQ(::truncate((dir + "cue.inf").c_str(), static_cast<off_t>(zav::IniFile::kMaxFileBytes) + 1), 0);
  EXPECT_FALSE(ini.Load(dir + "cue.inf"));

  const std::string fifo = dir + "fifo.inf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<int> loaded{-1};
  // The load runs on its own thread, so that an open blocked on the FIFO cannot hang the test
  // itself.
  std::thread reader([&] { loaded = ini.Load(fifo) ? 1 : 0; });
  const bool answered = testenv::WaitUntil([&] { return loaded >= 0; }, 10000);
  if (!answered) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets a blocked open go
  reader.join();
  EXPECT_TRUE(answered) << "the cue sheet reader waited for a writer";
  EXPECT_EQ(loaded, 0);
}

// A code from outside the known ones (another version's, or garbage) still reads as a text.
TEST(ZavResults, CodesOutsideTheKnownOnesReadAsUnknownError) {
  // The count of results is the first code past the known ones.
  for (int code : {zav::kResultCount, 1000, -1, INT_MIN, INT_MAX})
    EXPECT_STREQ(zav::ErrorText(code), zav::ErrorText(zav::kUnknownError)) << code;
  EXPECT_STREQ(zav::ErrorText(zav::kUnknownError), "unknown error");
}

TEST(ZavProgress, LineAndArithmeticFor64BitSizes) {
  using L = zav::ConsoleProgressLog;
  // The trailing spaces and carriage return let each line overwrite the last on the console.
  EXPECT_EQ(L::FormatProgress(false, L::kNone, L::kNone, L::kNone),
            "Progress: N/A, speed: N/A, ETC: N/A.     \r");
  // Speed is given in tenths, 163 printing as 16.3X, and 125 seconds as 2:05.
  EXPECT_EQ(L::FormatProgress(true, 42, 163, 125), "[CTRL-C to abort] Progress: 42%, speed: 16.3X, ETC: 2:05 min.     \r");

  // A 700 MB CD and a 4.7 GB image, in sectors, counted through from start to end.
  for (uint64_t total : {700ull * 1000 * 1000 / 2352, 4700ull * 1000 * 1000 / 2048, 4700ull * 1000 * 1000}) {
    int last = -1;
    // The step keeps about a thousand points for each size, the last over 32 bits.
    for (uint64_t a = 0; a <= total; a += total / 997 + 1) {
      int p = zav::CopyPercent(a, 0, total);
      ASSERT_GE(p, last) << total << " " << a;
      ASSERT_LE(p, 100);
      last = p;
    }
    EXPECT_EQ(zav::CopyPercent(total, 0, total), 100) << total;
    EXPECT_EQ(zav::CopyPercent((total + 1) / 2, 0, total), 50) << total;
  }
  // Ten seconds at 48x of a CD, and a very fast copy: no wrap-around.
  EXPECT_EQ(zav::SpeedTenths(48 * 75 * 10, 10000, false, 0), 480u);
  // Worked in hundredths with 64 bits: 2,000,000 × 1,000,000 / 1001 / 750 = 2,664,002, and
  // (2,664,002 + 4) / 10 = 266,400 tenths.
  EXPECT_EQ(zav::SpeedTenths(2000000, 1001, false, 0), (2000000ull * 1000000 / 1001 / 750 + 4) / 10);
  // With 16 as the last argument the result is 160, not the measured speed.
  EXPECT_EQ(zav::SpeedTenths(2000000, 1001, false, 16), 160u);
  // 36,000 sectors at 48X, 3,600 sectors a second, take 10 seconds.
  EXPECT_EQ(zav::SecondsLeft(75 * 480, false, 480), 10u);
  // A zero speed gives no estimate rather than a division by zero.
  EXPECT_EQ(zav::SecondsLeft(1000, false, 0), L::kNone);
}

TEST(ZavPrompts, ReachTheProgramsMessageBoxes) {
  ScriptedUiServices ui;
  SetUiServices(&ui);
  ui.QueueMessageBoxAnswer(IDYES);
  int owner = 0;
  EXPECT_EQ(ZavPromptThroughUi(&owner, "Question?", "Caption", MB_YESNO | MB_ICONQUESTION), IDYES);
  auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Question?");
  EXPECT_EQ(boxes[0].caption, "Caption");
  // The prompt adds system-modal to the type the caller gave.
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL);
  // The scripted services are a local of this test, so they are unset before it ends.
  SetUiServices(nullptr);
}

}  // namespace
