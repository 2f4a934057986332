/*
 * Tests the model behind the file name field order setting. Load fills the fields, separators and
 * preset from the profile or from first-start defaults; ChoosePreset, ChooseField and
 * ChooseSeparator change the fields, choice lists and enabled flags; CheckSave judges the result;
 * Store writes the "DFO" profile keys. The last test checks that Util's song file naming and
 * parsing follow whatever Store wrote.
 */
#include <gtest/gtest.h>

#include "library/FieldOrderModel.h"
#include "platform/registry/Registry.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"
#include "tests/support/TestEnv.h"

namespace {

using platform::reg::GetProfileInt;
using platform::reg::GetProfileString;

// Registered reset of process objects: drops the Util object and the settings store and sets the
// profile key, so each test's Load and Store start from the same state.
testenv::Registrar resetProcessObjects([] {
  DeleteUtil();
  CSettingsStore::ResetForTests();
  platform::reg::SetProfileKey("Brelvane", "Melodane");
});

// Copies the fields into a vector of strings so that a whole row can be compared with one literal
// vector.
std::vector<std::string> Fields(const FieldOrderModel& m) { return {m.fields.begin(), m.fields.end()}; }

// The defaults passed to the profile reads (99, 9, "x") differ from the expected values, so each
// check shows that Store really wrote the key. Unused fields are stored as empty strings, and an
// unused separator is stored as 0.
TEST(FieldOrderModelTest, AFirstStartStoresArtistDashTitleWithNoPreset) {
  FieldOrderModel m;
  m.Load();
  EXPECT_EQ(Fields(m), (std::vector<std::string>{"Artist", "Title", "", "", ""}));
  EXPECT_EQ(m.separators[0], 1);
  EXPECT_EQ(m.preset, -1);
  EXPECT_EQ(m.CheckSave(nullptr), FieldOrderModel::SaveCheck::kOk);
  m.Store();
  EXPECT_EQ(GetProfileInt("Default", "DFO Selection", 99), -1);
  EXPECT_EQ(GetProfileString("Default", "DFO Field 1", ""), "Artist");
  EXPECT_EQ(GetProfileString("Default", "DFO Field 2", ""), "Title");
  EXPECT_EQ(GetProfileString("Default", "DFO Field 3", "x"), "");
  EXPECT_EQ(GetProfileInt("Default", "DFO Sep 1", 9), 1);
  EXPECT_EQ(GetProfileInt("Default", "DFO Sep 2", 9), 0);
}

TEST(FieldOrderModelTest, ASeparatorOfNoneClosesTheFieldsAfterIt) {
  FieldOrderModel m;
  m.Load();
  m.ChoosePreset(2);
  EXPECT_EQ(m.preset, 2);
  EXPECT_TRUE(m.fieldEnabled[3]);
  EXPECT_FALSE(m.fieldEnabled[4]);
  // Separator 0 ("none") after field 2 clears fields 3 to 5 and disables them.
  m.ChooseSeparator(1, 0);
  EXPECT_EQ(Fields(m), (std::vector<std::string>{"DiscID", "Track", "", "", ""}));
  EXPECT_TRUE(m.fieldEnabled[1]);
  for (int f : {2, 3, 4}) EXPECT_FALSE(m.fieldEnabled[f]) << f;
  EXPECT_FALSE(m.separatorEnabled[2]);
  EXPECT_TRUE(m.separatorEnabled[1]);
  // DiscID and Track alone name neither artist nor title.
  EXPECT_EQ(m.CheckSave(nullptr), FieldOrderModel::SaveCheck::kNeedsConfirmation);
}

TEST(FieldOrderModelTest, AChoiceIsUsedOnce) {
  FieldOrderModel m;
  m.Load();
  m.ChoosePreset(2);  // DiscID, Track, Artist, Title
  // A name can hold only one field: choosing Title for field 1 removes it from every other list
  // and empties field 4, which held it under preset 2.
  m.ChooseField(0, "Title");
  EXPECT_EQ(m.fields[0], "Title");
  for (int f = 1; f < 5; ++f) {
    EXPECT_EQ(std::count(m.lists[f].begin(), m.lists[f].end(), "Title"), 0) << f;
  }
  EXPECT_EQ(m.fields[3], "");  // field 4 held Title
  EXPECT_EQ(m.fields[2], "Artist");
  int focus = -1;
  // CheckSave reports the first open field left empty through focus, here index 3.
  EXPECT_EQ(m.CheckSave(&focus), FieldOrderModel::SaveCheck::kEmptyField);
  EXPECT_EQ(focus, 3);
  // "&This" is offered from the second field on.
  EXPECT_EQ(std::count(m.lists[0].begin(), m.lists[0].end(), "&This"), 0);
  EXPECT_EQ(std::count(m.lists[1].begin(), m.lists[1].end(), "&This"), 1);
}

TEST(FieldOrderModelTest, ChangingASeparatorOfAPresetClearsThePresetAndKeepsTheFields) {
  FieldOrderModel m;
  m.Load();
  m.ChoosePreset(2);
  // Any edit that makes the order differ from the preset resets preset to -1, but the fields are
  // kept.
  m.ChooseSeparator(0, 4);  // "_"
  EXPECT_EQ(m.preset, -1);
  EXPECT_EQ(Fields(m), (std::vector<std::string>{"DiscID", "Track", "Artist", "Title", ""}));
}

TEST(FieldOrderModelTest, EveryPresetIsRecognised) {
  for (int p = 0; p < FieldOrderModel::kPresets; ++p) {
    FieldOrderModel m;
    m.Load();
    m.ChoosePreset(p);
    EXPECT_EQ(m.preset, p);
    EXPECT_EQ(m.CheckSave(nullptr), FieldOrderModel::SaveCheck::kOk) << p;
  }
}

TEST(FieldOrderModelTest, AnOpenEmptyFifthFieldIsRefused) {
  FieldOrderModel m;
  m.Load();
  m.ChoosePreset(4);  // Artist _-_ Title _-_ DiscID - Track
  // Under preset 4, setting separator index 3 to 5 opens the fifth field while it is still empty.
  m.ChooseSeparator(3, 5);
  ASSERT_TRUE(m.fieldEnabled[4]);
  EXPECT_EQ(m.fields[4], "");
  int focus = -1;
  EXPECT_EQ(m.CheckSave(&focus), FieldOrderModel::SaveCheck::kEmptyField);
  EXPECT_EQ(focus, 4);
  m.ChooseField(4, "&This");
  EXPECT_EQ(m.CheckSave(nullptr), FieldOrderModel::SaveCheck::kOk);
  m.Store();
  EXPECT_EQ(GetProfileString("Default", "DFO Field 5", ""), "&This");
  EXPECT_EQ(GetProfileInt("Default", "DFO Sep 4", 0), 5);
}

TEST(FieldOrderModelTest, TheStoredOrderComesBack) {
  // Title, separator 2, Artist, separator 0 is written before Load, and Load recognises it as
  // preset 1.
  EXPECT_TRUE(platform::reg::WriteProfileString("Default", "DFO Field 1", "Title"));
  EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "DFO Sep 1", 2));
  EXPECT_TRUE(platform::reg::WriteProfileString("Default", "DFO Field 2", "Artist"));
  EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "DFO Sep 2", 0));
  FieldOrderModel m;
  m.Load();
  EXPECT_EQ(m.preset, 1);
  // selection holds an index into the field's own choice list, not a field name.
  EXPECT_EQ(m.lists[0][static_cast<size_t>(m.selection[0])], "Title");
}

// What the dialog stores is how names are read and made: a name built by a stored order reads
// back as the fields it was built of, and "Artist - Title" files read the same by either dash.
TEST(FieldOrderModelTest, TheStoredOrderNamesFilesAndReadsThemBack) {
  struct Case {
    int preset;  // -1: the defaults of a first start
    const char* built;
  };
  // The first-start order joins the fields with "-", and preset 0 joins them with " - ". Both
  // forms must parse back into artist and title.
  for (const Case& c : {Case{-1, "ABBA-Waterloo"}, Case{0, "ABBA - Waterloo"}, Case{1, "Waterloo - ABBA"},
                        Case{2, "SC1-07 - ABBA - Waterloo"}, Case{4, "ABBA_-_Waterloo_-_SC1-07"}}) {
    SCOPED_TRACE(c.preset);
    FieldOrderModel m;
    m.Load();
    if (c.preset >= 0) m.ChoosePreset(c.preset);
    m.Store();
    std::string name;
    // The name is built from the profile that Store has just written.
    GetUtil()->FormatSongFileName(name, "ABBA", "Waterloo", "SC1", "07");
    EXPECT_EQ(name, c.built);
    std::string artist, title, discId, track;
    GetUtil()->GetSongInfo("/s/" + name + ".mp3", artist, title, discId, track);
    EXPECT_EQ(artist, "ABBA");
    EXPECT_EQ(title, "Waterloo");
    if (c.preset == -1 || c.preset == 0) {
      GetUtil()->GetSongInfo("/s/ABBA - Waterloo.mp3", artist, title, discId, track);
      EXPECT_EQ(artist, "ABBA");
      EXPECT_EQ(title, "Waterloo");
    }
  }
}

}  // namespace
