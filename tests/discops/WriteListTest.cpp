// The write list: capacity, pre-gap, short songs, edits, sorting and its files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "discops/RtfSongList.h"
#include "discops/WriteList.h"
#include "discops/WriteListAdd.h"
#include "discops/WriteListFiles.h"
#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"
#include "tests/discops/DiscopsTestSupport.h"
#include "tests/support/TestEnv.h"

using namespace discopstest;

namespace {

// Writes a song container with the given duration and title under songs/ in the case folder and
// returns its path. The folder is created first because MakeKmaSong is given a path inside it.
std::string Song(const std::string& name, const std::string& duration, const std::string& title = "Title") {
  EXPECT_TRUE(platform::fs::CreateFolders(Case("songs/")));
  return MakeKmaSong(Case("songs/" + name), duration, 0, {}, title);
}

// Reads the whole file as text, so list files can be compared byte for byte, line ends included.
std::string ReadText(const std::string& path) {
  auto bytes = Slurp(path);
  return std::string(bytes.begin(), bytes.end());
}

// A ListFileChooser that answers from preset fields instead of asking. OpenListFile returns open;
// SaveListFileAs records each proposed name in proposals and returns saveAs.
class Chooser : public ListFileChooser {
 public:
  std::string OpenListFile() override { return open; }
  std::string SaveListFileAs(const std::string& proposed) override {
    proposals.push_back(proposed);
    return saveAs;
  }
  std::string open, saveAs;
  std::vector<std::string> proposals;
};

TEST(WriteList, MediaEntriesAreMatchedAsWholeNumbersOfMinutes) {
  const struct {
    int capacity;
    int index;
  } cases[] = {{4710, 0}, {4350, 1}, {1170, 2}, {990, 3}, {4798, -1}, {390, -1} /* 8 min, not "80 min" */,
               {60, -1} /* 2 min */, {4770, -1} /* 81 min */};
  // Only the listed capacities map to their media rows 0 to 3; nearby values and the commented
  // ones give -1. CapacityOf maps a row back, so row 0 gives 4710 and row 3 gives 990.
  for (const auto& c : cases) EXPECT_EQ(CWriteList::MediaIndexFor(c.capacity), c.index) << c.capacity;
  EXPECT_EQ(CWriteList::CapacityOf(0), 4710);
  EXPECT_EQ(CWriteList::CapacityOf(3), 990);
}

TEST(WriteList, EightyMinutesHoldExactlyTheirCapacity) {
  CWriteList list;
  ASSERT_TRUE(list.SetMedia(0));
  EXPECT_EQ(list.Capacity(), 4710);
  EXPECT_EQ(list.AddSong(Song("a.kma", "60:00"), true), 0);
  // 60:00 plus 18:30 is 3600 + 1110 = 4710 s, the whole capacity, so nothing remains and no
  // balloon is shown.
  EXPECT_EQ(list.AddSong(Song("b.kma", "18:30"), true), 1);  // 4710 in all: fits exactly
  EXPECT_EQ(list.RemainingSeconds(), 0);
  EXPECT_EQ(list.RemainingText(), "0:00");
  EXPECT_TRUE(TheUi().Balloons().empty());
  // Even 21 more seconds overflow: AddSong returns -1 and raises a balloon that names the 00:00
  // left.
  EXPECT_EQ(list.AddSong(Song("c.kma", "00:21"), true), -1);
  ASSERT_EQ(TheUi().BalloonTitles(), std::vector<std::string>{"Not Enough Time Remaining"});
  // rfind at position 0 returns 0 only when the balloon text starts with this line.
  EXPECT_EQ(TheUi().Balloons()[0].text.rfind("The Write Disc List time remaining is 00:00,\n", 0), 0u);
  EXPECT_EQ(list.Count(), 2);
  // A smaller medium that the list does not fit is refused and the old one stays.
  EXPECT_FALSE(list.SetMedia(2));
  EXPECT_EQ(list.Capacity(), 4710);
  EXPECT_EQ(TheUi().BalloonTitles().back(), "Not Enough Space");
}

TEST(WriteList, UsedTimeFollowsTheRowsThroughEveryEdit) {
  CWriteList list;
  ASSERT_TRUE(list.SetMedia(0));
  // Three 10:00 songs use 1800 s.
  for (int i = 0; i < 3; ++i) list.AddSong(Song("s" + std::to_string(i) + ".kma", "10:00"), true);
  EXPECT_EQ(list.UsedSeconds(), 1800);
  // Deleting several asks first; No keeps them.
  TheUi().QueueMessageBoxAnswer(IDNO);
  // DeleteSelected returns -1 when nothing is deleted, including after No; otherwise it returns
  // the row to select next.
  EXPECT_EQ(list.DeleteSelected({0, 2}), -1);
  EXPECT_EQ(list.Count(), 3);
  TheUi().QueueMessageBoxAnswer(IDYES);
  // Indices may come in any order. Rows 0 and 2 go, the middle song becomes row 0 numbered 1, and
  // 600 s stay used.
  EXPECT_EQ(list.DeleteSelected({2, 0}), 0);
  EXPECT_EQ(list.UsedSeconds(), 600);
  EXPECT_EQ(list.Text(0, CWriteList::kTrk), "1");
  // The last row of a one-row list: nothing left to select, nothing used.
  EXPECT_EQ(list.DeleteSelected({0}), -1);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.UsedSeconds(), 0);
  EXPECT_EQ(list.RemainingSeconds(), 4710);
  // Each delete rewrites the list file, which is empty once no rows are left.
  EXPECT_EQ(ReadText(list.ListPath()), "");
}

TEST(WriteList, PreGapsCountTwoSecondsATrackOrAreRefused) {
  CWriteList list;
  ASSERT_TRUE(list.SetMedia(0));
  // Thirty 2:00 songs use 3600 s.
  for (int i = 0; i < 30; ++i) list.AddSong(Song("t" + std::to_string(i) + ".kma", "02:00"), true);
  EXPECT_EQ(list.UsedSeconds(), 3600);
  EXPECT_TRUE(list.SetPreGap(true));
  // The pre-gap counts 2 s per row: 30 × 2 = 60, so 3660 s.
  EXPECT_EQ(list.UsedSeconds(), 3660);
  // SetPreGap stores the choice in the profile key read here.
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "WriteDiscAddPreGap", 0), 1);
  // A new song gets its own gap in the check.
  EXPECT_TRUE(list.CheckListTime(4710 - 3660 - 2, true));
  EXPECT_FALSE(list.CheckListTime(4710 - 3660 - 1, true));
  // SetPreGap returns the pre-gap state after the call, so turning it off returns false and takes
  // the 60 s back out.
  EXPECT_FALSE(list.SetPreGap(false));
  EXPECT_EQ(list.UsedSeconds(), 3600);

  // 4690 seconds in 30 rows: the 60 seconds of gaps do not fit.
  list.AddSong(Song("long.kma", "18:10"), true);
  TheUi().Clear();
  // 3600 + 1090 = 4690 s leaves 20 s, fewer than the 60 s of gaps. The gap is refused, stays off,
  // and the profile holds 0.
  EXPECT_FALSE(list.SetPreGap(true));
  EXPECT_FALSE(list.PreGap());
  EXPECT_EQ(TheUi().BalloonTitles(), std::vector<std::string>{"Not Enough Space"});
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "WriteDiscAddPreGap", 1), 0);
}

TEST(WriteList, ASongUnderTwentySecondsIsAddedOnlyAfterYes) {
  CWriteList list;
  const std::string s = Song("short.kma", "00:15");
  TheUi().QueueMessageBoxAnswer(IDNO);
  // No to the under-20-seconds question means -1 and nothing added.
  EXPECT_EQ(list.AddSong(s, true), -1);
  TheUi().QueueMessageBoxAnswer(IDYES);
  EXPECT_EQ(list.AddSong(s, true), 0);
  // Each try at adding the short song asks once, so two tries give two boxes.
  ASSERT_EQ(TheUi().Boxes().size(), 2u);
  EXPECT_EQ(TheUi().Boxes()[0].text, s + "\nis less than 20 seconds in duration.\n\nWould you like to add it anyway?");
  EXPECT_EQ(TheUi().Boxes()[0].type & MB_TYPEMASK, static_cast<unsigned>(MB_YESNO));
  // Title and artist come from the container's header; kind 8 cannot be written.
  EXPECT_EQ(list.Text(0, CWriteList::kTitle), "Title");
  EXPECT_EQ(list.Text(0, CWriteList::kArtist), "Artist");
  EXPECT_EQ(list.Text(0, CWriteList::kTime), "0:15");
  EXPECT_EQ(list.AddSong(MakeKmaSong(Case("songs/k8.kma"), "03:00", 8), true), -1);
}

TEST(WriteList, TrkAndTimeSortAsNumbersAndTheSortStateIsTheListsOwn) {
  CWriteList list;
  ASSERT_TRUE(list.SetMedia(0));
  list.AddSong(Song("a.kma", "10:00", "bravo"), true);
  list.AddSong(Song("b.kma", "09:00", "Alpha"), true);
  list.AddSong(Song("c.kma", "59:00", "charlie"), true);
  // Joins the titles in row order, each followed by a space.
  auto titles = [&] {
    std::string t;
    for (int r = 0; r < list.Count(); ++r) t += list.Text(r, CWriteList::kTitle) + " ";
    return t;
  };
  // The first sort on a column is ascending and compares times as numbers: 9:00, 10:00, 59:00. As
  // text, "9:00" would come last.
  list.Sort(CWriteList::kTime);
  EXPECT_EQ(titles(), "Alpha bravo charlie ");
  list.Sort(CWriteList::kTime);  // descending now
  EXPECT_EQ(titles(), "charlie bravo Alpha ");
  list.Sort(CWriteList::kTitle);  // its own first sort: ascending, case ignored
  EXPECT_EQ(titles(), "Alpha bravo charlie ");
  list.Sort(CWriteList::kTrk);    // as numbered now, then reversed
  EXPECT_EQ(titles(), "Alpha bravo charlie ");
  list.Sort(CWriteList::kTrk);
  EXPECT_EQ(titles(), "charlie bravo Alpha ");
  // The rows are renumbered after the sort, so the first row reads 1 again.
  EXPECT_EQ(list.Text(0, CWriteList::kTrk), "1");
  // Every change writes the list file in the new order.
  EXPECT_EQ(ReadText(list.ListPath()), list.Row(0).path + "\n" + list.Row(1).path + "\n" + list.Row(2).path + "\n");
  // Moves take one selected row only.
  EXPECT_EQ(list.MoveSelected({0, 1}, true), -1);
  EXPECT_EQ(TheUi().BalloonTitles().back(), "Select Only One Track");
  // Row 0 is already at the top, so moving it up gives -1.
  EXPECT_EQ(list.MoveSelected({0}, true), -1);
  // Moving row 0 down returns its new row, 1: charlie swaps with bravo.
  EXPECT_EQ(list.MoveSelected({0}, false), 1);
  EXPECT_EQ(titles(), "bravo charlie Alpha ");
}

TEST(WriteList, StartUpCountsEverySongOfALongListFile) {
  std::string text;
  std::vector<std::string> paths;
  for (int i = 0; i < 80; ++i) {
    // Names of more than 180 characters push the list file past the 13000 bytes checked below.
    paths.push_back(Song(std::string(180, 'n') + std::to_string(i) + ".kma", "00:30"));
    text += paths.back() + "\n";
  }
  // A line naming a file that does not exist is skipped, so 80 of the 81 lines count.
  text += Case("songs/missing.kma") + "\n";
  ASSERT_GT(text.size(), 13000u);
  ASSERT_TRUE(platform::fs::WriteFileAtomically(GetSettings()->GetWriteListPath(), text, 0600));
  CWriteList list;
  ASSERT_TRUE(list.SetMedia(0));
  // CountListFile reads the file at the settings' write-list path and adds each song that exists:
  // 80 × 30 = 2400 s.
  list.CountListFile();
  EXPECT_EQ(list.Count(), 80);
  EXPECT_EQ(list.UsedSeconds(), 80 * 30);
}

TEST(WriteList, OtherScreensAppendWhatFits) {
  CWriteList list;
  ASSERT_TRUE(list.SetMedia(3));  // 990 s
  const std::string a = Song("a.kma", "10:00"), b = Song("b.kma", "10:00");
  std::vector<int> sounds;
  auto sound = [&](int k) { sounds.push_back(k); };
  // Only a is added, so the return is 1 and 600 of 990 s are used; b would need 1200 s. The sound
  // callback gets 1 and then 0, and the other entries raise the two balloons checked below.
  EXPECT_EQ(writelistadd::AddPlayListSongs(&list, {a, "Track 01", b, Case("songs/x.kme")}, nullptr, sound), 1);
  EXPECT_EQ(sounds, (std::vector<int>{1, 0}));
  EXPECT_EQ(TheUi().BalloonTitles(), (std::vector<std::string>{"Invalid Operation", "Not Enough Time Remaining"}));
  EXPECT_EQ(ReadText(list.ListPath()), a + "\n");
  EXPECT_EQ(list.UsedSeconds(), 600);
  TheUi().Clear();
  // An empty selection adds nothing and asks the user to make one.
  EXPECT_EQ(writelistadd::AddPlayListSongs(&list, {}, nullptr, sound), 0);
  EXPECT_EQ(TheUi().BalloonTitles(), std::vector<std::string>{"Make a selection"});
  // The duration given with the path is what counts: b's file says 10:00, but 300 s are added, so
  // 600 + 300 = 900 ≤ 990.
  EXPECT_TRUE(writelistadd::AddImportedSongs(&list, {{b, "05:00"}}));
  EXPECT_FALSE(writelistadd::AddImportedSongs(&list, {{a, "04:00"}}));  // 600 + 300 + 240 > 990
  EXPECT_EQ(list.UsedSeconds(), 900);
  // A null list is refused with false.
  EXPECT_FALSE(writelistadd::AddImportedSongs(nullptr, {{b, "00:30"}}));
}

TEST(WriteList, ASongWhoseLineCannotBeWrittenIsNotAdded) {
  CWriteList list;
  ASSERT_TRUE(list.SetMedia(3));
  const std::string a = Song("a.kma", "04:00");
  // A folder where the write-list file should be: no line can be appended to it.
  ASSERT_TRUE(platform::fs::CreateFolders(Case("data/unwritable.prj/")));
  // With the write-list path pointing at a folder, appending a song's line fails.
  GetSettings()->SetWriteListPath(Case("data/unwritable.prj"));
  std::vector<int> sounds;
  // Neither adder keeps a song whose line could not be written: count and time stay 0.
  EXPECT_EQ(writelistadd::AddPlayListSongs(&list, {a}, nullptr, [&](int k) { sounds.push_back(k); }), 0);
  EXPECT_FALSE(writelistadd::AddImportedSongs(&list, {{a, "04:00"}}));
  EXPECT_TRUE(sounds.empty()) << "no success sound for a song the list does not hold";
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.UsedSeconds(), 0);
}

TEST(WriteListFiles, ListFilesAddOnlySongsThatExist) {
  CWriteList list;
  ASSERT_TRUE(list.SetMedia(0));
  Chooser chooser;
  CWriteListFiles files(list, chooser);
  const std::string a = Song("a.kma", "03:00"), b = Song("b.kma", "04:00");
  const std::string lst = Case("mine.lst");
  // Mixes \r\n and \n line ends and puts a missing song between two that exist.
  const std::string content = a + "\r\n" + Case("songs/gone.kma") + "\n" + b + "\n";
  ASSERT_TRUE(platform::fs::WriteFileAtomically(lst, content, 0600));
  chooser.open = lst;
  // Open adds only a and b and makes the chosen file the list's own, without rewriting it.
  ASSERT_TRUE(files.Open());
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.ListPath(), lst);
  EXPECT_EQ(list.ListName(), "mine.lst");
  EXPECT_EQ(ReadText(lst), content) << "opening leaves the user's file as it was";
  // An edit rewrites it.
  list.MoveSelected({1}, true);
  // Moving b up rewrites the file in the new order, with \n line ends only.
  EXPECT_EQ(ReadText(lst), b + "\n" + a + "\n");

  chooser.open = Case("nothing.lst");
  // A file that cannot be opened raises a balloon and leaves both rows in place.
  EXPECT_FALSE(files.Open());
  EXPECT_EQ(TheUi().BalloonTitles().back(), "Error Opening List File");
  EXPECT_EQ(list.Count(), 2);

  // A pipe or a device is no list file: it is never waited on or read without end.
  const std::string fifo = Case("pipe.lst"), device = Case("device.lst");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A link to /dev/zero stands for a device: reading it would never reach an end.
  ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
  for (const std::string& bad : {fifo, device}) {
    SCOPED_TRACE(bad);
    TheUi().Clear();
    chooser.open = bad;
    bool opened = true;
    // The open runs inside EndsWithoutAWriter with the fifo named, so it must finish even though
    // nothing ever writes to the fifo.
    ASSERT_TRUE(testenv::EndsWithoutAWriter(fifo, [&] { opened = files.Open(); }));
    EXPECT_FALSE(opened);
    EXPECT_EQ(TheUi().BalloonTitles(), std::vector<std::string>{"Error Opening List File"});
    EXPECT_EQ(list.Count(), 2);
  }
}

TEST(WriteListFiles, ProjectFileIsKeptWhenSaveAsIsCancelledAfterYes) {
  CWriteList list;
  ASSERT_TRUE(list.SetMedia(0));
  Chooser chooser;
  CWriteListFiles files(list, chooser);
  // A new list starts on the project file.
  const std::string project = list.ProjectPath();
  ASSERT_TRUE(list.IsProjectFile());
  list.AddSong(Song("a.kma", "03:00"), true);
  // Adding a song writes the project file at once.
  ASSERT_TRUE(platform::fs::FileExists(project));

  // New: Yes, then no file chosen: the list and "project.prj" stay.
  TheUi().QueueMessageBoxAnswer(IDYES);
  // Yes to saving, with no save-as file chosen, makes New return false and keeps both the project
  // file and its row.
  EXPECT_FALSE(files.New());
  EXPECT_TRUE(platform::fs::FileExists(project));
  EXPECT_EQ(list.Count(), 1);
  // The question offers Yes, No and Cancel.
  EXPECT_EQ(TheUi().Boxes().back().type & MB_TYPEMASK, static_cast<unsigned>(MB_YESNOCANCEL));
  // The same when the dialog goes.
  TheUi().QueueMessageBoxAnswer(IDYES);
  // OnDestroy asks the same question and keeps the project file with its one line.
  files.OnDestroy();
  EXPECT_TRUE(platform::fs::FileExists(project));
  EXPECT_EQ(ReadText(project), list.Row(0).path + "\n");

  // Save on "project.prj" saves as, proposing "Untitled.lst", and then drops "project.prj".
  chooser.saveAs = Case("saved.lst");
  // Saving while on the project file goes through save-as, proposing Untitled.lst; it writes
  // saved.lst, switches the list to it and removes the project file.
  ASSERT_TRUE(files.Save());
  EXPECT_EQ(chooser.proposals.back(), "Untitled.lst");
  EXPECT_FALSE(platform::fs::FileExists(project));
  EXPECT_EQ(ReadText(Case("saved.lst")), list.Row(0).path + "\n");
  EXPECT_EQ(list.ListPath(), Case("saved.lst"));

  // New after a saved list: no question, back to an empty "project.prj".
  TheUi().Clear();
  // The list is saved now, so New asks nothing and returns to an empty project file named
  // Untitled.
  ASSERT_TRUE(files.New());
  EXPECT_TRUE(TheUi().Boxes().empty());
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.IsProjectFile());
  EXPECT_EQ(list.ListName(), "Untitled");
  // Saving an empty list is refused.
  EXPECT_FALSE(files.Save());
  EXPECT_EQ(TheUi().BalloonTitles().back(), "Song List Empty");
}

TEST(RtfSongList, GoldenBytesWithEscapesAndUnicode) {
  // Each row holds seconds, title, artist and path; 185 s is shown as 3:05 and 61 s as 1:01.
  std::vector<WriteListRow> rows = {{185, "Back\\slash {x}", "Ab\xC3\xA9", "/a.mp3"},
                                    {61, "\xE2\x99\xAA Notes", "\xF0\x9F\x8E\xA4 Mic", "/b.mp3"}};
  const std::string expected =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f8\\fswiss Arial;}}"
      "\\margl720\\sectd\\cols1\\pard\\li216\\fi-216\\tx216\\tx360\\tqr\\tx5400\\plain"
      "\\f8\\fs20 1.\\tab Back\\\\slash \\{x\\}\\tab Ab\\u233?\\tab 3:05\\par"
      "\\f8\\fs20 2.\\tab \\u9834? Notes\\tab \\u-10180?\\u-8284? Mic\\tab 1:01\\par"
      "\\pard\\li216\\fi-216 \\f16\\fs20 \\par }";
  EXPECT_EQ(rtfsonglist::Document(rows), expected);
  ASSERT_TRUE(rtfsonglist::Write(Case("label.rtf"), rows));
  // Write puts exactly the same bytes in the file.
  EXPECT_EQ(ReadText(Case("label.rtf")), expected);
  // Windows-1252 text of older list files.
  EXPECT_EQ(rtfsonglist::Escape("Caf\xE9"), "Caf\\u233?");
}

}  // namespace
