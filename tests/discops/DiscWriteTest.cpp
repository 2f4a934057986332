// Whole disc writes and copies on emulated drives: the write list burnt through the library and
// read back through the drive layer, and duplication with two drives and with one.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "discops/DiscDuplicate.h"
#include "discops/DiscWrite.h"
#include "discops/WriteList.h"
#include "drives/DeviceManager.h"
#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "shell/SettingsStore.h"
#include "shell/ZavPrompts.h"
#include "tests/discops/DiscopsTestSupport.h"
#include "tests/discops/ProbeRunners.h"
#include "tests/drives/DriveTestSupport.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/SongFixtures.h"
#include "zav.h"

using namespace discopstest;
namespace fs = std::filesystem;

namespace {

constexpr size_t kSector = discfix::kSector, kAudio = discfix::kAudio;

std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b(samples.size() * 2);
  std::memcpy(b.data(), samples.data(), b.size());
  return b;
}

// A track as the disc should hold it: its PCM and the .cdg packs that go with it.
struct Expected {
  std::string name;
  std::vector<uint8_t> pcm;
  std::vector<uint8_t> cdg;
};

class DiscWriteOnDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    drives_ = UseTwoBlankDrives();
    ::setenv("MELODANE_EMULATED_READY_MS", "300", 1);
    ZavSetPromptHandler(&ZavPromptThroughUi);
    CDeviceManager* m = GetDeviceManager(nullptr);
    ASSERT_EQ(m->GetDriveCount(), 2);
    ASSERT_EQ(ZavGetDeviceCount(), 3);
    DriveRecord r;
    for (int i = 0; i < 2; ++i) {
      ASSERT_GE(m->GetDrive(i, &r), 0);
      names_.push_back(r.displayName);
    }
    GetSettings()->SetWriteDriveName(names_[0]);
    GetSettings()->SetReadDriveName(names_[0]);
    GetSettings()->SetDupeDiscFolder(Case("work/"));
  }
  void TearDown() override {
    DeleteDeviceManager();
    ZavDeInit();
    ZavSetPromptHandler(nullptr);
    ::unsetenv("MELODANE_IMAGE_PATH");
    ::unsetenv("MELODANE_EMULATED_READY_MS");
  }

  std::string Wav(const std::string& name, double seconds, double hz) {
    const std::string path = Case("songs/" + name);
    EXPECT_TRUE(fixtures::WriteWav(path, fixtures::Tone(seconds, 44100, 2, {hz, hz * 1.5}), 44100, 2));
    return path;
  }
  std::vector<uint8_t> Cdg(size_t pcmBytes, uint32_t seed) {
    return drivetest::RandomCdg(static_cast<uint32_t>((pcmBytes + kAudio - 1) / kAudio), seed);
  }

  // The four kinds of karaoke song: an MP3+G pair, a ZIP, a KMA chunk container and raw sectors.
  std::vector<Expected> MakeSongs(CWriteList& list) {
    std::vector<Expected> e;
    const std::string pairMp3 = Case("songs/pair.mp3");
    EXPECT_TRUE(fixtures::MakeMp3(Wav("pair.wav", 4.5, 440), pairMp3));
    e.push_back({pairMp3, Bytes(fixtures::FfmpegDecode(pairMp3)), {}});
    e.back().cdg = Cdg(e.back().pcm.size(), 11);
    songfix::WriteBytes(Case("songs/pair.cdg"), e.back().cdg);

    const std::string zipMp3 = Case("songs/zipped.mp3");
    EXPECT_TRUE(fixtures::MakeMp3(Wav("zipped.wav", 4.4, 523), zipMp3));
    Expected z{Case("songs/zipped.zip"), Bytes(fixtures::FfmpegDecode(zipMp3)), {}};
    z.cdg = Cdg(z.pcm.size(), 12);
    EXPECT_TRUE(songfix::WriteZip(z.name, {{"zipped.mp3", Slurp(zipMp3)}, {"zipped.cdg", z.cdg}}));
    e.push_back(z);

    const std::string wma = Case("songs/chunks.wma");
    EXPECT_TRUE(fixtures::MakeWma(Wav("chunks.wav", 4.6, 349), wma, "wmav2"));
    Expected k{Case("songs/chunks.kma"), Bytes(fixtures::FfmpegDecode(wma)), {}};
    k.cdg = Cdg(k.pcm.size(), 13);
    songfix::WriteBytes(k.name, songfix::ChunkContainer(Slurp(wma), k.cdg));
    e.push_back(k);

    const auto pcm = drivetest::RandomAudio(340, 14);
    Expected b{Case("songs/Track01.bin"), pcm, drivetest::RandomCdg(340, 15)};
    songfix::WriteBytes(b.name, songfix::RawSectors(b.pcm, b.cdg));
    e.push_back(b);

    // Each is shorter than 20 seconds: added after Yes.
    EXPECT_TRUE(list.SetMedia(0));
    for (const Expected& x : e) {
      TheUi().QueueMessageBoxAnswer(IDYES);
      EXPECT_GE(list.AddSong(x.name, true), 0) << x.name;
    }
    TheUi().Clear();
    return e;
  }

  // Rips every track through the drive layer and compares audio and corrected packs.
  void ExpectDiscHolds(const std::vector<Expected>& songs) {
    CDeviceManager* m = GetDeviceManager();
    ASSERT_EQ(m->LoadToc(0, false, false), static_cast<int>(songs.size()));
    for (size_t t = 0; t < songs.size(); ++t) {
      const std::string out = Case("rip" + std::to_string(t) + ".bin");
      RawReadReport report;
      ASSERT_TRUE(m->RipTrack(out.c_str(), static_cast<int>(t), true, &report)) << songs[t].name;
      const auto bin = Slurp(out);
      ASSERT_EQ(bin.size() % kSector, 0u);
      ASSERT_GE(bin.size() / kSector * kAudio, songs[t].pcm.size()) << songs[t].name;
      for (size_t at = 0; at < songs[t].pcm.size(); at += kAudio) {
        const size_t n = std::min(kAudio, songs[t].pcm.size() - at);
        ASSERT_EQ(std::memcmp(bin.data() + at / kAudio * kSector, songs[t].pcm.data() + at, n), 0)
            << songs[t].name << " sector " << at / kAudio;
      }
      // The packs come back corrected, each in its own place in the .cdg; the disc does not hold
      // the symbols that the last 7 packs of its last track spread past its end.
      const auto want = discfix::PacksOf(songs[t].cdg);
      const size_t packs = bin.size() / kSector * 4;
      ASSERT_GE(packs, want.size());
      const size_t whole = t + 1 < songs.size() ? packs : packs - 7;
      for (size_t q = 0; q < std::min(want.size(), whole); ++q) {
        discfix::Pack got;
        for (int i = 0; i < 24; ++i) got[i] = bin[q / 4 * kSector + kAudio + q % 4 * 24 + i] & 0x3F;
        ASSERT_TRUE(discfix::SameData(got, want[q])) << songs[t].name << " pack " << q;
      }
    }
  }

  // Imports every track of the disc in drive 0 as raw sectors, as a user would, and plays each
  // song: the import gives songs that play.
  void ExpectImportedSongsPlay(const std::vector<Expected>& songs) {
    DeleteDeviceManager();  // the import runs in its own process, as it does for the user
    ASSERT_TRUE(platform::reg::WriteProfileInt("Default", "EnableFreeDB", 0));
    const std::string device = fixtures::UseSdlDiskDevice();
    const std::string folder = Case("imported/");
    EXPECT_TRUE(platform::fs::CreateFolders(folder));
    std::string tracks;
    for (size_t t = 1; t <= songs.size(); ++t) tracks += (t > 1 ? "," : "") + std::to_string(t);
    std::vector<std::string> lines;
    std::string err;
    ASSERT_EQ(probetest::RunImportProbe(0, folder, {"--tracks", tracks, "--format", "bin"}, &lines, &err), 0)
        << err;
    ASSERT_EQ(lines.size(), songs.size()) << err;
    for (size_t t = 0; t < songs.size(); ++t) {
      SCOPED_TRACE(songs[t].name);
      const std::string bin = probetest::ImportedPath(lines[t], static_cast<int>(t + 1));
      // The imported file holds the song's sound, sector by sector.
      const auto raw = Slurp(bin);
      ASSERT_GE(raw.size() / kSector * kAudio, songs[t].pcm.size());
      for (size_t at = 0; at < songs[t].pcm.size(); at += kAudio) {
        const size_t n = std::min(kAudio, songs[t].pcm.size() - at);
        ASSERT_EQ(std::memcmp(raw.data() + at / kAudio * kSector, songs[t].pcm.data() + at, n), 0)
            << "sector " << at / kAudio;
      }
      std::remove(device.c_str());
      std::string out;
      EXPECT_EQ(probetest::RunPlayProbe("BIN:" + bin, "", &out), 0) << out;
      // Sound reached the device.
      const auto heard = fixtures::ToSamples(fixtures::ReadFile(device));
      EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](int16_t v) { return v != 0; }));
      // The song played: still READY, or taken off the list after its play.
      const auto played = probetest::Lines(out);
      EXPECT_TRUE(std::find(played.begin(), played.end(), "0 BIN READY") != played.end() ||
                  std::find(played.begin(), played.end(), "0 BIN REMOVED") != played.end())
          << out;
    }
  }

  std::string State(int drive) {
    auto d = discfix::DecodeDisc(drives_[static_cast<size_t>(drive)]);
    return d ? d->state : "unreadable";
  }

  std::vector<std::string> drives_, names_;
  RecordingProgress progress_;
  std::vector<int> sounds_;
};

TEST_F(DiscWriteOnDrives, TestBurnLeavesTheDiscBlankThenEveryKindOfSongIsBurnt) {
  CWriteList list;
  std::vector<Expected> songs = MakeSongs(list);
  CDiscWrite w(list, progress_, [&](int k) { sounds_.push_back(k); });

  TheUi().QueueMessageBoxAnswer(IDNO);  // no burn after the test
  w.WriteDisc(true, 0);
  EXPECT_EQ(w.ResultText(), "OK");
  EXPECT_EQ(w.WriteCalls(), 1);
  EXPECT_EQ(State(0), "blank");
  EXPECT_EQ(TheUi().BoxTexts(),
            std::vector<std::string>{"The test write is complete.  Would you like\nto burn a copy of this disc now?"});
  EXPECT_FALSE(list.Written());

  // Test, then Yes: the same files are burnt without being made again.
  TheUi().Clear();
  progress_.texts.clear();
  TheUi().QueueMessageBoxAnswer(IDYES);
  w.WriteDisc(true, 0);
  EXPECT_EQ(w.ResultText(), "OK");
  EXPECT_EQ(w.WriteCalls(), 3);
  EXPECT_EQ(std::count(progress_.texts.begin(), progress_.texts.end(), "Preparing files..."), 1);
  EXPECT_EQ(std::count(progress_.texts.begin(), progress_.texts.end(), "Preparing disc..."), 2);
  EXPECT_EQ(TheUi().BalloonTitles(), std::vector<std::string>{"Write Disc Complete"});
  EXPECT_EQ(sounds_, std::vector<int>{2});
  EXPECT_TRUE(list.Written());
  EXPECT_EQ(State(0), "complete");
  ExpectDiscHolds(songs);
  ExpectImportedSongsPlay(songs);
}

TEST_F(DiscWriteOnDrives, ASongThatCannotBeConvertedStopsTheWriteBeforeBurning) {
  CWriteList list;
  ASSERT_TRUE(list.SetMedia(0));
  const std::string good = Wav("good.wav", 25, 440), bad = Case("songs/broken.zip");
  ASSERT_GE(list.AddSong(good, true), 0);
  // The archive goes bad after it was listed.
  ASSERT_TRUE(songfix::WriteZip(bad, {{"broken.wav", Slurp(good)}, {"broken.cdg", Cdg(4000, 1)}}));
  TheUi().QueueMessageBoxAnswer(IDYES);
  ASSERT_GE(list.AddSong(bad, true), 0);
  ASSERT_TRUE(songfix::WriteBytes(bad, std::vector<uint8_t>(500, 7)));
  TheUi().Clear();
  CDiscWrite w(list, progress_, [&](int k) { sounds_.push_back(k); });
  w.WriteDisc(false, 0);
  EXPECT_EQ(w.WriteCalls(), 0);
  ASSERT_EQ(TheUi().Boxes().size(), 1u);
  EXPECT_NE(TheUi().Boxes()[0].text.find(bad), std::string::npos) << TheUi().Boxes()[0].text;
  EXPECT_TRUE(TheUi().Balloons().empty());
  EXPECT_FALSE(list.Written());
  EXPECT_EQ(State(0), "blank");
}

// A karaoke song whose graphics cannot be read when the disc is written (here a pipe took the
// place of its .cdg) stops the write before anything is burnt, naming the file.
TEST_F(DiscWriteOnDrives, GraphicsThatCannotBeReadStopTheWriteBeforeBurning) {
  CWriteList list;
  ASSERT_TRUE(list.SetMedia(0));
  const std::string song = Wav("pair.wav", 25, 440), cdg = Case("songs/pair.cdg");
  ASSERT_TRUE(songfix::WriteBytes(cdg, Cdg(25 * 176400, 3)));
  ASSERT_GE(list.AddSong(song, true), 0);
  ASSERT_EQ(std::remove(cdg.c_str()), 0);
  ASSERT_EQ(::mkfifo(cdg.c_str(), 0600), 0);
  CDiscWrite w(list, progress_, [&](int k) { sounds_.push_back(k); });
  w.WriteDisc(false, 0);
  EXPECT_EQ(w.WriteCalls(), 0);
  ASSERT_EQ(TheUi().Boxes().size(), 1u);
  EXPECT_EQ(TheUi().Boxes()[0].text.rfind("The CD+G graphics of a song cannot be read (it is not a file):\n\n" + cdg, 0),
            0u)
      << TheUi().Boxes()[0].text;
  EXPECT_FALSE(list.Written());
  EXPECT_EQ(State(0), "blank");
}

TEST_F(DiscWriteOnDrives, CancelDuringPreparationStopsBeforeAnythingIsWritten) {
  CWriteList list;
  ASSERT_TRUE(list.SetMedia(0));
  for (int i = 0; i < 8; ++i) {
    const std::string song = Case("songs/big" + std::to_string(i) + ".bin");
    songfix::WriteBytes(song, std::vector<uint8_t>(2200 * kSector, static_cast<uint8_t>(i)));
    ASSERT_GE(list.AddSong(song, true), 0);
  }
  CDiscWrite w(list, progress_, nullptr);
  // The user presses Cancel while the window is being kept alive: the work is on a worker.
  TheUi().onPump = [] { GetDeviceManager()->GetAbortEvent()->Set(); };
  w.WriteDisc(false, 0);
  EXPECT_GT(TheUi().PumpCount(), 0);
  EXPECT_TRUE(w.Prepared().cancelled);
  EXPECT_EQ(w.WriteCalls(), 0);
  EXPECT_TRUE(TheUi().Boxes().empty());
  EXPECT_FALSE(platform::fs::FileExists(GetSettings()->GetTempFolder() + "cuesheet.inf"));
  EXPECT_EQ(State(0), "blank");
}

TEST_F(DiscWriteOnDrives, MissingDrivesAndNoDiscTypeAreRefusedWithAMessage) {
  CWriteList list;
  ASSERT_TRUE(list.SetMedia(0));
  ASSERT_GE(list.AddSong(Wav("a.wav", 25, 440), true), 0);
  CDiscWrite w(list, progress_, nullptr);
  w.WriteDisc(false, -1);
  EXPECT_EQ(TheUi().BalloonTitles(), std::vector<std::string>{"Select Disc Type"});
  GetSettings()->SetWriteDriveName("No Such Drive");
  w.WriteDisc(false, 2);
  EXPECT_EQ(w.WriteCalls(), 0);
  ASSERT_EQ(TheUi().Boxes().size(), 1u);
  EXPECT_NE(TheUi().Boxes()[0].text.find("\"No Such Drive\" cannot be found"), std::string::npos);
  EXPECT_EQ(progress_.created, 0);

  CDiscDuplicate d(progress_, nullptr);
  TheUi().Clear();
  EXPECT_FALSE(d.Duplicate(false));
  EXPECT_EQ(d.Copies(), 0);
  ASSERT_EQ(TheUi().Boxes().size(), 1u);
  EXPECT_NE(TheUi().Boxes()[0].text.find("cannot be found"), std::string::npos);
  GetSettings()->SetWriteDriveName(names_[1]);
  GetSettings()->SetReadDriveName("Gone");
  TheUi().Clear();
  EXPECT_FALSE(d.Duplicate(false));
  EXPECT_NE(TheUi().Boxes()[0].text.find("\"Gone\" cannot be found"), std::string::npos);
  EXPECT_EQ(State(1), "blank");
}

class DuplicateOnDrives : public DiscWriteOnDrives {
 protected:
  // A finished disc in drive 1 and a copy of its folder.
  void BurnSource() {
    const std::string cue = Case("source.inf");
    ASSERT_TRUE(discfix::WriteCueSheet(cue, {{Wav("src.wav", 5.0, 440), 0}, {Wav("src2.wav", 4.2, 330)}}, false));
    ASSERT_STREQ(ZavWriteDisc(1, 0, nullptr, cue.c_str(), 0, nullptr), "OK");
    sectors_ = Slurp(drives_[0] + "/sectors.bin");
    toc_ = Slurp(drives_[0] + "/disc.txt");
  }
  void ExpectCopyIn(int drive) {
    EXPECT_TRUE(Slurp(drives_[static_cast<size_t>(drive)] + "/disc.txt") == toc_);
    EXPECT_TRUE(Slurp(drives_[static_cast<size_t>(drive)] + "/sectors.bin") == sectors_);
  }
  std::vector<uint8_t> sectors_, toc_;
};

TEST_F(DuplicateOnDrives, TwoDrivesCopyInOnePassAndAnEarlyCancelIsKept) {
  BurnSource();
  GetSettings()->SetWriteDriveName(names_[1]);
  CDiscDuplicate d(progress_, [&](int k) { sounds_.push_back(k); });
  // Cancel as soon as the progress window is there: the copy must not start.
  progress_.pressCancelAtOnce = true;
  TheUi().QueueMessageBoxAnswer(IDNO);  // were the Cancel lost, the copy would end at this question
  EXPECT_TRUE(d.Duplicate(false));
  EXPECT_EQ(d.ResultText(), "user abort");
  EXPECT_EQ(State(1), "blank");
  EXPECT_EQ(TheUi().BalloonTitles(), std::vector<std::string>{"Disc Duplication Incomplete"});
  EXPECT_EQ(sounds_, std::vector<int>{0});

  progress_.pressCancelAtOnce = false;
  TheUi().Clear();
  TheUi().QueueMessageBoxAnswer(IDNO);
  EXPECT_TRUE(d.Duplicate(false));
  EXPECT_EQ(d.ResultText(), "OK");
  EXPECT_EQ(TheUi().BoxTexts(),
            std::vector<std::string>{"Duplication complete. Would you like to make\nanother copy of this same disc?"});
  ExpectCopyIn(1);
  EXPECT_FALSE(platform::fs::FileExists(d.ImagePath()));
}

TEST_F(DuplicateOnDrives, OneDriveCopiesThroughTheImageAndAKeptImageIsBurntAgain) {
  BurnSource();
  CDiscDuplicate d(progress_, nullptr);
  auto blankDrive = [&] {
    fs::remove_all(drives_[0]);
    discfix::WriteBlankDisc(drives_[0]);
  };
  std::vector<std::string> captions;
  TheUi().onBox = [&](const std::string& text, const std::string& caption) {
    captions.push_back(caption);
    // The user swaps in a blank disc when asked, and before the next copy.
    if (caption == "Source Copy Complete" || text.find("an actual copy") != std::string::npos) blankDrive();
  };
  // The test copy, then a real one from the image, then no more.
  TheUi().QueueMessageBoxAnswer(IDOK);
  TheUi().QueueMessageBoxAnswer(IDYES);
  TheUi().QueueMessageBoxAnswer(IDNO);
  EXPECT_TRUE(d.Duplicate(true));
  EXPECT_EQ(d.ResultText(), "OK");
  EXPECT_EQ(d.Copies(), 2);
  auto texts = TheUi().BoxTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(captions[0], "Source Copy Complete");
  EXPECT_EQ(texts[1], "Test Duplication complete. Would you like to make\nan actual copy of this same disc?");
  EXPECT_EQ(texts[2], "Duplication complete. Would you like to make\nanother copy of this same disc?");
  ExpectCopyIn(0);
  ASSERT_TRUE(platform::fs::FileExists(d.ImagePath()));

  // The kept image: Yes burns it without reading a disc.
  blankDrive();
  TheUi().Clear();
  captions.clear();
  TheUi().onBox = [&](const std::string&, const std::string& caption) { captions.push_back(caption); };
  TheUi().QueueMessageBoxAnswer(IDYES);
  TheUi().QueueMessageBoxAnswer(IDNO);
  EXPECT_TRUE(d.Duplicate(false));
  EXPECT_EQ(d.ResultText(), "OK");
  texts = TheUi().BoxTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].rfind("There is an existing disc image file in the temp folder.", 0), 0u);
  ExpectCopyIn(0);
  // Cancel at the image question stops before anything runs; No deletes the image.
  TheUi().QueueMessageBoxAnswer(IDCANCEL);
  EXPECT_FALSE(d.Duplicate(false));
  EXPECT_TRUE(platform::fs::FileExists(d.ImagePath()));
}

}  // namespace
