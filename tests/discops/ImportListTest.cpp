// The import list's ticks and names, and the file names the importer gives tracks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "discops/import/ImportList.h"
#include "discops/import/Importer.h"
#include "shell/ScriptedUiServices.h"
#include "tests/support/TestEnv.h"

using namespace importflags;

namespace {

class ImportListTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUiServices(&ui_); }
  void TearDown() override { SetUiServices(nullptr); }
  // An importer whose list has tracks 01..n with no names.
  void Tracks(int n) {
    for (int i = 1; i <= n; ++i) {
      char t[16];
      std::snprintf(t, sizeof t, "%02d", i);
      importer_.AddEntry(t, "03:00");
    }
    list().SetNamingSource([this] { return naming_; });
  }
  CImportList& list() { return *importer_.GetImportList(); }
  _importdata& entry(int row) { return *list().Entry(row); }

  ScriptedUiServices ui_;
  CImporter importer_;
  CImportList::Naming naming_;
};

TEST_F(ImportListTest, TickingWithAutoNameNamesEachTrackOfItsOwn) {
  Tracks(7);
  naming_ = {true, ""};
  // Row 6 holds track 07, so with auto naming and no prefix its title is Track- plus the track
  // number and its artist is Unknown; ticking also selects the row.
  list().CheckRow(6);
  EXPECT_STREQ(entry(6).title, "Track-07");
  EXPECT_STREQ(entry(6).artist, "Unknown");
  EXPECT_EQ(entry(6).flags & (kSelected | kTicked), kSelected | kTicked);
  // With a prefix two ticked tracks still get two names, so neither file overwrites the other.
  naming_ = {true, "Live"};
  list().CheckRow(0);
  list().CheckRow(1);
  EXPECT_STREQ(entry(0).title, "Live-01");
  EXPECT_STREQ(entry(1).title, "Live-02");
  // Artist, folder, ID, track and format arguments come from the rows or are fixed, so the two
  // target names can differ only through the titles Live-01 and Live-02.
  EXPECT_NE(CImporter::TargetName("/s/", entry(0).artist, entry(0).title, "ID", entry(0).track, 0, 0),
            CImporter::TargetName("/s/", entry(1).artist, entry(1).title, "ID", entry(1).track, 0, 0));
  // Auto naming never needs to ask, so no message box was raised.
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(ImportListTest, TickingWithoutAutoNameAsksForNames) {
  Tracks(2);
  naming_ = {false, ""};
  // Without auto naming the row gets the placeholder names, stays neither ticked nor selected, and
  // exactly one box asks for names.
  list().CheckRow(1);
  EXPECT_STREQ(entry(1).title, CImportList::kSongPlaceholder);
  EXPECT_STREQ(entry(1).artist, CImportList::kArtistPlaceholder);
  EXPECT_EQ(entry(1).flags & (kSelected | kTicked), 0);
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].text, "To Import this track, you must first\nprovide a song name and/or artist name.\n");
}

TEST_F(ImportListTest, EditsSelectAndUnselectATickedRow) {
  Tracks(1);
  list().CheckRow(0);
  ASSERT_TRUE(entry(0).flags & kSelected);
  // Column 4 is the artist: writing the placeholder back unselects the ticked row, and a real name
  // selects it again.
  list().SetText(0, 4, CImportList::kArtistPlaceholder);
  EXPECT_FALSE(entry(0).flags & kSelected);
  list().SetText(0, 4, "The Band");
  EXPECT_TRUE(entry(0).flags & kSelected);
  EXPECT_STREQ(list().GetText(0, 4), "The Band");
  // Columns 0 and 5 have no text, so GetText returns null for them.
  EXPECT_EQ(list().GetText(0, 0), nullptr);
  EXPECT_EQ(list().GetText(0, 5), nullptr);
  // A field past its length is cut, its end kept.
  list().SetText(0, 3, std::string(500, 'x').c_str());
  // The title keeps one byte for its terminator, so 500 characters are cut to sizeof(title) - 1.
  EXPECT_EQ(std::strlen(entry(0).title), sizeof(entry(0).title) - 1);
}

TEST_F(ImportListTest, UncheckAllAndSelectAllKeepImportedRows) {
  Tracks(3);
  // Row 1 is marked as already imported before the calls below act on all rows.
  entry(1).flags = kExists | kImported;
  list().UncheckAll();
  EXPECT_TRUE(entry(1).flags & kImported);
  // SelectAll(false) passes over the imported row and returns 2, leaving rows 0 and 2 selected and
  // ticked.
  EXPECT_EQ(list().SelectAll(false), 2);
  EXPECT_FALSE(entry(1).flags & kSelected);
  EXPECT_EQ(entry(0).flags & (kSelected | kTicked), kSelected | kTicked);
  // With true the imported row is taken as well and loses its imported flag, so 3 rows count.
  EXPECT_EQ(list().SelectAll(true), 3);
  EXPECT_FALSE(entry(1).flags & kImported);
  // Unchecking row 1 clears its selection and tick and leaves it flagged as imported again.
  list().UncheckRow(1);
  EXPECT_EQ(entry(1).flags & (kSelected | kTicked | kImported), kImported);
  // Row 9 lies past the three rows, so its flags read as 0.
  EXPECT_EQ(list().GetRowFlags(9), 0);
}

TEST(ImportNames, MapEveryCharacterAFileNameCannotHold) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"AC/DC", "AC~DC"},          {"Why?", "Why+"},       {"a\\b*c:d", "a~b+c+d"},
      {"say \"hi\"", "say 'hi'"},  {"<x>|y", "(x)!y"},      {"tab\there\x01", "tab here"},
      {"Dots...  ", "Dots"},       {"plain name", "plain name"},
  };
  // Slash and backslash become tilde; ?, * and : become plus; a double quote becomes a single one;
  // angle brackets become parentheses and a bar an exclamation mark; a tab becomes a space, a
  // control byte is dropped, and trailing dots and spaces are cut.
  for (const auto& c : cases) EXPECT_EQ(MapTargetName(c.in), c.out) << c.in;
}

TEST(ImportNames, TargetKeepsTheFolderAndTakesTheFormatsExtension) {
  // The folder is given without a trailing slash, and the result still starts with it plus one
  // slash; format 0 with sub-format 0 gives .bin.
  const std::string t = CImporter::TargetName("/music/My Songs", "AC/DC", "Why?", "SB123405", "01", 0, 0);
  EXPECT_EQ(t.rfind("/music/My Songs/", 0), 0u) << t;
  EXPECT_NE(t.find("AC~DC"), std::string::npos) << t;
  EXPECT_NE(t.find("Why+"), std::string::npos) << t;
  EXPECT_EQ(t.substr(t.size() - 4), ".bin");
  EXPECT_STREQ(CImporter::Extension(0, 1), ".mp3");
  EXPECT_STREQ(CImporter::Extension(0, 2), ".zip");
  EXPECT_STREQ(CImporter::Extension(2, 0), ".wav");
  EXPECT_STREQ(CImporter::Extension(2, 1), ".mp3");
}

}  // namespace
