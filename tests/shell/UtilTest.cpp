/*
 * Tests the shared song utility reached through GetUtil. It covers durations from file size, a
 * text header or a media reader, and time text turned into frames. It also covers song info from
 * tags or from the file name by a configurable field order, song file names, the write list, the
 * auto-run hold, folder choosing and path fitting. Field order and separators are read from the
 * registry profile, so tests write the DFO values before calling. Dialogs and boxes go through
 * scripted services reached by Ui(). FakeMedia, installed with CreateUtil, gives fixed durations
 * and tags and unpacks archives into empty file pairs, so tag and archive handling can be tested
 * without real audio.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

using platform::reg::WriteProfileInt;
using platform::reg::WriteProfileString;

// Going by the cases, 176400 bytes of .wav make one second, 183600 of .bin and 7200 of .cdg,
// counted down to whole seconds. The extension's case does not matter, and other types measure 0.
TEST(Util, DurationsByFileSize) {
  struct Case {
    const char* name;
    size_t size;
    int seconds;
  };
  for (const Case& c : {Case{"a.wav", 176400, 1}, Case{"b.WAV", 176400 * 3 + 5, 3},
                        Case{"c.bin", 183600, 1}, Case{"d.cdg", 7200, 1}, Case{"e.cdg", 7199, 0},
                        Case{"f.txt", 176400, 0}, Case{"g.mp3", 1000, 0}, Case{"noext", 176400, 0}}) {
    EXPECT_EQ(GetUtil()->GetSongDuration(MakeFile(c.name, c.size)), c.seconds) << c.name;
  }
  // A missing file measures 0.
  EXPECT_EQ(GetUtil()->GetSongDuration(testenv::CaseDir() + "missing.wav"), 0);

  // A pipe under a song's name measures 0 at once; it is never opened.
  for (const char* name : {"pipe.kma", "pipe.wav"}) {
    const std::string fifo = testenv::CaseDir() + name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<int> seconds{-1};
    // Measured on a thread, so a call stuck opening the pipe cannot hang the test.
    std::thread t([&] { seconds = GetUtil()->GetSongDuration(fifo); });
    const bool answered = testenv::WaitUntil([&] { return seconds >= 0; }, 10000);
    // If the reader is stuck in open, opening the write end without blocking and closing it lets
    // the reader go, so join can return.
    if (!answered) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    t.join();
    EXPECT_TRUE(answered) << name;
    EXPECT_EQ(seconds, 0) << name;
  }
}

TEST(Util, KmaDurationFromItsHeader) {
  std::string path = MakeFile("song.kma", 400, ' ');
  {
    // The length is text at byte 156 of the header, ended by a NUL: "03:25" is 3 * 60 + 25 = 205
    // seconds.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(156);
    f.write("03:25\0", 6);
  }
  EXPECT_EQ(GetUtil()->GetSongDuration(path), 205);
  EXPECT_EQ(GetUtil()->GetSongDuration(MakeFile("short.kme", 100, ' ')), 0) << "header too short";

  // Texts no song has: far too long, negative, or past a day, cannot be measured.
  for (auto [text, seconds] : {std::pair{"999999999", 0}, std::pair{"99999999:", 0}, std::pair{"-5:00", 0},
                               std::pair{"1440:00", 86400}, std::pair{"1440:01", 0}, std::pair{"0:9999999", 0}}) {
    // Each text fills the nine bytes from 156, padded with NULs; "1440:00" is exactly one day,
    // 86400 seconds, and still counts, while one second more does not.
    std::string header(400, ' ');
    header.replace(156, 9, std::string(text) + std::string(9 - std::strlen(text), '\0'));
    std::ofstream(path, std::ios::binary) << header;
    EXPECT_EQ(GetUtil()->GetSongDuration(path), seconds) << text;
  }
}

// A media reader with fixed answers: duration and tags come from its fields, and the paths it is
// given are recorded for the tests to check.
class FakeMedia : public SongMediaReader {
 public:
  long long DurationMs(const std::string&) override { return durationMs; }
  bool ReadHeaderInfo(const std::string& path, Tags& t) override {
    lastTagPath = path;
    t = tags;
    return readOk;
  }
  // Unpacks a pair of empty files where it is asked to.
  bool OpenMp3gZip(const std::string& zip, const std::string& audio, std::string& extracted) override {
    zipSeen = zip;
    audioSeen.push_back(audio);
    extracted = audio;
    // Creates the audio file and a .cdg with the same base, the pair an archive unpacks to.
    std::ofstream{audio};
    std::ofstream{audio.substr(0, audio.rfind('.')) + ".cdg"};
    return true;
  }
  long long durationMs = 0;
  Tags tags;
  bool readOk = true;
  std::string lastTagPath, zipSeen;
  std::vector<std::string> audioSeen;
};

TEST(Util, MediaDurationsRoundToTheNearestSecond) {
  FakeMedia media;
  // Replaces the shared Util with one that reads media through the fake.
  CreateUtil({&media, {}});
  std::string mp3 = MakeFile("song.mp3", 10);
  // Milliseconds round half up, so 1499 gives 1 and 1500 gives 2, and a negative duration gives 0.
  for (auto [ms, s] : {std::pair{1499LL, 1}, std::pair{1500LL, 2}, std::pair{-1LL, 0}}) {
    media.durationMs = ms;
    EXPECT_EQ(GetUtil()->GetSongDuration(mp3), s) << ms;
  }
}

TEST(Util, TimeTextToFramesAndMinSec) {
  struct Case {
    const char* text;
    int frames;
  };
  // 75 frames make a second and 4500 a minute: "5:30" is 22500 + 2250 = 24750, a third part adds
  // single frames, and text without a colon gives 0.
  for (const Case& c : {Case{"5:30", 5 * 4500 + 30 * 75}, Case{"05:30:12", 5 * 4500 + 30 * 75 + 12},
                        Case{"0:07", 525}, Case{"12", 0}, Case{"", 0}, Case{"1:2", 4500 + 150},
                        // Numbers past any time are held where the frames still fit an int.
                        Case{"999999999:00", 0x7FFFFFFF / 4500 * 4500}, Case{"0:00:99999999999", 0x7FFFFFFF / 4500},
                        Case{"-999999999:00", -(0x7FFFFFFF / 4500 * 4500)}}) {
    EXPECT_EQ(CUtil::TimeTextToFrames(c.text), c.frames) << c.text;
  }
  std::string t;
  // Minutes and seconds are written with two digits, and minutes may run past 99: 6000 s gives
  // "100:00".
  CUtil::FormatMinSec(205, t);
  EXPECT_EQ(t, "03:25");
  CUtil::FormatMinSec(6000, t);
  EXPECT_EQ(t, "100:00");
}

TEST(Util, SplitPath) {
  std::string folder, name;
  // The folder keeps its trailing slash, and a bare name leaves the folder empty.
  CUtil::SplitPath("/music/Songs/a.mp3", folder, name);
  EXPECT_EQ(folder, "/music/Songs/");
  EXPECT_EQ(name, "a.mp3");
  CUtil::SplitPath("plain.mp3", folder, name);
  EXPECT_EQ(folder, "");
  EXPECT_EQ(name, "plain.mp3");
}

// One row: the field order and separators to store, a path, and the four parts GetSongInfo must
// give back.
struct InfoCase {
  const char* name;
  std::vector<std::string> fields;  // DFO Field 1..5 (empty list: the defaults)
  std::vector<int> seps;            // DFO Sep 1..4
  std::string path;
  std::string artist, title, discId, track;
};

// Underscores become spaces in the artist but not in the title, and a name without separator fills
// both artist and title. The last field takes whatever remains, &This joins a part onto the field
// before it, and an empty base gives Unknown.
TEST(Util, SongInfoFromTheFileNameByFieldOrder) {
  const std::vector<InfoCase> cases = {
      {"default order", {}, {}, "/s/Big_Band-My_Song.cdg", "Big Band", "My_Song", "", ""},
      {"no separator", {}, {}, "/s/Just A Name.cdg", "Just A Name", "Just A Name", "", ""},
      {"four fields", {"Artist", "Title", "DiscID", "Track", ""}, {2, 2, 2, 0},
       "/s/Abba - Waterloo - SC8101 - 07.zip", "Abba", "Waterloo", "SC8101", ""},
      {"two fields, three parts", {"Artist", "Title", "", "", ""}, {2, 0, 0, 0},
       "/s/Abba - Waterloo - Live.mp3", "Abba", "Waterloo - Live", "", ""},
      {"&This joins a part", {"Artist", "&This", "Title", "", ""}, {2, 2, 0, 0},
       "/s/Simon - Garfunkel - The Boxer.wav", "Simon - Garfunkel", "The Boxer", "", ""},
      {"disc id first", {"DiscID", "Track", "Artist", "Title", ""}, {4, 4, 2, 0},
       "/s/SC8101_07_Abba - Waterloo.bin", "Abba", "Waterloo", "SC8101", "07"},
      {"empty base", {}, {}, "/s/.cdg", "Unknown", "", "", ""},
      // Blanks around a separator belong to it, whichever separator the order names.
      {"blanks around the default separator", {}, {}, "/s/Abba - Waterloo.mp3", "Abba", "Waterloo", "", ""},
      {"blanks and underscores", {}, {}, "/s/Big_Band_ - My Song.cdg", "Big Band", "My Song", "", ""},
      {"blanks in every part", {"DiscID", "Track", "Artist", "Title", ""}, {1, 1, 1, 0},
       "/s/SC8101 - 07 - Abba - Waterloo.zip", "Abba", "Waterloo", "SC8101", "07"},
      {"&This keeps the part as it stood", {"Artist", "&This", "Title", "", ""}, {1, 1, 0, 0},
       "/s/Simon - Garfunkel - The Boxer.wav", "Simon - Garfunkel", "The Boxer", "", ""},
      {"no separator found", {}, {}, "/s/ Just A Name .cdg", "Just A Name", "Just A Name", "", ""},
      {"dot in a folder only", {}, {}, "/my.songs/Artist-Title", "Unknown", "", "", ""},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes all five fields and four separators, or deletes them for the defaults, so
    // no case inherits another's order.
    for (int i = 0; i < 5; ++i) {
      std::string key = "DFO Field " + std::to_string(i + 1);
      if (c.fields.empty()) (void)platform::reg::DeleteProfileValue("Default", key);
      else EXPECT_TRUE(WriteProfileString("Default", key, c.fields[static_cast<size_t>(i)]));
    }
    for (int i = 0; i < 4; ++i) {
      std::string key = "DFO Sep " + std::to_string(i + 1);
      if (c.seps.empty()) (void)platform::reg::DeleteProfileValue("Default", key);
      else EXPECT_TRUE(WriteProfileInt("Default", key, c.seps[static_cast<size_t>(i)]));
    }
    std::string artist, title, discId, track;
    GetUtil()->GetSongInfo(c.path, artist, title, discId, track);
    EXPECT_EQ(artist, c.artist);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(discId, c.discId);
    EXPECT_EQ(track, c.track);
  }
}

TEST(Util, SongInfoPrefersTagsAndOpensZipArchives) {
  FakeMedia media;
  CreateUtil({&media, {}});
  const std::string temp = testenv::CaseDir() + "temp/";
  ASSERT_TRUE(platform::fs::CreateFolders(temp));
  GetSettings()->SetTempFolder(temp);
  // The author tag is empty here, so the album artist is taken; title, disc id and track come from
  // their own tags.
  media.tags = {"Waterloo", "", "ABBA", "Gold", "", "4"};
  std::string artist, title, discId, track;
  GetUtil()->GetSongInfo("/s/file name.mp3", artist, title, discId, track);
  EXPECT_EQ(artist, "ABBA") << "album artist when the author is empty";
  EXPECT_EQ(title, "Waterloo");
  EXPECT_EQ(discId, "Gold");
  EXPECT_EQ(track, "4");

  media.tags = {std::string(80, 't'), "Author", "", "", "", ""};
  // The archive is unpacked first, and its tags are read from the unpacked audio.
  GetUtil()->GetSongInfo("/s/Other - Name.zip", artist, title, discId, track);
  EXPECT_EQ(media.zipSeen, "/s/Other - Name.zip");
  ASSERT_EQ(media.audioSeen.size(), 1u);
  EXPECT_EQ(media.lastTagPath, media.audioSeen[0]);
  // An 80-byte title is cut to 64 bytes.
  EXPECT_EQ(title.size(), 64u);
  EXPECT_EQ(artist, "Author");
  // The cut falls before a character that does not fit whole, never inside it.
  media.tags = {std::string(63, 't') + "\u00FC", std::string(62, 'a') + "\u20AC", "", "", "", ""};
  GetUtil()->GetSongInfo("/s/a.mp3", artist, title, discId, track);
  EXPECT_EQ(title, std::string(63, 't'));
  EXPECT_EQ(artist, std::string(62, 'a'));
  // An archive without tags is named by its own file name, not by its unpacked copy's.
  media.readOk = false;
  GetUtil()->GetSongInfo("/s/Other - Name.zip", artist, title, discId, track);
  EXPECT_EQ(artist, "Other");
  EXPECT_EQ(title, "Name");
  media.readOk = true;
  // Every unpacking has a pair of its own in the temp folder, and the pair goes once read.
  GetUtil()->GetSongDuration(MakeFile("Other - Name.zip", 10));
  ASSERT_EQ(media.audioSeen.size(), 3u);
  for (const std::string& p : media.audioSeen) EXPECT_EQ(p.rfind(temp, 0), 0u) << p;
  EXPECT_NE(media.audioSeen[0], media.audioSeen[1]);
  EXPECT_NE(media.audioSeen[1], media.audioSeen[2]);
  // Nothing of any unpacking is left in the temp folder.
  EXPECT_TRUE(platform::fs::ListFolder(temp).empty());

  media.tags = {"Only Title", "", "", "", "", ""};
  GetUtil()->GetSongInfo("/s/Base Name.wma", artist, title, discId, track);
  EXPECT_EQ(title, "Only Title");
  EXPECT_EQ(artist, "Base Name") << "the base name stands in for a missing artist";

  // When reading fails, the tags are ignored and the name is split by the default order.
  media.readOk = false;
  media.tags = {"ignored", "ignored", "", "", "", ""};
  GetUtil()->GetSongInfo("/s/Untagged-Song.mp3", artist, title, discId, track);
  EXPECT_EQ(artist, "Untagged");
  EXPECT_EQ(title, "Song");
}

TEST(Util, FormatSongFileNameKeepsTheNameInItsFolder) {
  std::string name;
  // With the default order only artist and title are used, joined by a hyphen.
  GetUtil()->FormatSongFileName(name, "Abba", "Waterloo", "SC1", "01");
  EXPECT_EQ(name, "Abba-Waterloo");
  // Slashes, the newline and the escape character are dropped, so the parts can neither leave the
  // folder nor carry control codes into the name.
  GetUtil()->FormatSongFileName(name, "../../etc", "pass/wd\n\x1b[0m", "", "");
  EXPECT_EQ(name.find('/'), std::string::npos);
  EXPECT_EQ(name, "....etc-passwd[0m");
  GetUtil()->FormatSongFileName(name, "..", "", "", "");
  EXPECT_EQ(name, "..-") << "separators keep dots from naming a folder";
  // With the first separator set to 0, these parts give an empty name.
  EXPECT_TRUE(WriteProfileInt("Default", "DFO Sep 1", 0));
  GetUtil()->FormatSongFileName(name, "..", "x", "", "");
  EXPECT_EQ(name, "");

  EXPECT_TRUE(WriteProfileString("Default", "DFO Field 1", "DiscID"));
  EXPECT_TRUE(WriteProfileString("Default", "DFO Field 2", "Track"));
  EXPECT_TRUE(WriteProfileString("Default", "DFO Field 3", "Artist"));
  EXPECT_TRUE(WriteProfileString("Default", "DFO Field 4", "Title"));
  // Separator value 2 puts " - " between the four fields of the new order.
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(WriteProfileInt("Default", "DFO Sep " + std::to_string(i), 2));
  GetUtil()->FormatSongFileName(name, "Abba", "Waterloo", "SC1", "01");
  EXPECT_EQ(name, "SC1 - 01 - Abba - Waterloo");
}

TEST(Util, WriteListFile) {
  std::string list = testenv::CaseDir() + "project.prj";
  GetSettings()->SetWriteListPath(list);
  std::string text = "unchanged";
  // A missing list reads as empty and replaces what the string held.
  GetUtil()->ReadWriteList(text);
  EXPECT_EQ(text, "") << "a missing file reads as empty";
  std::string longLine(200, 'x');
  // A hundred lines of over 200 characters each make a list far longer than any one line.
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(GetUtil()->AppendWriteListLine("/songs/" + longLine + std::to_string(i) + ".mp3"));
  GetUtil()->ReadWriteList(text);
  EXPECT_GT(text.size(), 13000u) << "the whole list is read";
  EXPECT_NE(text.find(longLine + "99.mp3\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 100);
  GetUtil()->DeleteWriteList();
  EXPECT_FALSE(platform::fs::FileExists(list));

  // A pipe or a device in its place is no write list: never waited on, never read without end.
  ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
  text = "unchanged";
  // EndsWithoutAWriter checks that the read returns though no writer ever opens the pipe.
  ASSERT_TRUE(testenv::EndsWithoutAWriter(list, [&] { GetUtil()->ReadWriteList(text); }))
      << "the write list was waited for from a pipe";
  EXPECT_EQ(text, "");
  std::remove(list.c_str());
  // A link to an endless device must also read as empty.
  ASSERT_EQ(::symlink("/dev/zero", list.c_str()), 0);
  text = "unchanged";
  GetUtil()->ReadWriteList(text);
  EXPECT_EQ(text, "");
}

TEST(Util, HoldAutoRun) {
  using namespace platform::reg;
  const std::string policy = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
  // Without the policy key nothing changes, and no key is created.
  EXPECT_FALSE(GetUtil()->HoldAutoRun(false)) << "without the policy key nothing happens";
  EXPECT_FALSE(KeyExists(Hive::CurrentUser, policy));
  EXPECT_EQ(GetProfileInt("Default", "HoldAutoRunValue", -1), -1);

  auto key = RegKey::Create(Hive::CurrentUser, policy);
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->SetDword("NoDriveTypeAutoRun", 145));
  // Holding raises the value from 145 to 177, 32 more, and saves the old 145 as HoldAutoRunValue;
  // releasing puts 145 back.
  EXPECT_TRUE(GetUtil()->HoldAutoRun(false));
  EXPECT_EQ(key->QueryDword("NoDriveTypeAutoRun"), 177u);
  EXPECT_EQ(GetProfileInt("Default", "HoldAutoRunValue", -1), 145);
  EXPECT_TRUE(GetUtil()->HoldAutoRun(true));
  EXPECT_EQ(key->QueryDword("NoDriveTypeAutoRun"), 145u);
  EXPECT_EQ(GetProfileInt("Default", "HoldAutoRunValue", -1), 149);

  (void)key->DeleteValue("NoDriveTypeAutoRun");
  EXPECT_TRUE(GetUtil()->HoldAutoRun(false));
  EXPECT_EQ(key->QueryDword("NoDriveTypeAutoRun"), 181u);
  EXPECT_TRUE(GetUtil()->HoldAutoRun(true));
  EXPECT_EQ(key->QueryDword("NoDriveTypeAutoRun"), 149u);

  EXPECT_TRUE(key->SetString("NoDriveTypeAutoRun", "not a number"));
  EXPECT_TRUE(GetUtil()->HoldAutoRun(false));
  EXPECT_EQ(key->QueryDword("NoDriveTypeAutoRun"), 181u) << "a value of the wrong type counts as missing";
}

TEST(Util, ChooseFolderGivesTheChosenFolderAndRefusesProgramFolders) {
  std::string path;
  // The scripted dialog answers with a folder and filter index 2.
  Ui().QueueFolderAnswer({true, "/home/singer/Songs", 2});
  int filter = 1;
  EXPECT_TRUE(GetUtil()->ChooseFolder(path, "/start/", "Songs", false, &filter));
  // A trailing slash is added, and the chosen filter index is passed back through filter.
  EXPECT_EQ(path, "/home/singer/Songs/");
  EXPECT_EQ(filter, 2);
  ASSERT_EQ(Ui().FolderRequests().size(), 1u);
  EXPECT_EQ(Ui().FolderRequests()[0].initialFolder, "/start/");
  EXPECT_EQ(Ui().FolderRequests()[0].filterIndex, 1);

  Ui().Clear();
  // A folder under /usr is refused with an information box and the dialog is asked again; an empty
  // start folder opens at /.
  Ui().QueueFolderAnswer({true, "/usr/share/music", 0});
  Ui().QueueFolderAnswer({true, "/home/singer/Other/", 0});
  EXPECT_TRUE(GetUtil()->ChooseFolder(path, "", "", false));
  EXPECT_EQ(path, "/home/singer/Other/");
  ASSERT_EQ(Ui().Boxes().size(), 1u);
  EXPECT_NE(Ui().Boxes()[0].text.find("in the \"/usr/\" folder."), std::string::npos);
  EXPECT_EQ(Ui().Boxes()[0].type, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(Ui().FolderRequests()[0].initialFolder, "/");

  Ui().Clear();
  Ui().QueueFolderAnswer({true, "/usr/share/music", 0});
  // Passing true for the last argument allows program folders.
  EXPECT_TRUE(GetUtil()->ChooseFolder(path, "/x", "", true));
  EXPECT_EQ(path, "/usr/share/music/") << "allowed when the caller allows it";

  Ui().Clear();
  // With no answer queued the dialog is cancelled, and path is left holding the start folder with
  // a trailing slash.
  EXPECT_FALSE(GetUtil()->ChooseFolder(path, "/start", "", false)) << "cancelled";
  EXPECT_EQ(path, "/start/");
}

TEST(Util, RecordFolderDefaultsToTheDataFolder) {
  std::string data = testenv::CaseDir() + "data/Brelvane/Melodane/";
  GetSettings()->SetDataFolder(data);
  // Without asking, the record folder becomes "Recorded Songs" under the data folder and is
  // created on disk.
  EXPECT_TRUE(GetUtil()->CheckRecordFolder(false));
  EXPECT_EQ(GetSettings()->GetCurRecordFolder(), data + "Recorded Songs/");
  EXPECT_TRUE(platform::fs::FolderExists(data + "Recorded Songs/"));

  Ui().QueueFolderAnswer({true, testenv::CaseDir() + "takes", 0});
  // When asked, the dialog's folder is taken with a trailing slash added.
  EXPECT_TRUE(GetUtil()->CheckRecordFolder(true));
  EXPECT_EQ(GetSettings()->GetCurRecordFolder(), testenv::CaseDir() + "takes/");
  EXPECT_FALSE(GetUtil()->CheckRecordFolder(true)) << "cancel keeps the folder";
  EXPECT_EQ(GetSettings()->GetCurRecordFolder(), testenv::CaseDir() + "takes/");
}

TEST(Util, PumpMessagesStopsOnceQuitting) {
  // Pumping returns true until the UI is quitting, and both pumps are counted.
  EXPECT_TRUE(GetUtil()->PumpMessages(true));
  Ui().SetQuitting(true);
  EXPECT_FALSE(GetUtil()->PumpMessages(false));
  EXPECT_EQ(Ui().PumpCount(), 2);
}

TEST(Util, FitPathDropsWholeLeadingFolders) {
  // Each character is 7 pixels wide.
  auto width = [](const std::string& s) { return static_cast<int>(s.size()) * 7; };
  EXPECT_EQ(CUtil::FitPath("/a/b/song.mp3", 1000, width), "/a/b/song.mp3");
  // 98 pixels hold 14 characters, so whole leading folders are dropped until "songs/name.mp3"
  // fits.
  EXPECT_EQ(CUtil::FitPath("/music/long folder/songs/name.mp3", 7 * 14, width), "songs/name.mp3");
  // A name too wide even on its own is kept whole.
  EXPECT_EQ(CUtil::FitPath("averyveryverylongname.mp3", 10, width), "averyveryverylongname.mp3");
  // The last folder stays whole, though its 14 pixels exceed the 7 given.
  EXPECT_EQ(CUtil::FitPath("/a/b/", 7, width), "b/") << "never part of a name";
}

}  // namespace
