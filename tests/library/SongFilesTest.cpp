/*
 * Covers how songfiles decides which files in a folder are songs and reads lengths and header
 * texts from them, and how songadder turns a My Songs row into a play list song. A mode integer
 * runs through IsSongFile, GetSongFileInfo, DecideType and MakeSong. In the cases shown, mode 0
 * wants audio paired with a graphics file or a header format, and mode 2 takes lone audio. Each
 * case gets its own songs/ folder, a temp folder under the case directory and a Util object with a
 * song reader, which TearDown deletes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "library/SongAdder.h"
#include "library/SongFiles.h"
#include "platform/fs/Fs.h"
#include "playback/audio/AudioSongReader.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/library/LibraryFixtures.h"
#include "tests/support/TestEnv.h"
#include "tests/support/SongReaderUtil.h"

namespace {

// Registers a callback that deletes the Util object and resets the settings store for the test
// environment.
testenv::Registrar resetProcessObjects([] {
  DeleteUtil();
  CSettingsStore::ResetForTests();
});

class SongFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testenv::CaseDir() + "songs/";
    ASSERT_TRUE(platform::fs::CreateFolders(dir_));
    // Any temporary unpacking writes under the case directory.
    GetSettings()->SetTempFolder(testenv::CaseDir());
    testparts::UtilWithSongReader();
  }
  void TearDown() override { DeleteUtil(); }
  std::string dir_;
};

TEST_F(SongFilesTest, TheScanFilterByModeAndCompanions) {
  using libfixtures::MakeFile;
  for (const char* name : {"pair.mp3", "PAIR.CDG", "lone.mp3", "w.wma", "w.cdg", "v.wav", "s.kma", "s.kme",
                           "z.zip", "r.bin", "small.cdg", "noext", "other.txt", "a.MP3"})
    ASSERT_TRUE(MakeFile(dir_ + name, 100));
  // A raw-sector file saved as ".cdg": long and alone.
  ASSERT_TRUE(MakeFile(dir_ + "raw.cdg", 3 * 1024 * 1024));
  ASSERT_TRUE(MakeFile(dir_ + "withbin.cdg", 3 * 1024 * 1024));
  ASSERT_TRUE(MakeFile(dir_ + "withbin.bin", 10));
  // Built after every file exists and passed to each IsSongFile call for the companion checks.
  const songfiles::FolderNames names(dir_);
  struct Case {
    const char* name;
    int mode;
    bool listed;
    const char* ext;
  };
  const Case cases[] = {
      {"pair.mp3", 0, true, "MP3"},   {"lone.mp3", 0, false, "MP3"}, {"lone.mp3", 2, true, "MP3"},
      {"w.wma", 0, true, "WMA"},      {"v.wav", 0, false, "WAV"},    {"v.wav", 2, true, "WAV"},
      {"s.kma", 0, true, "KMA"},      {"s.kme", 0, true, "KME"},     {"s.kma", 2, false, "KMA"},
      {"z.zip", 0, true, "ZIP"},      {"z.zip", 2, false, "ZIP"},    {"r.bin", 0, true, "BIN"},
      {"PAIR.CDG", 0, false, "CDG"},  {"small.cdg", 0, false, "CDG"}, {"raw.cdg", 0, true, "BIN"},
      {"withbin.cdg", 0, false, "CDG"}, {"noext", 0, false, ""},     {"other.txt", 0, false, "TXT"},
      {"a.MP3", 2, true, "MP3"},      {"pair.mp3", 1, false, "MP3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
    std::string ext;
    EXPECT_EQ(songfiles::IsSongFile(dir_, c.name, c.mode, names, ext), c.listed);
    EXPECT_EQ(ext, c.ext);
  }
  // Nothing on disk was renamed.
  EXPECT_TRUE(platform::fs::FileExists(dir_ + "raw.cdg"));
  // Reporting raw.cdg as BIN does not rename it on disk.
  EXPECT_FALSE(platform::fs::FileExists(dir_ + "raw.bin"));
}

// GetSongFileInfo returns 1 for a song with fields, 0 for a readable file that is not a song in
// this mode, and -1 for a header it rejects or cannot read. Kinds 0, 1 and 5 give 1, kinds 2 and 8
// give 0, and kinds 9 and 0x40 give -1. Kind 7 gives 0 in mode 0 and 1 in mode 2. A duration
// without a colon gives -1.
TEST_F(SongFilesTest, HeaderSongsByKind) {
  using libfixtures::MakeKma;
  struct Case {
    const char* name;
    int kind;  // 0: no marker
    const char* duration;
    int mode;
    int result;
  };
  const Case cases[] = {
      {"plain.kma", 0, "03:21", 0, 1}, {"mp3g.kma", 5, "03:21", 0, 1}, {"notsong.kma", 2, "03:21", 0, 0},
      {"eight.kme", 8, "03:21", 0, 0}, {"nine.kma", 9, "03:21", 0, -1}, {"zero.kma", 0x40, "03:21", 0, -1},
      {"audio.kma", 7, "03:21", 0, 0}, {"audio2.kma", 7, "03:21", 2, 1}, {"nocolon.kma", 3, "0321", 0, -1}, {"one.kma", 1, "03:21", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MakeKma(dir_ + c.name, "The Artist", "The Title", c.duration, c.kind));
    std::string artist, title, time;
    EXPECT_EQ(songfiles::GetSongFileInfo(dir_ + c.name, c.mode, artist, title, time), c.result);
    // The output strings are checked only when the result is 1.
    if (c.result == 1) {
      EXPECT_EQ(artist, "The Artist");
      EXPECT_EQ(title, "The Title");
      EXPECT_EQ(time, c.duration);
    }
  }
  // A companion header beside a song of another extension is read in its place.
  ASSERT_TRUE(libfixtures::MakeFile(dir_ + "song.zip", 50));
  ASSERT_TRUE(MakeKma(dir_ + "song.zip.kmh", "Kmh Artist", "Kmh Title", "01:02", 6));
  std::string artist, title, time;
  EXPECT_EQ(songfiles::GetSongFileInfo(dir_ + "song.zip", 0, artist, title, time), 1);
  EXPECT_EQ(title, "Kmh Title");
  // A file that cannot be read is unreadable, not a song without fields.
  EXPECT_EQ(songfiles::GetSongFileInfo(dir_ + "vanished.kma", 0, artist, title, time), -1);
  ASSERT_TRUE(libfixtures::MakeFile(dir_ + "short.kma", 100));
  EXPECT_EQ(songfiles::GetSongFileInfo(dir_ + "short.kma", 0, artist, title, time), -1);
}

// The listing and the Play List show a header's texts as they stand when they are UTF-8 already
// and read them as Windows-1252 otherwise.
TEST_F(SongFilesTest, HeaderTextsKeepUtf8AndReadTheRestAsWindows1252) {
  struct Case {
    const char* name;
    std::string artist, title;          // the header's bytes
    std::string shownArtist, shownTitle;  // UTF-8
  };
  const Case cases[] = {
      {"utf8.kma", "Bj\xC3\xB6rk", "Caf\xC3\xA9 \xE2\x82\xAC", "Bj\xC3\xB6rk", "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"cp1252.kma", "Bj\xF6rk", "Caf\xE9 \x80 \x93q\x94", "Bj\xC3\xB6rk",
       "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      // One stray byte makes the whole field Windows-1252, the valid pair included.
      {"mixed.kme", "\xC3\xA9\xE9", "plain", "\xC3\x83\xC2\xA9\xC3\xA9", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(libfixtures::MakeKma(dir_ + c.name, c.artist, c.title, "02:03", 5));
    std::string artist, title, time;
    ASSERT_EQ(songfiles::GetSongFileInfo(dir_ + c.name, 0, artist, title, time), 1);
    EXPECT_EQ(artist, c.shownArtist);
    EXPECT_EQ(title, c.shownTitle);
    // MakeSong shows the same converted texts and takes the header's duration over the row's
    // "09:09".
    songadder::Outcome o = songadder::MakeSong({"09:09", "Row Title", "Row Artist", dir_ + c.name}, 0);
    ASSERT_NE(o.song, nullptr);
    EXPECT_EQ(o.song->GetArtist(), c.shownArtist);
    EXPECT_EQ(o.song->GetTitle(), c.shownTitle);
    EXPECT_STREQ(o.song->GetDurationText(), "02:03");
  }
}

// The seconds are the duration minus the preroll, cut to whole seconds. For example, 1850 s minus
// 3.1 s gives 1846.9, which becomes 1846. A 2 s song with a 3 s preroll gives 0, not a negative
// number.
TEST_F(SongFilesTest, WmaDurationFromItsHeader) {
  struct Case {
    uint64_t duration100ns;
    uint64_t prerollMs;
    int seconds;
  };
  const Case cases[] = {
      {1850ull * 10000000ull, 3100, 1846},  // beyond 32 bits of 100-ns units
      {2000ull * 10000, 3000, 0},           // a preroll longer than the song
      {30ull * 10000000ull, 0, 30},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(libfixtures::MakeAsfHeader(dir_ + "h.wma", c.duration100ns, c.prerollMs));
    EXPECT_EQ(songfiles::WmaHeaderSeconds(dir_ + "h.wma"), c.seconds);
  }
  // A 4000-byte file without the header's identifier gives 0. An empty file gives -1.
  ASSERT_TRUE(libfixtures::MakeFile(dir_ + "noid.wma", 4000));
  EXPECT_EQ(songfiles::WmaHeaderSeconds(dir_ + "noid.wma"), 0);
  ASSERT_TRUE(libfixtures::MakeFile(dir_ + "empty.wma", 0));
  EXPECT_EQ(songfiles::WmaHeaderSeconds(dir_ + "empty.wma"), -1);
}

// The lengths read from a song's own bytes come from regular files only: a pipe under a song's
// name is never waited on, a device never read.
TEST_F(SongFilesTest, LengthsOfPipesAndDevicesAreNotRead) {
  for (const char* name : {"pipe.wma", "pipe.bin"}) {
    SCOPED_TRACE(name);
    const std::string fifo = dir_ + name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Both start at 1, so a value left unchanged would fail the checks below.
    int wma = 1, raw = 1;
    // EndsWithoutAWriter runs the reads on the FIFO while nothing writes to it. The assertion
    // fails if the reads do not finish.
    ASSERT_TRUE(testenv::EndsWithoutAWriter(fifo, [&] {
      wma = songfiles::WmaHeaderSeconds(fifo);
      raw = songfiles::RawSectorSeconds(fifo);
    }));
    EXPECT_EQ(wma, 0);
    EXPECT_EQ(raw, -1);
  }
  EXPECT_EQ(songfiles::WmaHeaderSeconds("/dev/zero"), 0);
  EXPECT_EQ(songfiles::RawSectorSeconds("/dev/zero"), -1);
}

TEST_F(SongFilesTest, Mp3DurationsComeFromTheHeaderWithoutASoundDevice) {
  // No sound output at all on this "machine".
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  const std::string mp3 = libfixtures::MakeMp3(dir_ + "t.mp3", 4.2, "Tagged Title", "Tagged Artist");
  ASSERT_FALSE(mp3.empty());
  std::string probe;
  ASSERT_EQ(testenv::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", mp3}, &probe),
            0);
  // ffprobe's duration rounded to the nearest second: 4.2 + 0.5 gives 4 after truncation.
  const int expected = static_cast<int>(std::atof(probe.c_str()) + 0.5);
  EXPECT_EQ(expected, 4);
  EXPECT_EQ(GetUtil()->GetSongDuration(mp3), expected);
  std::string artist, title, discId, track;
  // Title and artist come from the tags written into the MP3.
  GetUtil()->GetSongInfo(mp3, artist, title, discId, track);
  EXPECT_EQ(title, "Tagged Title");
  EXPECT_EQ(artist, "Tagged Artist");
  unsetenv("SDL_AUDIODRIVER");
}

// DecideType maps extension, mode, base path and any MP3 beside it to a song type, an operation
// and the path to play. A CDG with an MP3 beside it becomes that MP3's Mp3g song. A CDG alone
// becomes a raw-sector Bin song. A ZIP always uses the Mp3g operation, and the header formats give
// Unknown with Header. In modes 1 and 3 the result is a CD track whatever the extension: type Bin
// in mode 1 and Wav in mode 3.
TEST(SongTypes, TheDecisionTable) {
  using songadder::DecideType;
  using songadder::Operation;
  struct Case {
    const char* ext;
    int mode;
    const char* mp3Beside;
    SongType type;
    Operation op;
    const char* path;
  };
  const Case cases[] = {
      {"MP3", 0, "", SongType::Mp3g, Operation::Mp3g, "/s/x"}, {"MP3", 2, "", SongType::Mp3, Operation::Mp3, "/s/x"},
      {"WMA", 0, "", SongType::Wmag, Operation::Wma, "/s/x"},  {"WMA", 2, "", SongType::Wma, Operation::Wma, "/s/x"},
      {"WAV", 0, "", SongType::Wavg, Operation::Wav, "/s/x"},  {"WAV", 2, "", SongType::Wav, Operation::Wav, "/s/x"},
      {"ZIP", 0, "", SongType::Zip, Operation::Mp3g, "/s/x"},  {"ZIP", 2, "", SongType::Zip, Operation::Mp3g, "/s/x"},
      {"KMA", 0, "", SongType::Unknown, Operation::Header, "/s/x"}, {"KME", 2, "", SongType::Unknown, Operation::Header, "/s/x"},
      {"CDG", 0, "/s/x.mp3", SongType::Mp3g, Operation::Mp3g, "/s/x.mp3"}, {"CDG", 0, "", SongType::Bin, Operation::RawSector, "/s/x"},
      {"BIN", 2, "", SongType::Bin, Operation::RawSector, "/s/x"}, {"TXT", 0, "", SongType::Unknown, Operation::None, "/s/x"},
      {"MP3", 1, "", SongType::Bin, Operation::CdTrack, "/s/x"}, {"MP3", 3, "", SongType::Wav, Operation::CdTrack, "/s/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.mode));
    songadder::TypeDecision d = DecideType(c.ext, c.mode, "/s/x", c.mp3Beside);
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.operation, c.op);
    EXPECT_EQ(d.path, c.path);
  }
}

// Each case gives the expected type text, duration, path and balloon title. An empty type means no
// song was made, and the balloon title then names the reason.
TEST_F(SongFilesTest, RowsBecomePlayListSongs) {
  using libfixtures::MakeFile;
  const std::string pairMp3 = libfixtures::MakeMp3(dir_ + "pair.mp3", 3.0, "P", "Q");
  ASSERT_FALSE(pairMp3.empty());
  ASSERT_TRUE(MakeFile(dir_ + "pair.cdg", 300));
  ASSERT_TRUE(libfixtures::MakeMp3(dir_ + "lone.mp3", 2.0, "", "") != "");
  // Three multiples of 183600 bytes plus 10 come out as 00:03, so the 10 extra bytes add nothing.
  ASSERT_TRUE(MakeFile(dir_ + "raw.cdg", 183600 * 3 + 10));
  ASSERT_TRUE(libfixtures::MakeKma(dir_ + "hd.kma", "Hd Artist", "Hd Title", "04:05", 5));
  ASSERT_TRUE(libfixtures::MakeKma(dir_ + "cd.kma", "Cd Artist", "Cd Title", "01:10", 0));
  ASSERT_TRUE(MakeFile(dir_ + "noid.wma", 4000));
  ASSERT_TRUE(MakeFile(dir_ + "nocdg.wav", 1000));
  ASSERT_TRUE(MakeFile(dir_ + "x.txt", 10));
  struct Case {
    const char* file;
    int mode;
    const char* type;      // empty: nothing added
    const char* duration;
    const char* path;      // the song's path when it is not the file's
    const char* balloon;
  };
  const Case cases[] = {
      {"pair.mp3", 0, "MP3G", "00:03", "", ""},
      {"lone.mp3", 0, "", "", "", "MP3+G"},
      {"lone.mp3", 2, "MP3", "00:02", "", ""},
      {"pair.cdg", 0, "MP3G", "00:03", "pair.mp3", ""},
      {"raw.cdg", 0, "BIN", "00:03", "", ""},
      {"hd.kma", 0, "HDMP3G", "04:05", "", ""},
      {"cd.kma", 0, "CDCDG", "01:10", "", ""},
      {"noid.wma", 2, "WMA", "00:00", "", ""},
      {"noid.wma", 0, "", "", "", "WMA+G"},
      {"nocdg.wav", 0, "", "", "", "WAV+G"},
      {"x.txt", 0, "", "", "", "Invalid File Type"},
      {"gone.mp3", 0, "", "", "", "Missing File"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode));
    MySongsRow row{"09:09", "Row Title", "Row Artist", dir_ + c.file};
    songadder::Outcome o = songadder::MakeSong(row, c.mode);
    EXPECT_EQ(o.balloonTitle, c.balloon);
    // When no song is made, only the balloon title is checked.
    if (*c.type == 0) {
      EXPECT_EQ(o.song, nullptr);
      continue;
    }
    ASSERT_NE(o.song, nullptr);
    EXPECT_STREQ(songtype::Text(o.song->GetType()), c.type);
    EXPECT_STREQ(o.song->GetDurationText(), c.duration);
    // pair.cdg resolves to pair.mp3, the only case whose song path differs from the file.
    EXPECT_EQ(o.song->GetPath(), dir_ + (*c.path ? c.path : c.file));
    // File-based songs carry track "-1" and are all ready to play.
    EXPECT_STREQ(o.song->GetTrack(), "-1");
    EXPECT_TRUE(o.song->HasFlags(SONG_READY));
    // Header songs take title and artist from the file itself.
    if (std::string(c.file) == "hd.kma") {
      EXPECT_STREQ(o.song->GetTitle(), "Hd Title");
    } else if (std::string(c.file) == "cd.kma") {
      EXPECT_STREQ(o.song->GetArtist(), "Cd Artist");
    } else {
      EXPECT_STREQ(o.song->GetTitle(), "Row Title");
    }
  }
  // A disc track keeps the row's texts and takes its track number from the name.
  songadder::Outcome t = songadder::MakeSong({"02:00", "T", "A", "Track05"}, 1);
  ASSERT_NE(t.song, nullptr);
  EXPECT_STREQ(t.song->GetTrack(), "05");
  EXPECT_STREQ(songtype::Text(t.song->GetType()), "BIN");
}

TEST_F(SongFilesTest, AZipSongIsMeasuredOnACopyThatGoesAgain) {
  const std::string temp = testenv::CaseDir() + "temp/";
  ASSERT_TRUE(platform::fs::CreateFolders(temp));
  GetSettings()->SetTempFolder(temp);
  const std::string wav = testenv::CaseDir() + "member.wav";
  // 3 × 44100 × 2 samples is three seconds of stereo at 44100 Hz.
  ASSERT_TRUE(fixtures::WriteWav(wav, std::vector<int16_t>(3 * 44100 * 2), 44100, 2));
  const std::string zip = dir_ + "Band - Song.zip";
  ASSERT_TRUE(songfix::WriteZip(zip, {{"x.wav", fixtures::ReadFile(wav)}, {"x.cdg", {1, 2, 3}}}));

  // MakeSong measures the WAV member as 00:03, and afterwards the temp folder is empty again.
  songadder::Outcome added = songadder::MakeSong({"", "Song", "Band", zip}, 0);
  ASSERT_NE(added.song, nullptr);
  EXPECT_STREQ(songtype::Text(added.song->GetType()), "ZIP");
  EXPECT_STREQ(added.song->GetDurationText(), "00:03");
  EXPECT_TRUE(platform::fs::ListFolder(temp).empty()) << "the player unpacks the song again when it plays";

  std::string artist, title, time;
  // The scan path measures the zip the same way. Title and artist come from "Band - Song" in the
  // file name, and again no copy is left in temp.
  EXPECT_EQ(songfiles::GetSongFileInfo(zip, 0, artist, title, time), 1);
  EXPECT_EQ(time, "00:03");
  EXPECT_EQ(title, "Song");
  EXPECT_EQ(artist, "Band");
  EXPECT_TRUE(platform::fs::ListFolder(temp).empty());
}

}  // namespace
