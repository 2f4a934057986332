#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "library/SongFiles.h"
#include "library/SongGatherer.h"
#include "platform/audio/PcmFormat.h"
#include "platform/fs/Fs.h"
#include "platform/sync/Event.h"
#include "playback/audio/AudioSongReader.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/Id3Tags.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/library/LibraryFixtures.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestEnv.h"
#include "tests/support/SongReaderUtil.h"

namespace {

testenv::Registrar resetProcessObjects([] {
  DeleteUtil();
  CSettingsStore::ResetForTests();
});

class GatherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testenv::CaseDir() + "Karaoke/";
    sub_ = root_ + "Sub Folder/";
    data_ = testenv::CaseDir() + "data/";
    ASSERT_TRUE(platform::fs::CreateFolders(sub_));
    ASSERT_TRUE(platform::fs::CreateFolders(data_));
    GetSettings()->SetTempFolder(testenv::CaseDir());
    testparts::UtilWithSongReader();
    ASSERT_FALSE(libfixtures::MakeMp3(root_ + "b.mp3", 2.0, "Bravo", "Singer B").empty());
    ASSERT_TRUE(libfixtures::MakeFile(root_ + "b.cdg", 100));
    ASSERT_TRUE(libfixtures::MakeKma(root_ + "a.kma", "Singer A", "Alpha", "03:10", 0));
    ASSERT_TRUE(libfixtures::MakeKma(sub_ + "c.kma", "Singer C", "Charlie", "01:05", 3));
    ASSERT_TRUE(libfixtures::MakeKma(sub_ + "bad.kma", "X", "Broken", "01:05", 9));
  }
  void TearDown() override { DeleteUtil(); }
  std::vector<SongFoldersStruct> Folders(bool subfolders) { return {{root_, "Karaoke", subfolders}}; }
  std::string root_, sub_, data_;
};

TEST_F(GatherTest, SongsAreReadThenListedFromTheSongListFiles) {
  std::vector<std::string> paths = gatherer::ScanFolders(Folders(true), 0, false);
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_TRUE(gatherer::ScanFolders(Folders(true), 2, false).empty());
  EXPECT_EQ(gatherer::ScanFolders(Folders(false), 0, false).size(), 2u);

  int lastProgress = 0;
  gatherer::Result r = gatherer::Gather(paths, 0, nullptr, [&](int k, int n) {
    EXPECT_EQ(n, 4);
    lastProgress = k;
  }, data_);
  EXPECT_EQ(lastProgress, 4);
  ASSERT_EQ(r.rows.size(), 3u);
  // Sorted by title.
  EXPECT_EQ(r.rows[0], (MySongsRow{"03:10", "Alpha", "Singer A", root_ + "a.kma"}));
  EXPECT_EQ(r.rows[1], (MySongsRow{"00:02", "Bravo", "Singer B", root_ + "b.mp3"}));
  EXPECT_EQ(r.rows[2], (MySongsRow{"01:05", "Charlie", "Singer C", sub_ + "c.kma"}));
  // The file that failed goes to the error lists and is counted.
  EXPECT_EQ(r.failed, std::vector<std::string>{sub_ + "bad.kma"});
  EXPECT_EQ(*platform::fs::ReadWholeFile(songlist::ErrorListName(sub_, 0)), "bad.kma\n");
  EXPECT_EQ(*platform::fs::ReadWholeFile(data_ + "MelodaneErrorFiles.txt"), sub_ + "bad.kma\n");
  EXPECT_EQ(r.errorSummary, data_ + "MelodaneErrorFiles.txt");
  std::string title, text;
  gatherer::ResultMessage(r, title, text);
  EXPECT_EQ(title, "Some Errors Found");
  EXPECT_EQ(text.substr(0, 34), "Success count: 3\nFailed count: 1\n\n");

  // Each folder got its own file.
  std::vector<MySongsRow> rootRows;
  ASSERT_TRUE(songlist::Read(songlist::FileName(root_, 0), rootRows));
  EXPECT_EQ(rootRows.size(), 2u);

  // The next time the files are not opened: a song changed on disk keeps its listed row, and a
  // song deleted meanwhile is still listed.
  ASSERT_TRUE(libfixtures::MakeKma(root_ + "a.kma", "Changed", "Changed", "09:09", 0));
  std::remove((sub_ + "c.kma").c_str());
  r = gatherer::Gather(gatherer::ScanFolders(Folders(true), 0, false), 0, nullptr, {}, data_);
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0].title, "Alpha");
  EXPECT_EQ(r.rows[2].title, "Charlie");

  // Rebuild deletes the files first, so every song is read again.
  r = gatherer::Gather(gatherer::ScanFolders(Folders(true), 0, true), 0, nullptr, {}, data_);
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0].title, "Bravo");
  EXPECT_EQ(r.rows[1].title, "Changed");
}

TEST_F(GatherTest, EveryFolderIsGatheredWhateverAStaleFileHolds) {
  // The first folder's file lists far more rows than there are songs on disk.
  std::vector<MySongsRow> stale;
  for (int i = 0; i < 50; ++i) stale.push_back({"01:00", "Stale " + std::to_string(i), "S", root_ + "gone.kma"});
  ASSERT_TRUE(songlist::Write(songlist::FileName(root_, 0), stale));
  gatherer::Result r = gatherer::Gather(gatherer::ScanFolders(Folders(true), 0, false), 0, nullptr, {}, data_);
  EXPECT_EQ(r.rows.size(), 51u);
  bool sawCharlie = false;
  for (const MySongsRow& row : r.rows) sawCharlie |= row.title == "Charlie";
  EXPECT_TRUE(sawCharlie);
  EXPECT_TRUE(platform::fs::FileExists(songlist::FileName(sub_, 0)));
}

TEST_F(GatherTest, ASongListFileDescribesOnlyItsOwnFolder) {
  const std::string other = testenv::CaseDir() + "Other/", up = testenv::CaseDir() + "x/";
  ASSERT_TRUE(platform::fs::CreateFolders(other));
  ASSERT_TRUE(platform::fs::CreateFolders(up));
  ASSERT_TRUE(songlist::Write(songlist::FileName(root_, 0),
                              {{"01:00", "Own", "O", root_ + "a.kma"},
                               {"01:00", "Elsewhere", "E", other + "x.kma"},
                               {"01:00", "Relative", "R", "../x/y.kma"},
                               {"01:00", "Below", "B", sub_ + "c.kma"},
                               {"01:00", "Dots", "D", root_ + "../x/z.kma"}}));
  // "../x/" seen from the song folder is a real folder.
  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(root_);
  gatherer::Result r = gatherer::Gather(gatherer::ScanFolders(Folders(false), 0, false), 0, nullptr, {}, data_);
  std::filesystem::current_path(cwd);
  // The file is not the folder's list: the folder's songs are read from their files instead.
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0], (MySongsRow{"03:10", "Alpha", "Singer A", root_ + "a.kma"}));
  EXPECT_EQ(r.rows[1].path, root_ + "b.mp3");
  for (const std::string& folder : {other, up, sub_})
    EXPECT_FALSE(platform::fs::FileExists(songlist::FileName(folder, 0))) << folder;
  // The folder's own file is written again with its own songs only.
  std::vector<MySongsRow> rows;
  ASSERT_TRUE(songlist::Read(songlist::FileName(root_, 0), rows));
  auto byPath = [](const MySongsRow& a, const MySongsRow& b) { return a.path < b.path; };
  std::sort(rows.begin(), rows.end(), byPath);
  EXPECT_EQ(rows, (std::vector<MySongsRow>{r.rows[0], r.rows[1]}));

  // A damaged list of a folder without songs is removed, so it cannot come back.
  const std::string empty = testenv::CaseDir() + "Empty/";
  ASSERT_TRUE(platform::fs::CreateFolders(empty));
  ASSERT_TRUE(songlist::Write(songlist::FileName(empty, 0), {{"01:00", "Elsewhere", "E", other + "x.kma"}}));
  r = gatherer::Gather({empty + "gone.kma"}, 0, nullptr, {}, data_);
  EXPECT_TRUE(r.rows.empty());
  EXPECT_FALSE(platform::fs::FileExists(songlist::FileName(empty, 0)));
  EXPECT_FALSE(platform::fs::FileExists(songlist::FileName(other, 0)));
}

TEST_F(GatherTest, ACancelledGatheringWritesNothing) {
  platform::Event cancel(platform::Event::Reset::Manual);
  int calls = 0;
  gatherer::Result r = gatherer::Gather(gatherer::ScanFolders(Folders(true), 0, false), 0, &cancel,
                                        [&](int, int) {
                                          if (++calls == 2) cancel.Set();
                                        },
                                        data_);
  EXPECT_TRUE(r.cancelled);
  // Folders read side by side may each take one more song before they see the cancel.
  EXPECT_LE(calls, 3);
  EXPECT_FALSE(platform::fs::FileExists(songlist::FileName(root_, 0)));
  EXPECT_FALSE(platform::fs::FileExists(songlist::FileName(sub_, 0)));
  EXPECT_FALSE(platform::fs::FileExists(data_ + "MelodaneErrorFiles.txt"));
  std::string title, text;
  gatherer::ResultMessage(r, title, text);
  EXPECT_EQ(title, "Canceled by User");
}

TEST_F(GatherTest, AScanRenamesNothing) {
  ASSERT_TRUE(libfixtures::MakeFile(root_ + "raw.cdg", 183600 * 12));
  ASSERT_TRUE(libfixtures::MakeFile(root_ + "tiny.cdg", 1000));
  std::vector<std::string> before = platform::fs::ListFolder(root_);
  gatherer::Result r = gatherer::Gather(gatherer::ScanFolders(Folders(false), 0, false), 0, nullptr, {}, data_);
  bool rawListed = false;
  for (const MySongsRow& row : r.rows)
    if (row.path == root_ + "raw.cdg") {
      rawListed = true;
      EXPECT_EQ(row.time, "00:12");
    }
  EXPECT_TRUE(rawListed);
  std::vector<std::string> after = platform::fs::ListFolder(root_);
  after.erase(std::remove(after.begin(), after.end(), "Melodane-Karaoke-List.txt"), after.end());
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

// ID3v1 tags hold code-page bytes: the first listing shows them as the song-list file gives them
// back at the next start.
TEST_F(GatherTest, AnId3v1NameReadsTheSameFromTheSongAndFromTheList) {
  const std::string wav = testenv::CaseDir() + "v1.wav", plain = testenv::CaseDir() + "v1.mp3";
  ASSERT_TRUE(fixtures::WriteWav(wav, fixtures::Tone(1.0, 44100, 2, {440.0}), 44100, 2));
  ASSERT_TRUE(fixtures::MakeMp3(wav, plain, {}, {"-t", "-b", "128"}));
  const std::string audio = *platform::fs::ReadWholeFile(plain);
  ASSERT_TRUE(platform::fs::WriteFileAtomically(root_ + "v1.mp3", audio + id3fix::V1("Caf\xE9", "Zo\xEB"), 0644));
  ASSERT_TRUE(libfixtures::MakeFile(root_ + "v1.cdg", 100));
  auto find = [&](const gatherer::Result& r) {
    for (const MySongsRow& row : r.rows)
      if (row.path == root_ + "v1.mp3") return row;
    return MySongsRow{};
  };
  const MySongsRow first = find(gatherer::Gather(gatherer::ScanFolders(Folders(false), 0, false), 0, nullptr, {}, data_));
  EXPECT_EQ(first.title, "Caf\u00e9");
  EXPECT_EQ(first.artist, "Zo\u00eb");
  EXPECT_EQ(find(gatherer::Gather(gatherer::ScanFolders(Folders(false), 0, false), 0, nullptr, {}, data_)), first);
}

// A song-list row names its file as the file's bytes are on disk, whatever they are; a name the
// list cannot hold (a line break in it) is read from its file at every listing. What the first
// listing shows is what every later one shows.
TEST_F(GatherTest, EveryListingNamesTheFilesAsTheyAreOnDisk) {
  const std::string cafe = root_ + "caf\xE9.kma", lf = root_ + "line\nbreak.kma", cr = root_ + "car\rriage.kma";
  ASSERT_TRUE(libfixtures::MakeKma(cafe, "Caf\xE9 Artist", "Caf\xE9 Title", "01:01", 0));
  ASSERT_TRUE(libfixtures::MakeKma(lf, "LF Artist", "LF Title", "01:02", 0));
  ASSERT_TRUE(libfixtures::MakeKma(cr, "CR Artist", "CR Title", "01:03", 0));
  ASSERT_TRUE(libfixtures::MakeKma(root_ + "tab.kma", "Tab\tArtist", " Tab\tTitle\r", "01:04", 0));
  auto gather = [&] { return gatherer::Gather(gatherer::ScanFolders(Folders(false), 0, false), 0, nullptr, {}, data_); };
  const gatherer::Result first = gather();
  ASSERT_EQ(first.rows.size(), 6u);
  EXPECT_TRUE(first.failed.empty());
  for (int listing = 2; listing <= 3; ++listing) {
    SCOPED_TRACE(listing);
    const gatherer::Result again = gather();
    EXPECT_EQ(again.rows, first.rows);
  }
  for (const MySongsRow& row : first.rows) EXPECT_TRUE(platform::fs::FileExists(row.path)) << row.path;
  auto titled = [&](const std::string& path) {
    for (const MySongsRow& row : first.rows)
      if (row.path == path) return row.title + "|" + row.artist;
    return std::string("not listed");
  };
  // Names are shown as the list gives them back: UTF-8, a blank for a tab or line end.
  EXPECT_EQ(titled(cafe), "Caf\u00e9 Title|Caf\u00e9 Artist");
  EXPECT_EQ(titled(root_ + "tab.kma"), "Tab Title|Tab Artist");
  EXPECT_EQ(titled(lf), "LF Title|LF Artist");
  EXPECT_EQ(titled(cr), "CR Title|CR Artist");
  const std::string list = *platform::fs::ReadWholeFile(songlist::FileName(root_, 0));
  EXPECT_NE(list.find("\t" + cafe + "\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("break"), std::string::npos) << list;
  EXPECT_EQ(list.find("riage"), std::string::npos) << list;
}

// A song-list file that is a pipe or a device is no song list: it is neither waited on nor read
// without end, and the folder's songs are read from their files.
TEST_F(GatherTest, ASongListThatIsNoRegularFileIsNotRead) {
  const std::string list = songlist::FileName(root_, 0);
  ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
  gatherer::Result r;
  auto gather = [&] { r = gatherer::Gather(gatherer::ScanFolders(Folders(false), 0, false), 0, nullptr, {}, data_); };
  ASSERT_TRUE(testenv::EndsWithoutAWriter(list, gather)) << "the listing waited for a writer of its song list";
  EXPECT_EQ(r.rows.size(), 2u);
  std::remove(list.c_str());
  std::filesystem::create_symlink("/dev/zero", list);
  gather();
  EXPECT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(std::filesystem::read_symlink(list), "/dev/zero") << "the device is left as it is";
}

// Songs are read side by side; what comes back keeps the scan's order: the failures in the order
// found, and each folder's error list and song-list file in the order of its songs.
TEST_F(GatherTest, SongsReadSideBySideKeepTheScansOrder) {
  const std::string many = testenv::CaseDir() + "Many/";
  ASSERT_TRUE(platform::fs::CreateFolders(many));
  for (int i = 0; i < 60; ++i) {
    const std::string name = many + "song" + std::to_string(i) + ".kma";
    ASSERT_TRUE(libfixtures::MakeKma(name, "Artist", "Title " + std::to_string(i), "01:00", i % 3 == 0 ? 9 : 1));
  }
  const std::vector<std::string> paths = gatherer::ScanFolders({{many, "Karaoke", false}}, 0, false);
  ASSERT_EQ(paths.size(), 60u);
  std::vector<std::string> broken, listed;
  std::string errorList;
  for (const std::string& p : paths) {
    const bool bad = (std::stoi(p.substr(many.size() + 4)) % 3) == 0;
    (bad ? broken : listed).push_back(p);
    if (bad) errorList += p.substr(many.size()) + "\n";
  }
  gatherer::Result r = gatherer::Gather(paths, 0, nullptr, {}, data_);
  EXPECT_EQ(r.failed, broken);
  EXPECT_EQ(*platform::fs::ReadWholeFile(songlist::ErrorListName(many, 0)), errorList);
  std::vector<MySongsRow> rows;
  ASSERT_TRUE(songlist::Read(songlist::FileName(many, 0), rows));
  std::vector<std::string> written;
  for (const MySongsRow& row : rows) written.push_back(row.path);
  EXPECT_EQ(written, listed);
}

// A listing killed while it wrote its song-list files leaves their temporary files; the next
// listing of the folder removes them, and only them.
TEST_F(GatherTest, WhatAKilledListingLeftIsRemovedByTheNextListing) {
  // A process that has ended, and one that still runs.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string gone = std::to_string(dead), alive = std::to_string(getppid()), self = std::to_string(getpid());
  struct Case {
    std::string name;
    bool old;  // not written for two hours
    bool removed;
  };
  const Case cases[] = {
      {"Melodane-Karaoke-List.txt.tmp-" + gone + "-0", false, true},
      {"Melodane-Audio-List.txt.tmp-" + gone + "-17", false, true},
      {"FileErrors-Karaoke-List.txt.tmp-" + gone + "-2", false, true},
      {"Melodane-Karaoke-List.txt.tmp-" + alive + "-1", true, true},
      // Writes that may be under way.
      {"Melodane-Karaoke-List.txt.tmp-" + alive + "-3", false, false},
      {"Melodane-Karaoke-List.txt.tmp-" + self + "-4", true, false},
      // Not of a song-list write.
      {"Melodane-Karaoke-List.txt.tmp-" + gone, false, false},
      {"Melodane-Karaoke-List.txt.tmp-x" + gone + "-1", false, false},
      {"Other.txt.tmp-" + gone + "-1", false, false},
      {"Song.kma.tmp-" + gone + "-1", false, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(libfixtures::MakeFile(sub_ + c.name, 10));
    if (c.old) {
      const auto twoHoursAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
      std::filesystem::last_write_time(sub_ + c.name, twoHoursAgo);
    }
  }
  // A folder of that name is no left-over file either.
  ASSERT_TRUE(platform::fs::CreateFolders(sub_ + "Melodane-Audio-List.txt.tmp-" + gone + "-5"));
  gatherer::Result r = gatherer::Gather(gatherer::ScanFolders(Folders(true), 0, false), 0, nullptr, {}, data_);
  EXPECT_EQ(r.rows.size(), 3u);
  for (const Case& c : cases) EXPECT_EQ(platform::fs::FileExists(sub_ + c.name), !c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::is_directory(sub_ + "Melodane-Audio-List.txt.tmp-" + gone + "-5"));
  // The listing's own writes left nothing beside their files.
  for (const std::string& name : platform::fs::ListFolder(root_)) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

// An MP3+G archive named `name` in `folder` whose audio is an MP3 of `seconds` of a tone.
void MakeMp3Zip(const std::string& folder, const std::string& name, int seconds) {
  ASSERT_TRUE(platform::fs::CreateFolders(folder));
  const std::string mp3 = folder + "member.mp3";
  ASSERT_FALSE(libfixtures::MakeMp3(mp3, seconds, "", "").empty());
  ASSERT_TRUE(songfix::WriteZip(folder + name, {{"Song.mp3", fixtures::ReadFile(mp3)}, {"Song.cdg", {1, 2, 3}}}));
  std::remove(mp3.c_str());
}

// Unpacks as the program does, but every unpacking waits until a second one has been made, so
// two folders read side by side have both unpacked their song before either is measured.
class MeetingReader : public CAudioSongReader {
 public:
  bool OpenMp3gZip(const std::string& zip, const std::string& audio, std::string& extracted) override {
    {
      std::lock_guard<std::mutex> g(lock);
      requested.push_back(audio);
    }
    const bool ok = CAudioSongReader::OpenMp3gZip(zip, audio, extracted);
    ++made;
    testenv::WaitUntil([&] { return made >= 2; }, 5000);
    return ok;
  }
  std::mutex lock;
  std::vector<std::string> requested;
  std::atomic<int> made{0};
};

TEST_F(GatherTest, SameNamedZipSongsInDifferentFoldersKeepTheirOwnTimes) {
  const std::string temp = testenv::CaseDir() + "cache/temp/";
  ASSERT_TRUE(platform::fs::CreateFolders(temp));
  GetSettings()->SetTempFolder(temp);
  const std::string a = testenv::CaseDir() + "A/", b = testenv::CaseDir() + "B/";
  MakeMp3Zip(a, "Song.zip", 1);
  MakeMp3Zip(b, "Song.zip", 2);
  MeetingReader reader;
  CreateUtil({&reader, {}});
  const std::vector<SongFoldersStruct> folders = {{a, "Karaoke", false}, {b, "Karaoke", false}};
  gatherer::Result r = gatherer::Gather(gatherer::ScanFolders(folders, 0, false), 0, nullptr, {}, data_);
  testparts::UtilWithSongReader();
  EXPECT_TRUE(r.failed.empty());
  ASSERT_EQ(r.rows.size(), 2u);
  for (const MySongsRow& row : r.rows) {
    EXPECT_EQ(row.time, row.path == a + "Song.zip" ? "00:01" : "00:02") << row.path;
    EXPECT_EQ(row.title, "Song");
  }
  ASSERT_EQ(reader.requested.size(), 2u);
  EXPECT_NE(reader.requested[0], reader.requested[1]);
  for (const std::string& p : reader.requested) EXPECT_EQ(songfiles::FolderOf(p), temp);
  // Nothing unpacked stays behind.
  EXPECT_TRUE(platform::fs::ListFolder(temp).empty());
}

// A WAV song in an archive is measured by its own header, read from the start of the member: a
// 1 GB song packed into a megabyte is listed without being unpacked (the temp folder here holds
// 8 MB), with the length FFmpeg gives the WAV itself.
TEST_F(GatherTest, AZippedWavIsMeasuredWithoutBeingUnpacked) {
  testenv::SmallDisk temp(testenv::CaseDir() + "small/", 8 << 20);
  if (!temp.Mounted()) GTEST_SKIP() << temp.Why();
  GetSettings()->SetTempFolder(temp.Folder());
  const uint32_t dataBytes = 1000000000u - pcm::kWavHeaderBytes;
  const auto header = pcm::CdWavHeader(dataBytes);
  const std::string zip = root_ + "Big Artist - Big Song.zip";
  ASSERT_TRUE(songfix::WriteZipOfSilence(zip, "Big.wav", {header.begin(), header.end()}, 1000000000u,
                                         {{"Big.cdg", std::vector<uint8_t>(96, 0)}}));
  EXPECT_LT(platform::fs::FileSize(zip).value_or(0), 8u << 20);
  // The same WAV beside it for FFmpeg, sparse: its silence takes no room.
  const std::string wav = testenv::CaseDir() + "huge.wav";
  ASSERT_TRUE(platform::fs::WriteFileAtomically(wav, std::string(header.begin(), header.end()), 0644));
  ASSERT_EQ(::truncate(wav.c_str(), 1000000000), 0);
  std::string probed;
  ASSERT_EQ(testenv::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", wav}, &probed), 0);
  const int seconds = static_cast<int>(std::atof(probed.c_str()));
  EXPECT_EQ(seconds, 5668);

  const gatherer::Result r =
      gatherer::Gather(gatherer::ScanFolders(Folders(false), 0, false), 0, nullptr, {}, data_);
  EXPECT_TRUE(r.failed.empty());
  const auto row = std::find_if(r.rows.begin(), r.rows.end(), [&](const MySongsRow& x) { return x.path == zip; });
  ASSERT_NE(row, r.rows.end());
  EXPECT_EQ(*row, (MySongsRow{songfiles::FormatMinSec(seconds), "Big Song", "Big Artist", zip}));
  // The write list and the Play List measure it the same way, and name it by its file.
  EXPECT_EQ(GetUtil()->GetSongDuration(zip), seconds);
  std::string artist, title, discId, track;
  GetUtil()->GetSongInfo(zip, artist, title, discId, track);
  EXPECT_EQ(title + "|" + artist, "Big Song|Big Artist");
  EXPECT_TRUE(platform::fs::ListFolder(temp.Folder()).empty());
}

}  // namespace
