/*
 * Checks that the shared Util's song reader measures durations and reads tags from MP3 and WMA
 * files built for each case, and falls back to the file name when a file has no tags or cannot be
 * read. Each test first routes sound to an SDL disk device and sets up a Util with a song reader.
 * Song() writes a two-tone WAV file and encodes it into the requested format. A registered reset
 * deletes the process-wide Util and settings store between tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/fs/Fs.h"
#include "playback/audio/AudioPlay.h"
#include "playback/audio/AudioSongReader.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/support/TestEnv.h"
#include "tests/support/SongReaderUtil.h"

namespace {

// Hands testenv a callback that deletes the process-wide Util and resets the settings store.
testenv::Registrar resetProcessObjects([] {
  DeleteUtil();
  CSettingsStore::ResetForTests();
});

class AudioSongReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device file path is kept so a test can read back what the disk device received.
    device_ = fixtures::UseSdlDiskDevice();
    testparts::UtilWithSongReader();
  }
  void TearDown() override { DeleteUtil(); }

  // Each call overwrites src.wav in the case directory. Kind "mp3" goes to MakeMp3; any other kind
  // is passed on as the WMA codec name.
  std::string Song(const std::string& name, const std::string& kind, double seconds, const fixtures::Tags& tags) {
    const std::string wav = testenv::CaseDir() + "src.wav";
    EXPECT_TRUE(fixtures::WriteWav(wav, fixtures::Tone(seconds, 44100, 2, {440.0, 550.0}), 44100, 2));
    const std::string out = testenv::CaseDir() + name;
    EXPECT_TRUE(kind == "mp3" ? fixtures::MakeMp3(wav, out, tags) : fixtures::MakeWma(wav, out, kind, tags));
    return out;
  }
  std::string device_;
};

TEST_F(AudioSongReaderTest, DurationAndTagsOfMp3AndWma) {
  struct Case {
    const char* name;
    const char* kind;
    double seconds;
    fixtures::Tags tags;
    // Whole seconds, rounded to nearest in these cases: 2.6 s gives 3, 1.4 s gives 1 and 2.2 s
    // gives 2.
    int duration;
    const char *artist, *title, *discId, *track;
  };
  const Case cases[] = {
      {"a.mp3", "mp3", 2.6, {"Blue Song", "The Singer", "", "First Album", "", "4"}, 3,
       "The Singer", "Blue Song", "First Album", "4"},
      // No artist: the album artist takes its place.
      {"b.wma", "wmav2", 1.4, {"Green Song", "", "Whole Band", "Second Album", "", "11"}, 1,
       "Whole Band", "Green Song", "Second Album", "11"},
      {"c.wma", "wmav1", 2.2, {"Red Song", "Soloist", "", "", "", ""}, 2, "Soloist", "Red Song", "", ""},
      // Untagged: named by its file name, by the field order (Artist, "-", Title).
      {"Some_Band-Some_Title.mp3", "mp3", 1.0, {}, 1, "Some Band", "Some_Title", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string song = Song(c.name, c.kind, c.seconds, c.tags);
    EXPECT_EQ(GetUtil()->GetSongDuration(song), c.duration);
    std::string artist, title, discId, track;
    GetUtil()->GetSongInfo(song, artist, title, discId, track);
    EXPECT_EQ(artist, c.artist);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(discId, c.discId);
    EXPECT_EQ(track, c.track);
  }
}

TEST_F(AudioSongReaderTest, TagsAreCutTo64Characters) {
  // 80 characters, so the expected title is its first 64.
  const std::string longTitle(80, 't');
  const std::string song = Song("long.wma", "wmav2", 0.5, {longTitle, "A", "", "", "", ""});
  std::string artist, title, discId, track;
  GetUtil()->GetSongInfo(song, artist, title, discId, track);
  EXPECT_EQ(title, longTitle.substr(0, 64));
  EXPECT_EQ(artist, "A");
}

TEST_F(AudioSongReaderTest, MeasuringIsSilentAndLeavesTheMusicCopyAlone) {
  // The copy of the song last played, which a recording is mixed with.
  const std::string tap = CAudioPlay::MusicTapPath();
  // The tap is filled with 1000 'm' bytes so that any write during measuring would show as a
  // change.
  ASSERT_TRUE(platform::fs::WriteFileAtomically(tap, std::string(1000, 'm')));
  const std::string song = Song("quiet.mp3", "mp3", 2.0, {});
  EXPECT_EQ(GetUtil()->GetSongDuration(song), 2);
  EXPECT_EQ(fixtures::ReadFile(tap), std::vector<uint8_t>(1000, 'm'));
  // Every sample the device received must be zero: measuring plays nothing audible.
  const auto heard = fixtures::ToSamples(fixtures::ReadFile(device_));
  EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(AudioSongReaderTest, WhatCannotBeReadMeasuresZeroAndIsNamedByItsFile) {
  const std::string broken = testenv::CaseDir() + "Broken_Band-Noise.mp3";
  // 5000 identical bytes under an .mp3 name, expected to measure 0.
  ASSERT_TRUE(platform::fs::WriteFileAtomically(broken, std::string(5000, '\x5a')));
  EXPECT_EQ(GetUtil()->GetSongDuration(broken), 0);
  std::string artist, title, discId, track;
  GetUtil()->GetSongInfo(broken, artist, title, discId, track);
  EXPECT_EQ(artist, "Broken Band");
  EXPECT_EQ(title, "Noise");
  // A file that does not exist also measures 0 rather than failing.
  EXPECT_EQ(GetUtil()->GetSongDuration(testenv::CaseDir() + "missing.wma"), 0);
  // MP3+G archives are not opened: the archive is named by its file name.
  const std::string zip = testenv::CaseDir() + "Zip_Band-Zip_Song.zip";
  // Only the four-byte archive signature is written. The artist's underscore becomes a space,
  // while the title keeps its underscore.
  ASSERT_TRUE(platform::fs::WriteFileAtomically(zip, std::string("PK\x03\x04", 4)));
  GetUtil()->GetSongInfo(zip, artist, title, discId, track);
  EXPECT_EQ(artist, "Zip Band");
  EXPECT_EQ(title, "Zip_Song");
}

}  // namespace
