/*
 * Tests the helpers used when saving a recording. These include checking and completing file
 * names, appending a saved song to an existing list file in its folder, and copying or mixing a
 * take into a destination with its error texts. They also cover building the field-order text from
 * profile entries and mapping record-setting boosts and offsets to indices and display text.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "library/RecordSettingsRules.h"
#include "library/SaveRecording.h"
#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(SaveRecording, NameRules) {
  // Each string holds one of the nine characters that the message below lists.
  for (const char* bad : {"*.wav", "a/b", "a\\b", "c:d", "what?", "say \"hi\"", "<x>", "a|b"})
    EXPECT_TRUE(saverecording::HasForbiddenChar(bad)) << bad;
  EXPECT_FALSE(saverecording::HasForbiddenChar("Band - Take One.wav"));
  EXPECT_EQ(saverecording::ForbiddenNameText("/music/Recorded/"),
            "Enter a valid file name in the \"File name\" field to save to\n/music/Recorded/.\n\n"
            "File names may not contain: \\ / : * ? \" < > |");
  const std::pair<const char*, const char*> names[] = {
      {"take", "take.wav"}, {"take.WAV", "take.WAV"}, {"take.mp3", "take.mp3.wav"}, {"wav", "wav.wav"}};
  for (auto [in, out] : names) EXPECT_EQ(saverecording::WithWavExtension(in), out);
}

TEST(SaveRecording, ASavedSongJoinsTheFoldersListsWithItsTimeAndName) {
  const std::string folder = testenv::CaseDir() + "Recorded/";
  ASSERT_TRUE(platform::fs::CreateFolders(folder));
  const std::string list = folder + "Melodane-Audio-List.txt";
  const std::string song = folder + "Band - Take.wav";
  ASSERT_TRUE(fixtures::WriteWav(song, fixtures::Tone(2.0, 44100, 2, {440}), 44100, 2));
  // No list yet: nothing is made.
  saverecording::AddToSongLists(song);
  EXPECT_FALSE(platform::fs::FileExists(list));
  // A list that holds "banana.wav" takes the song; a second save under its name keeps one line.
  std::ofstream(list) << "00:03\tBanana\tUnknown\t" << folder << "banana.wav\n";
  saverecording::AddToSongLists(song);
  saverecording::AddToSongLists(song);
  const std::string text = platform::fs::ReadWholeFile(list).value_or("");
  // A line is the duration, a tab, the title, a tab, the artist, a tab and the path. "Band -
  // Take.wav" is split into artist Band and title Take, and the 2-second tone becomes 00:02.
  EXPECT_EQ(text, "00:03\tBanana\tUnknown\t" + folder + "banana.wav\n" + "00:02\tTake\tBand\t" + song + "\n");
}

TEST(SaveRecording, ACopyOrAMixAndNothingOverTheTakeItself) {
  const std::string take = testenv::CaseDir() + "song.wav", music = testenv::CaseDir() + "music.wav";
  ASSERT_TRUE(fixtures::WriteWav(take, fixtures::Tone(0.3, 44100, 2, {440}), 44100, 2));
  ASSERT_TRUE(fixtures::WriteWav(music, fixtures::Tone(0.5, 44100, 2, {300}), 44100, 2));
  const std::string dest = testenv::CaseDir() + "saved.wav";
  // SaveTake's first argument picks the mode. With false it makes a byte-for-byte copy of the
  // take. With true it makes a mix, whose size matches the 0.5-second music rather than the
  // 0.3-second take.
  ASSERT_TRUE(saverecording::SaveTake(false, take, music, dest, 0).ok);
  EXPECT_EQ(fixtures::ReadFile(dest), fixtures::ReadFile(take));
  ASSERT_TRUE(saverecording::SaveTake(true, take, music, dest, 0).ok);
  EXPECT_EQ(fixtures::ReadFile(dest).size(), fixtures::ReadFile(music).size());
  // The take saved over itself stays as it is.
  const std::vector<uint8_t> before = fixtures::ReadFile(take);
  EXPECT_TRUE(saverecording::SaveTake(true, take, music, take, 0).ok);
  EXPECT_EQ(fixtures::ReadFile(take), before);
  // A mix without its music names the file and leaves nothing behind.
  const std::string other = testenv::CaseDir() + "other.wav";
  const saverecording::Outcome o = saverecording::SaveTake(true, take, testenv::CaseDir() + "gone.wav", other, 0);
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.error.find("gone.wav"), std::string::npos);
  EXPECT_FALSE(platform::fs::FileExists(other));
  // A copy that cannot be written says so with both names.
  const saverecording::Outcome c = saverecording::SaveTake(false, take, music, testenv::CaseDir() + "no/x.wav", 0);
  // The message must start with this text, which is why rfind is anchored at 0. The system error
  // text for the missing folder follows it.
  EXPECT_EQ(c.error.rfind("Couldn't save \"" + take + "\" to \"" + testenv::CaseDir() + "no/x.wav\".\n\n", 0), 0u)
      << c.error;
  EXPECT_NE(c.error.find(std::strerror(ENOENT)), std::string::npos) << c.error;
}

TEST(SaveRecording, FieldOrderText) {
  EXPECT_TRUE(platform::reg::WriteProfileString("Default", "DFO Field 1", "Artist"));
  EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "DFO Sep 1", 2));
  EXPECT_TRUE(platform::reg::WriteProfileString("Default", "DFO Field 2", "Title"));
  EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "DFO Sep 2", 0));
  EXPECT_TRUE(platform::reg::WriteProfileString("Default", "DFO Field 3", "Never"));
  // Separator 2 puts " - " between Artist and Title, and the third entry adds nothing to the text.
  EXPECT_EQ(saverecording::FieldOrderText(), "Artist - Title");
}

TEST(RecordSettingsRules, BoostAndOffset) {
  // Only the listed boosts map to indices 1 to 5. Any other value, including 1.0, maps to 0, as
  // 0.0 does.
  const std::pair<float, int> boosts[] = {{0.0f, 0}, {1.5f, 1}, {2.5f, 2 + 1}, {3.5f, 5},
                                          {9.0f, 0}, {1.2f, 0}, {-2.0f, 0}, {1.0f, 0}};
  for (auto [boost, index] : boosts) EXPECT_EQ(recordsettings::BoostIndex(boost), index) << boost;
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(recordsettings::BoostIndex(recordsettings::BoostValue(i)), i);
  EXPECT_FLOAT_EQ(recordsettings::BoostValue(3), 2.5f);
  EXPECT_EQ(recordsettings::BoostValue(0), 0.0f);
  // The offsets are in steps of 0.02 and show their sign, so 5 gives +0.10 and -10 gives -0.20.
  // Zero is shown with no sign.
  EXPECT_EQ(recordsettings::OffsetText(5), "+0.10");
  EXPECT_EQ(recordsettings::OffsetText(-10), "-0.20");
  EXPECT_EQ(recordsettings::OffsetText(0), "0.00");
}

}  // namespace
