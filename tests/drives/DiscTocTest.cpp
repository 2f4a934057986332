/*
 * Checks how ReadToc turns an emulated drive's READ TOC answers into the disc table, the disc ID
 * value and the looked-up texts. Each case writes a TOC-only disc folder and points the drive
 * layer at it with UseEmulatedDrives. It then enumerates and calls ReadToc, and reads the results
 * back through GetDiscTocCopy and the Get* accessors. Where a ScriptedProvider is made before
 * EnumerateDrives, it sits in front of the emulated drive to fail or rewrite chosen commands, so
 * the reader can be fed bad or partial answers. FakeLookup replaces the disc lookup so the text
 * rules can be driven case by case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "drives/DiscToc.h"
#include "drives/DriveLayer.h"
#include "tests/drives/DriveTestSupport.h"

using namespace drivetest;

namespace {

// Block address of a track that starts `seconds` into the disc (MSF counts the 2-second pre-gap).
uint32_t At(int seconds, int frames = 0) { return static_cast<uint32_t>(seconds * 75 + frames - 150); }

// Makes `folder` the only emulated drive and enumerates it, so drive 0 reads that folder.
void OneDrive(const std::string& folder) {
  UseEmulatedDrives({folder});
  ASSERT_TRUE(EnumerateDrives());
}

TEST(DigitSum, SumsDecimalDigits) {
  // Negative numbers sum to 0; 190 gives 1 + 9 + 0 = 10.
  struct Case { int n, sum; } cases[] = {{0, 0}, {-5, 0}, {7, 7}, {190, 10}, {400, 4}, {99999, 45}};
  for (const Case& c : cases) EXPECT_EQ(DigitSum(c.n), c.sum) << c.n;
}

// The expected IDs pack three values: the digit sums of each track's start second in the top byte,
// the seconds from the first track to the lead-out in the middle, and the track count at the
// bottom. For the first case the digit sums 2, 1+9+0 and 4 give 16; 600 − 2 gives 598; and there
// are 3 tracks.
TEST(ReadToc, DiscIdsOfKnownDiscs) {
  struct Case {
    std::vector<uint32_t> starts;
    uint32_t leadout;
    // In the second case frames are dropped to whole seconds: the digit sums come to 146 (0x92),
    // 3826 − 2 = 3824 is 0x0ef0, and 11 tracks is 0x0b.
    uint32_t id;
  } cases[] = {
      // Tracks at 0:02, 3:10 and 6:40, lead-out at 10:00.
      {{At(2), At(190), At(400)}, At(600), (16u << 24) | (598u << 8) | 3u},
      // Eleven tracks over 63:46, with frames inside their seconds.
      {{At(2), At(236, 11), At(520, 40), At(812, 3), At(1107, 74), At(1400, 20), At(1690, 1), At(1987, 55),
        At(2279, 9), At(2586, 60), At(2890, 30)},
       At(3826, 33),
       0x920ef00bu},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own folder, disc0 then disc1, so the cases share no files.
    const std::string folder = DiscFolder("disc" + std::to_string(n++));
    WriteTocOnlyDisc(folder, c.starts, c.leadout);
    OneDrive(folder);
    ASSERT_TRUE(ReadToc(0, false, 0));
    EXPECT_EQ(GetDiscIdValue(), c.id) << std::hex << c.id;
    DiscToc toc = GetDiscTocCopy();
    ASSERT_EQ(toc.block.trackCount, static_cast<int>(c.starts.size()));
    for (size_t i = 0; i < c.starts.size(); ++i) {
      EXPECT_EQ(toc.block.start[i], static_cast<int>(c.starts[i]));
      // A track runs up to the next track's start, and the last one up to the lead-out. In the
      // first case the starts 0, 14100 and 29850 with lead-out 44850 give lengths 14100, 15750 and
      // 15000.
      const uint32_t next = i + 1 < c.starts.size() ? c.starts[i + 1] : c.leadout;
      EXPECT_EQ(toc.block.length[i], static_cast<int>(next - c.starts[i]));
    }
    // The entry after the last track holds the lead-out address.
    EXPECT_EQ(toc.block.start[c.starts.size()], static_cast<int>(c.leadout));
  }
}

TEST(ReadToc, TwelveTracksOfOneSession) {
  std::vector<uint32_t> starts;
  // The starts run 0, 15007, … up to 165077 for t = 11, so the last length is 190000 − 165077 =
  // 24923.
  for (int t = 0; t < 12; ++t) starts.push_back(static_cast<uint32_t>(t * 15000 + t * 7));
  const std::string folder = DiscFolder("twelve");
  WriteTocOnlyDisc(folder, starts, 190000);
  OneDrive(folder);
  ASSERT_TRUE(ReadToc(0, false, 0));
  DiscToc toc = GetDiscTocCopy();
  EXPECT_EQ(toc.entries, 12);
  EXPECT_EQ(toc.block.trackCount, 12);
  EXPECT_EQ(toc.block.sessionCount, 1);
  EXPECT_EQ(toc.block.length[11], 190000 - static_cast<int>(starts[11]));
  EXPECT_EQ(GetTrackCount(), 12);
}

TEST(ReadToc, EnhancedCdLeavesTheDataSessionOut) {
  std::vector<uint32_t> starts;
  for (int t = 0; t < 12; ++t) starts.push_back(static_cast<uint32_t>(t * 20000));
  const std::string folder = DiscFolder("enhanced");
  WriteTocOnlyDisc(folder, starts, 260000);
  // The provider is made after UseEmulatedDrives and before EnumerateDrives, so the drive it opens
  // goes through it. lastSession = 2 rewrites the session query's answer to claim two sessions.
  UseEmulatedDrives({folder});
  ScriptedProvider p;
  p.lastSession = 2;
  ASSERT_TRUE(EnumerateDrives());
  ASSERT_TRUE(ReadToc(0, false, 0));
  DiscToc toc = GetDiscTocCopy();
  EXPECT_EQ(toc.block.sessionCount, 2);
  // The twelfth track is left out as the data session. Track 11, which starts at 200000, then ends
  // 11250 blocks before track 12's start at 220000, giving 8750 blocks in all.
  EXPECT_EQ(toc.block.trackCount, 11);
  EXPECT_EQ(toc.block.length[10], 20000 - 11250);
}

// The lengths come from the same read as the starts, even when the other read fails.
TEST(ReadToc, LengthsFollowTheStartsWhenTheMsfReadFails) {
  const std::string folder = DiscFolder("d");
  WriteTocOnlyDisc(folder, {0, 5000, 12000}, 20000);
  UseEmulatedDrives({folder});
  ScriptedProvider p;
  // Fails only the MSF form of the format-0 TOC read (opcode 0x43 with the MSF bit set), so the
  // LBA read still answers and the lengths must come from it.
  p.fail = [](const uint8_t* cdb) { return cdb[0] == 0x43 && (cdb[1] & 0x02) && (cdb[2] & 0x0F) == 0; };
  ASSERT_TRUE(EnumerateDrives());
  ASSERT_TRUE(ReadToc(0, false, 0));
  DiscToc toc = GetDiscTocCopy();
  EXPECT_EQ(toc.block.trackCount, 3);
  // The lengths are 5000 − 0, 12000 − 5000 and 20000 − 12000.
  EXPECT_EQ(toc.block.length[0], 5000);
  EXPECT_EQ(toc.block.length[1], 7000);
  EXPECT_EQ(toc.block.length[2], 8000);
}

// A failed session query leaves junk in its buffer; the track count must not come from it.
TEST(ReadToc, AFailedSessionQueryIsNotTakenForAnAnswer) {
  const std::string folder = DiscFolder("d");
  WriteTocOnlyDisc(folder, {0, 5000, 12000}, 20000);
  UseEmulatedDrives({folder});
  ScriptedProvider p;
  // Fails every format-1 (session) TOC read. ScriptedTransport fills the buffer with 0xFF before
  // failing, so a reader that ignored the status would see a nonsense session count.
  p.fail = [](const uint8_t* cdb) { return cdb[0] == 0x43 && (cdb[2] & 0x0F) == 1; };
  ASSERT_TRUE(EnumerateDrives());
  ASSERT_TRUE(ReadToc(0, false, 0));
  DiscToc toc = GetDiscTocCopy();
  // The session count falls back to 1 and all three tracks stay.
  EXPECT_EQ(toc.block.sessionCount, 1);
  EXPECT_EQ(toc.block.trackCount, 3);
}

// Block addresses no disc has, as a faulty drive may give them: the table is refused whole.
TEST(ReadToc, AddressesBeyondAnyDiscAreNoTable) {
  const std::string folder = DiscFolder("d");
  WriteTocOnlyDisc(folder, {0, 5000, 12000}, 20000);
  UseEmulatedDrives({folder});
  ScriptedProvider p;
  ASSERT_TRUE(EnumerateDrives());
  // A good read comes first, so there is a table that the refused reads must leave alone.
  ASSERT_TRUE(ReadToc(0, false, 0));
  // Values at and past the signed 32-bit limit, one near the top of the unsigned range, and 450001
  // are each tried in turn.
  for (uint32_t bad : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFF00u, 450001u}) {
    // Rewrites only the LBA format-0 TOC answer. Bytes 16–19 and 32–35 are written big-endian;
    // they are the address fields of the second and fourth eight-byte descriptors after the
    // four-byte header.
    p.patch = [bad](const uint8_t* cdb, uint8_t* buffer, size_t) {
      if (cdb[0] != 0x43 || (cdb[1] & 0x02) || (cdb[2] & 0x0F) != 0) return;
      // The second track and the lead-out.
      for (size_t at : {size_t{16}, size_t{32}})
        for (int k = 0; k < 4; ++k) buffer[at + static_cast<size_t>(k)] = static_cast<uint8_t>(bad >> (24 - 8 * k));
    };
    // ReadToc must fail rather than keep a partial table.
    EXPECT_FALSE(ReadToc(0, false, 0)) << std::hex << bad;
    // The tables keep the disc read before.
    EXPECT_EQ(GetDiscTocCopy().block.length[1], 7000) << std::hex << bad;
  }
}

TEST(ReadToc, FailsWithoutAReadableDiscAndKeepsTheTables) {
  const std::string good = DiscFolder("good"), blank = DiscFolder("blank");
  WriteTocOnlyDisc(good, {0, 5000}, 9000);
  // Drive 1 holds a blank disc, which has no TOC to read.
  ASSERT_TRUE(discfix::WriteBlankDisc(blank));
  UseEmulatedDrives({good, blank});
  ASSERT_TRUE(EnumerateDrives());
  StepClock clock;
  SetDriveClock(&clock);
  ASSERT_TRUE(ReadToc(0, false, 0));
  EXPECT_FALSE(ReadToc(1, false, 0));
  // The failed read of drive 1 leaves drive 0's table in place: two tracks, the second 9000 − 5000
  // = 4000 blocks long.
  EXPECT_EQ(GetTrackCount(), 2);
  EXPECT_EQ(GetDiscTocCopy().block.length[1], 4000);
}

TEST(IsSameDisc, TrueOnlyForTheSameReadableDisc) {
  const std::string folder = DiscFolder("tray");
  WriteTocOnlyDisc(folder, {0, 5000, 12000}, 20000);
  UseEmulatedDrives({folder});
  ASSERT_TRUE(EnumerateDrives());
  StepClock clock;
  SetDriveClock(&clock);
  ASSERT_TRUE(ReadToc(0, false, 0));
  // IsSameDisc rereads the TOC and compares it with the table read last.
  EXPECT_TRUE(IsSameDisc(0));

  WriteTocOnlyDisc(folder, {0, 5000, 12001}, 20000);  // another disc, one frame apart
  // The third track now starts at 12001, so the tables differ. This call also takes the new table
  // as the disc read, which the next call shows.
  EXPECT_FALSE(IsSameDisc(0));
  EXPECT_TRUE(IsSameDisc(0));  // the new one is now the disc read

  std::filesystem::remove_all(folder);  // taken out
  // An empty tray gives false.
  EXPECT_FALSE(IsSameDisc(0));

  // A disc whose TOC cannot be read is not the same disc either.
  WriteTocOnlyDisc(folder, {0, 5000, 12001}, 20000);
  ASSERT_TRUE(ReadToc(0, false, 0));
  ScriptedProvider p;
  p.fail = [](const uint8_t* cdb) { return cdb[0] == 0x43; };
  // Every TOC read fails, and re-enumerating routes the drive's transport through the provider.
  // The reread fails, and so the comparison is false.
  ASSERT_TRUE(EnumerateDrives());
  EXPECT_FALSE(IsSameDisc(0));
}

// Records the disc ID and the size of the first offset list passed to Query, then either throws or
// returns the set matches. Read always copies `titles` to the output and reports readOk, so a
// failed read still hands texts back.
class FakeLookup : public DiscLookup {
 public:
  std::vector<Match> matches;
  std::vector<std::string> titles;
  bool readOk = true;
  bool throwOnQuery = false;
  uint32_t askedId = 0;
  size_t askedEntries = 0;
  std::vector<Match> Query(uint32_t id, const std::vector<int>& m, const std::vector<int>&,
                           const std::vector<int>&) override {
    askedId = id;
    askedEntries = m.size();
    if (throwOnQuery) throw std::runtime_error("no server");
    return matches;
  }
  bool Read(const std::string&, const std::string&, std::vector<std::string>* out) override {
    *out = titles;
    return readOk;
  }
};

// Each case sets one match and reads again, showing these rules. An artist becomes the brand, and
// an empty artist gives way to the title. A title such as AB1234-05 is kept as the ID, while "AB
// 1234" and the all-letter title give UNKNOWN. Control characters are dropped, and an empty title
// gives an empty ID.
TEST(ReadToc, KeepsLookedUpTextsByTheirRules) {
  const std::string folder = DiscFolder("d");
  WriteTocOnlyDisc(folder, {0, 5000, 12000}, 20000);
  OneDrive(folder);
  FakeLookup lookup;
  SetDiscLookup(&lookup);
  struct Case {
    std::string artist, title;
    std::string brand, discId;
  } cases[] = {
      {"Sound Choice", "AB1234-05", "Sound Choice", "AB1234-05"},
      {"Sound Choice", "AB 1234", "Sound Choice", "UNKNOWN"},
      {"", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ", "UNKNOWN"},
      {"Bad\x01Label\n", "SC\x7f" "8125", "BadLabel", "SC8125"},
      {"Label", "", "Label", ""},
  };
  for (const Case& c : cases) {
    lookup.matches = {{"misc", "0a0b0c03", c.artist, c.title}};
    // Each track text splits at its first " / " into artist and title, and a tab is removed. A
    // text without the separator takes the brand as artist, and one beginning with " / " is kept
    // whole as the title.
    lookup.titles = {"Artist One / Song\tOne", "Plain Title", " / Leading", "A / B / C"};
    ASSERT_TRUE(ReadToc(0, true, 0));
    EXPECT_EQ(GetDiscBrand(), c.brand) << c.title;
    EXPECT_EQ(GetDiscId(), c.discId) << c.title;
  }
  EXPECT_EQ(lookup.askedEntries, 4u);  // three tracks and the lead-out
  // Query receives the same ID value that ReadToc computed.
  EXPECT_EQ(lookup.askedId, GetDiscIdValue());
  // These checks see the texts of the last case, whose brand is Label.
  EXPECT_EQ(GetTrackArtist(0), "Artist One");
  EXPECT_EQ(GetTrackTitle(0), "SongOne");
  EXPECT_EQ(GetTrackArtist(1), "Label");
  EXPECT_EQ(GetTrackTitle(1), "Plain Title");
  EXPECT_EQ(GetTrackArtist(2), "Label");
  EXPECT_EQ(GetTrackTitle(2), " / Leading");
  EXPECT_EQ(GetTrackArtist(3), "A");
  EXPECT_EQ(GetTrackTitle(3), "B / C");

  // A failed Read clears the track texts, even though Read still copied titles.
  lookup.readOk = false;
  ASSERT_TRUE(ReadToc(0, true, 0));
  EXPECT_EQ(GetTrackTitle(0), "");
  // An empty match list and a throwing Query both give UNKNOWN, and ReadToc still succeeds.
  for (bool throws : {false, true}) {
    lookup.matches.clear();
    lookup.throwOnQuery = throws;
    ASSERT_TRUE(ReadToc(0, true, 0));
    EXPECT_EQ(GetDiscBrand(), "UNKNOWN");
    EXPECT_EQ(GetDiscId(), "UNKNOWN");
  }
  // Without a lookup the texts are cleared.
  ASSERT_TRUE(ReadToc(0, false, 0));
  EXPECT_EQ(GetDiscBrand(), "");
}

}  // namespace
