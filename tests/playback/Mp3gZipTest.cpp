/*
 * Tests the handling of song zips that pair one audio member with one *.cdg member. ScanMp3gZip
 * checks an archive and returns an error text. OpenMp3gZip extracts the pair to paths derived from
 * the caller's audio path. CreateMp3gZip builds such an archive from two files. Each case writes
 * its archive to song.zip in the per-case folder and extracts into a temp/ subfolder, so that
 * folder's listing shows only extracted files. The message boxes come from the scripted UI
 * services installed in SetUp, and the last argument of OpenMp3gZip decides whether a failure is
 * shown as a box.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/Fs.h"
#include "playback/songs/Mp3gZip.h"
#include "shell/ScriptedUiServices.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

using songfix::Member;

std::string Dir() { return testenv::CaseDir(); }

// Fills n bytes from a 32-bit xorshift generator (shifts 13, 17, 5) and keeps the low byte of each
// state. Equal seeds give equal bytes, so Data(10, 1) used twice yields identical members.
std::vector<uint8_t> Data(size_t n, int seed) {
  // Noise, so the stored data is about as long as the member.
  std::vector<uint8_t> v(n);
  uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v[i] = static_cast<uint8_t>(x);
  }
  return v;
}

const char kNotExactly[] = "This zip file does not contain exactly\none *.mp3 file and one *.cdg file:\n";
const char kUnexpected[] = "Unexpected error processing the ZIP file: 0x00000200\n";

class Mp3gZipTest : public ::testing::Test {
 protected:
  // Boxes shown during the case are recorded in ui_. TearDown uninstalls ui_ before it is
  // destroyed, so no later code reports into a dead object.
  void SetUp() override {
    SetUiServices(&ui_);
    out_ = Dir() + "temp/";
    ASSERT_TRUE(platform::fs::CreateFolders(out_));
  }
  void TearDown() override { SetUiServices(nullptr); }
  // Every call writes the same song.zip, replacing the previous archive; the box texts checked
  // later end with this path.
  std::string Zip(const std::vector<Member>& members, const std::string& comment = "") {
    const std::string path = Dir() + "song.zip";
    EXPECT_TRUE(songfix::WriteZip(path, members, comment));
    return path;
  }
  ScriptedUiServices ui_;
  std::string out_;
};

TEST_F(Mp3gZipTest, ValidationScan) {
  struct Case {
    const char* name;
    std::vector<Member> members;
    std::string error;  // empty: accepted
  };
  // Cases marked empty are accepted: an extra file beside the pair is ignored, extensions match
  // regardless of case, and .wav counts as audio. A single entry fails the count check rather than
  // the missing-file check.
  const std::vector<Case> cases = {
      {"pair with an extra file", {{"a.MP3", Data(10, 1)}, {"a.CDG", Data(96, 2)}, {"readme.txt", Data(5, 3)}}, ""},
      {"wav and cdg", {{"x.wav", Data(44, 1)}, {"x.cdg", Data(96, 2)}}, ""},
      {"two cdg", {{"a.mp3", Data(10, 1)}, {"a.cdg", Data(96, 2)}, {"b.cdg", Data(96, 3)}},
       "This is not a valid zip file - contains too many cdg files."},
      {"two audio", {{"a.mp3", Data(10, 1)}, {"b.wma", Data(10, 1)}, {"a.cdg", Data(96, 2)}},
       "This is not a valid zip file - contains too many audio files."},
      {"no cdg", {{"a.mp3", Data(10, 1)}, {"b.txt", Data(10, 1)}},
       "This is not a valid zip file - a required file is missing."},
      {"one entry", {{"a.mp3", Data(10, 1)}}, kNotExactly},
  };
  for (const Case& c : cases) {
    // ok must be true exactly when the error text is empty.
    const Mp3gZipScan scan = ScanMp3gZip(Zip(c.members));
    EXPECT_EQ(scan.ok, c.error.empty()) << c.name;
    EXPECT_EQ(scan.error, c.error) << c.name;
  }
}

TEST_F(Mp3gZipTest, ScanOfDamagedFiles) {
  const std::string good = Zip({{"a.mp3", Data(3000, 1)}, {"a.cdg", Data(960, 2)}});
  const auto bytes = fixtures::ReadFile(good);
  // The central directory cut off: the end record still stands, its directory does not.
  auto cut = bytes;
  // With no archive comment, the end-of-central-directory record is the last 22 bytes. Erasing the
  // 30 bytes before it removes the tail of the directory that record still points to.
  const size_t end = cut.size() - 22;
  cut.erase(cut.begin() + static_cast<std::ptrdiff_t>(end - 30), cut.begin() + static_cast<std::ptrdiff_t>(end));
  // A file cut inside its end record.
  auto shortEnd = std::vector<uint8_t>(bytes.begin(), bytes.end() - 10);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"cut-off central directory", cut, "Bad Zip File!"},
      {"cut end record", shortEnd, "Bad Zip File!"},
      {"not a zip", Data(5000, 9), "Bad Zip File!"},
      {"empty", {}, "Bad Zip File!"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(songfix::WriteBytes(Dir() + "bad.zip", c.bytes));
    EXPECT_EQ(ScanMp3gZip(Dir() + "bad.zip").error, c.error) << c.name;
  }
  // A file that cannot be opened gets its own message, distinct from the damaged-file message.
  EXPECT_EQ(ScanMp3gZip(Dir() + "missing.zip").error, "Cannot open Zip file!");
  // A long archive comment: the end record is still found.
  EXPECT_TRUE(ScanMp3gZip(Zip({{"a.mp3", Data(10, 1)}, {"a.cdg", Data(96, 2)}}, std::string(40000, 'c'))).ok);
}

TEST_F(Mp3gZipTest, OpenExtractsThePairUnderTheRequestedNames) {
  const auto audio = Data(50000, 4), cdg = Data(9600, 5);
  // The lower-case x.wma and upper-case X.CDG are matched, and notes.txt is left in the archive.
  const std::string zip = Zip({{"x.wma", audio}, {"X.CDG", cdg}, {"notes.txt", Data(20, 6)}});
  std::string audioPath = out_ + "temp.mp3", cdgPath;
  // The caller's path only supplies the folder and stem. The audio path is rewritten to the
  // member's own extension, and the cdg path is derived from the same stem with .cdg.
  ASSERT_TRUE(OpenMp3gZip(zip, audioPath, cdgPath, false));
  EXPECT_EQ(audioPath, out_ + "temp.wma");
  EXPECT_EQ(cdgPath, out_ + "temp.cdg");
  EXPECT_EQ(fixtures::ReadFile(audioPath), audio);
  EXPECT_EQ(fixtures::ReadFile(cdgPath), cdg);
  // Only the two members were written.
  auto names = platform::fs::ListFolder(out_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"temp.cdg", "temp.wma"}));
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(Mp3gZipTest, HostileMemberNamesWriteNothingElsewhere) {
  for (const std::vector<Member>& members :
       {std::vector<Member>{{"../../evil.mp3", Data(100, 1)}, {"/tmp/evil.cdg", Data(96, 2)}},
        std::vector<Member>{{"deep/folder/evil.mp3", Data(100, 1)}, {"..\\..\\evil.cdg", Data(96, 2)}}}) {
    std::string audioPath = out_ + "rsn.mp3", cdgPath;
    // Member names with .., an absolute path, folders or backslashes are ignored. Each member is
    // written only under the path derived from rsn.mp3.
    ASSERT_TRUE(OpenMp3gZip(Zip(members), audioPath, cdgPath, true));
    EXPECT_EQ(fixtures::ReadFile(audioPath), members[0].data);
    EXPECT_EQ(fixtures::ReadFile(cdgPath), members[1].data);
    // No file named after a member anywhere, in the folder or above it.
    for (const auto& e : std::filesystem::recursive_directory_iterator(Dir()))
      EXPECT_EQ(e.path().filename().string().find("evil"), std::string::npos) << e.path();
    EXPECT_EQ(platform::fs::ListFolder(out_).size(), 2u);
  }
  // The absolute member name /tmp/evil.cdg must not have been honoured.
  EXPECT_FALSE(platform::fs::FileExists("/tmp/evil.cdg"));
}

TEST_F(Mp3gZipTest, LinksAndDamagedDataFailWithTheMessage) {
  // The a.mp3 member is written with the third field set and the text /etc as its content. Opening
  // must fail before any audio file appears.
  const std::string link = Zip({{"a.mp3", {'/', 'e', 't', 'c'}, true}, {"a.cdg", Data(96, 2)}});
  std::string audioPath = out_ + "temp.mp3", cdgPath;
  EXPECT_FALSE(OpenMp3gZip(link, audioPath, cdgPath, false));
  EXPECT_FALSE(platform::fs::FileExists(audioPath));

  // A stored byte changed: the member's checksum no longer matches, the extraction is refused.
  const std::string zip = Zip({{"a.mp3", Data(20000, 3)}, {"a.cdg", Data(960, 4)}});
  auto bytes = fixtures::ReadFile(zip);
  // A 30-byte fixed local header plus the 5-byte name a.mp3 puts index 235 at byte 200 of the
  // member's stored data. That index is well inside this 20000-byte noise member.
  bytes[30 + 5 + 200] ^= 0x55;  // inside the first member's data
  ASSERT_TRUE(songfix::WriteBytes(zip, bytes));
  audioPath = out_ + "temp.mp3";
  cdgPath.clear();
  EXPECT_FALSE(OpenMp3gZip(zip, audioPath, cdgPath, false));
  // The cdg member is never written either, so a bad checksum on the first member leaves the
  // folder empty.
  EXPECT_TRUE(platform::fs::ListFolder(out_).empty());

  const auto boxes = ui_.Boxes();
  // One box comes from the first failed open and one from the second. Both were loud opens, since
  // their last argument is false.
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& b : boxes) {
    // kUnexpected already ends in a newline, so the added one leaves a blank line before the
    // archive path.
    EXPECT_EQ(b.text, std::string(kUnexpected) + "\n" + Dir() + "song.zip");
    // Only the icon bits of the box type are compared, so other flags may vary.
    EXPECT_EQ(b.type & MB_ICONMASK, static_cast<unsigned>(MB_ICONERROR));
  }
}

TEST_F(Mp3gZipTest, QuietOpenShowsNothingAndLoudOpenNamesTheArchive) {
  // An archive with one member fails validation, which is used here to test how the failure is
  // reported.
  const std::string zip = Zip({{"a.mp3", Data(10, 1)}});
  std::string a = out_ + "t.mp3", c;
  EXPECT_FALSE(OpenMp3gZip(zip, a, c, true));
  EXPECT_TRUE(ui_.Boxes().empty());
  EXPECT_FALSE(OpenMp3gZip(zip, a, c, false));
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].text, std::string(kNotExactly) + "\n" + zip);
}

TEST_F(Mp3gZipTest, CreateNamesMembersAfterTheArchiveAndReplacesOnlyOnSuccess) {
  const auto audio = Data(30000, 7), cdg = Data(4800, 8);
  ASSERT_TRUE(songfix::WriteBytes(Dir() + "t.wma", audio));
  ASSERT_TRUE(songfix::WriteBytes(Dir() + "t.cdg", cdg));
  const std::string archive = Dir() + "Artist - Title.zip";
  // The members are named after the archive's stem, Artist - Title, not after t.wma and t.cdg. The
  // audio member keeps its source file's extension.
  ASSERT_TRUE(CreateMp3gZip(archive, Dir() + "t.wma", Dir() + "t.cdg", false));
  const Mp3gZipScan scan = ScanMp3gZip(archive);
  ASSERT_TRUE(scan.ok) << scan.error;
  EXPECT_EQ(scan.audioName, "Artist - Title.wma");
  EXPECT_EQ(scan.cdgName, "Artist - Title.cdg");
  std::string a = out_ + "x.mp3", c;
  ASSERT_TRUE(OpenMp3gZip(archive, a, c, true));
  EXPECT_EQ(fixtures::ReadFile(a), audio);
  EXPECT_EQ(fixtures::ReadFile(c), cdg);

  // A failed write leaves the archive that was there.
  const auto before = fixtures::ReadFile(archive);
  ASSERT_TRUE(songfix::WriteBytes(Dir() + "t.ogg", audio));
  // An .ogg source is refused, and the error box names the source file. A missing cdg source is
  // refused too, and its box must mention that path.
  EXPECT_FALSE(CreateMp3gZip(archive, Dir() + "t.ogg", Dir() + "t.cdg", false));
  EXPECT_FALSE(CreateMp3gZip(archive, Dir() + "t.wma", Dir() + "missing.cdg", false));
  EXPECT_EQ(fixtures::ReadFile(archive), before);
  const auto boxes = ui_.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text,
            "An unexpected error occurred while processing the ZIP compressed file: 0x00000200\n\n" + Dir() + "t.ogg");
  EXPECT_NE(boxes[1].text.find(Dir() + "missing.cdg"), std::string::npos);
  auto names = platform::fs::ListFolder(Dir());
  // No .part file may be left in the folder after either failed create.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".part"); }), 0);
}

TEST_F(Mp3gZipTest, LongMemberNamesAreReadWhole) {
  // Names of the buffer's size and beyond: the pair is still found and unpacked under its own name.
  for (size_t length : {1023u, 1024u, 4000u}) {
    // Both names come to exactly `length` characters. For 1024, that is a 1020-character stem plus
    // .mp3, and a 1019-character stem plus x.cdg. The two stems differ, so the pair is matched by
    // extension alone.
    const std::string stem(length - 4, 'n');
    const auto audio = Data(3000, 1), cdg = Data(960, 2);
    const std::string zip = Zip({{stem + ".mp3", audio}, {stem.substr(1) + "x.cdg", cdg}});
    std::string audioPath = out_ + "temp.mp3", cdgPath;
    ASSERT_TRUE(OpenMp3gZip(zip, audioPath, cdgPath, true)) << length;
    EXPECT_EQ(fixtures::ReadFile(audioPath), audio) << length;
    EXPECT_EQ(fixtures::ReadFile(cdgPath), cdg) << length;
  }
}

TEST_F(Mp3gZipTest, AMemberLargerThanAnySongIsNeverUnpacked) {
  // More graphics than 100 minutes carry, compressed to a few kilobytes.
  const size_t tooLong = 100u * 60 * 7200 + 96;
  const std::string zip = Zip({{"a.mp3", Data(3000, 1)}, {"a.cdg", std::vector<uint8_t>(tooLong, 0)}});
  ASSERT_LT(fixtures::ReadFile(zip).size(), 200000u);
  const Mp3gZipScan scan = ScanMp3gZip(zip);
  EXPECT_FALSE(scan.ok);
  EXPECT_EQ(scan.error, "This zip file holds a file larger than any song:\na.cdg");
  std::string audioPath = out_ + "temp.mp3", cdgPath;
  // The size check refuses the archive before extraction, so nothing is written. The single loud
  // box repeats the scan's error with the archive path.
  EXPECT_FALSE(OpenMp3gZip(zip, audioPath, cdgPath, false));
  EXPECT_TRUE(platform::fs::ListFolder(out_).empty());
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].text, scan.error + "\n" + zip);
}

}  // namespace
