#include <gtest/gtest.h>

#include "library/SongListFile.h"
#include "platform/text/TextCodec.h"
#include "platform/fs/Fs.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(SongListFile, NamesFollowTheProductAndMode) {
  EXPECT_EQ(songlist::FileName("/songs/", 0), "/songs/Melodane-Karaoke-List.txt");
  EXPECT_EQ(songlist::FileName("/songs/", 2), "/songs/Melodane-Audio-List.txt");
  EXPECT_EQ(songlist::ErrorListName("/songs/", 0), "/songs/FileErrors-Karaoke-List.txt");
  EXPECT_EQ(songlist::ErrorListName("/songs/", 2), "/songs/FileErrors-Audio-List.txt");
}

TEST(SongListFile, LinesSplitAtTheFirstThreeTabs) {
  struct Case {
    const char* line;
    MySongsRow row;
  };
  const Case cases[] = {
      {"03:25\tA Title\tAn Artist\t/songs/a.mp3\n", {"03:25", "A Title", "An Artist", "/songs/a.mp3"}},
      {"03:25\tA Title\tAn Artist\t/songs/a.mp3\r\n", {"03:25", "A Title", "An Artist", "/songs/a.mp3"}},
      // No tabs: the whole line is the path.
      {"/songs/only a path.zip", {"", "", "", "/songs/only a path.zip"}},
      {"01:00\tTitle only\n", {"01:00", "", "", "Title only"}},
      // The path is everything after the third tab, tabs included.
      {"\t\t\t/songs/odd\tname.kma\n", {"", "", "", "/songs/odd\tname.kma"}},
      {"123:05\tLong\tSong\t/s/l.kma", {"123:05", "Long", "Song", "/s/l.kma"}},
      // Names a list kept with the blanks of their file name's separator; the path stays whole.
      {"03:25\t Title\tArtist \t/s/Artist - Title .mp3", {"03:25", "Title", "Artist", "/s/Artist - Title .mp3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(songlist::ParseLine(c.line), c.row);
  }
}

TEST(SongListFile, TabsAndLineBreaksInTagsBecomeSpaces) {
  MySongsRow row{"03:\t25", "Two\nLines\tTab", "Artist\r\nX", "/songs/a.mp3"};
  const std::string line = songlist::FormatLine(row);
  EXPECT_EQ(line, "03: 25\tTwo Lines Tab\tArtist  X\t/songs/a.mp3\n");
  std::vector<MySongsRow> back = songlist::ParseText(line + line);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].title, "Two Lines Tab");
  EXPECT_EQ(back[0].path, "/songs/a.mp3");
}

TEST(SongListFile, WrittenFilesReadBackWithWindowsLinesAndCodePage) {
  const std::string dir = testenv::CaseDir();
  const std::vector<MySongsRow> rows = {{"02:01", "Café Song", "Zoë", dir + "é.mp3"},
                                        {"", "No Time", "", dir + "b.zip"}};
  const std::string name = songlist::FileName(dir, 0);
  ASSERT_TRUE(songlist::Write(name, rows));
  EXPECT_EQ(*platform::fs::ReadWholeFile(name),
            "02:01\tCafé Song\tZoë\t" + dir + "é.mp3\n\tNo Time\t\t" + dir + "b.zip\n");
  std::vector<MySongsRow> back;
  ASSERT_TRUE(songlist::Read(name, back));
  EXPECT_EQ(back, rows);

  // A file of the Windows program: CR LF, Windows-1252 ("Caf\xE9", "\x93quoted\x94"), and a UTF-8
  // line in the same file keeps its bytes.
  const std::string old = dir + "old.txt";
  ASSERT_TRUE(platform::fs::WriteFileAtomically(
      old, "03:00\tCaf\xE9\t\x93quoted\x94\tC:\\Songs\\a.mp3\r\n04:00\tZo\xC3\xAB\tB\tC:\\b.zip\r\n"));
  ASSERT_TRUE(songlist::Read(old, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].title, "Café");
  EXPECT_EQ(back[0].artist, "\u201Cquoted\u201D");
  EXPECT_EQ(back[0].path, "C:\\Songs\\a.mp3");
  EXPECT_EQ(back[1].title, "Zoë");
  EXPECT_FALSE(songlist::Read(dir + "missing.txt", back));

  // A name in another code page is read on its own: the UTF-8 path beside it keeps its bytes.
  ASSERT_TRUE(platform::fs::WriteFileAtomically(old, "01:00\tM\xFCller\tA\t" + dir + "M\u00FCller.mp3\n"));
  ASSERT_TRUE(songlist::Read(old, back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].title, "M\u00FCller");
  EXPECT_EQ(back[0].path, dir + "M\u00FCller.mp3");
}

TEST(SongListFile, AppendCreatesAndExtends) {
  const std::string name = songlist::FileName(testenv::CaseDir(), 2);
  ASSERT_TRUE(songlist::Append(name, {"01:02", "One", "A", "/x/1.mp3"}));
  ASSERT_TRUE(songlist::Append(name, {"02:03", "Two", "B", "/x/2.mp3"}));
  std::vector<MySongsRow> rows;
  ASSERT_TRUE(songlist::Read(name, rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].title, "Two");
}

TEST(TextCodec, Utf8IsRecognisedStrictly) {
  EXPECT_TRUE(textcodec::IsValidUtf8("plain"));
  EXPECT_TRUE(textcodec::IsValidUtf8("\xE2\x82\xAC"));
  EXPECT_FALSE(textcodec::IsValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(textcodec::IsValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(textcodec::IsValidUtf8("\xE2\x82"));      // cut short
  EXPECT_EQ(textcodec::Cp1252ToUtf8("\x80\x81\xFF"), "\u20AC\uFFFD\u00FF");
}

TEST(TextCodec, CodePointsOfEveryLengthAppendAsUtf8) {
  // The last code point of each encoded length and the first of the next.
  const std::pair<uint32_t, const char*> cases[] = {
      {0x7F, "\x7F"},          {0x80, "\xC2\x80"},         {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
  for (const auto& [cp, bytes] : cases) {
    std::string out = "a";
    textcodec::AppendUtf8(out, cp);
    EXPECT_EQ(out, std::string("a") + bytes) << std::hex << cp;
    EXPECT_TRUE(textcodec::IsValidUtf8(out.substr(1))) << std::hex << cp;
  }
}

}  // namespace
