// Whole imports from emulated drives: import-probe writes every format into the song folder, the
// songs then play through play-probe; the importer's fault paths run in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "discops/import/ImportLeftovers.h"
#include "discops/import/Importer.h"
#include "discops/import/LameEncoder.h"
#include "drives/DeviceManager.h"
#include "library/SongListFile.h"
#include "platform/dll/Dll.h"
#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "playback/songs/Mp3gZip.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "app/Startup.h"
#include "tests/discops/ProbeRunners.h"
#include "tests/drives/CddbTestServer.h"
#include "tests/drives/DriveTestSupport.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestEnv.h"

using namespace drivetest;
using namespace importflags;

namespace {

constexpr size_t kSector = discfix::kSector, kAudio = discfix::kAudio;
constexpr double kTrackSeconds = 2.0;

std::vector<uint8_t> ToneBytes(double seconds, double hz) {
  return fixtures::ToBytes(fixtures::Tone(seconds, 44100, 2, {hz, hz * 1.5}));
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& b) { return fixtures::ToSamples(b); }

// The best normalised correlation of decoded with source over lags up to 4000 frames.
double Correlation(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded) {
  double best = 0;
  for (size_t lag = 0; lag <= 4000 * 2; lag += 2) {
    double sxy = 0, sxx = 0, syy = 0;
    const size_t n = std::min(source.size(), decoded.size() > lag ? decoded.size() - lag : 0);
    for (size_t i = 0; i < n; ++i) {
      const double x = source[i], y = decoded[i + lag];
      sxy += x * y;
      sxx += x * x;
      syy += y * y;
    }
    if (sxx > 0 && syy > 0) best = std::max(best, sxy / std::sqrt(sxx * syy));
  }
  return best;
}

struct Disc {
  std::vector<std::vector<uint8_t>> audio;  // PCM of each track, whole sectors
  std::vector<std::vector<uint8_t>> cdg;    // its .cdg bytes
};

// A CD+G disc of tracks of these lengths, with correctable faults in the packs of each, in
// emulated drive 0; audio-only when cdg is off.
Disc MakeDisc(const std::vector<double>& seconds, bool cdg) {
  discfix::FixtureDisc d;
  Disc out;
  size_t firstPack = 0;
  for (size_t i = 0; i < seconds.size(); ++i) {
    discfix::FixtureTrack t;
    t.audio = ToneBytes(seconds[i], 330.0 + 110.0 * static_cast<double>(i));
    t.audio.resize((t.audio.size() + kAudio - 1) / kAudio * kAudio, 0);
    const size_t sectors = t.audio.size() / kAudio;
    if (cdg) {
      t.cdg = songfix::TickingCdg(seconds[i] + 0.1);
      t.cdg.resize(sectors * 96, 0);
      // One symbol wrong in some packs: the drive layer's correction puts each back.
      for (size_t p = 10; p < sectors * 4; p += 37)
        d.faults.push_back({firstPack + p, static_cast<int>(4 + p % 16), static_cast<uint8_t>(1 + p % 60)});
    }
    firstPack += sectors * 4;
    out.audio.push_back(t.audio);
    out.cdg.push_back(t.cdg);
    d.tracks.push_back(t);
  }
  const std::string folder = DiscFolder("disc");
  EXPECT_TRUE(discfix::WriteFixtureDisc(folder, d));
  UseEmulatedDrives({folder});
  return out;
}

// Every pack carries the data of the reference's pack.
bool SamePacks(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, std::string* why) {
  const auto a = discfix::PacksOf(got), b = discfix::PacksOf(want);
  if (a.size() != b.size()) {
    *why = "packs " + std::to_string(a.size()) + " != " + std::to_string(b.size());
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i)
    if (!discfix::SameData(a[i], b[i])) {
      *why = "pack " + std::to_string(i);
      return false;
    }
  return true;
}

class ImportE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    songs_ = testenv::CaseDir() + "songs/";
    std::filesystem::create_directories(songs_);
    // The settings the cases write are the program's, which import-probe reads.
    startup::UseProgramProfile();
  }
  void TearDown() override { DeleteDeviceManager(); }

  // Runs import-probe; its exit status, its lines in *lines.
  int Import(std::vector<std::string> args, std::vector<std::string>* lines, std::string* err = nullptr) {
    return probetest::RunImportProbe(0, songs_, std::move(args), lines, err);
  }
  std::string Imported(const std::string& line, int track) { return probetest::ImportedPath(line, track); }
  std::vector<std::string> Folder() {
    auto names = platform::fs::ListFolder(songs_);
    std::sort(names.begin(), names.end());
    return names;
  }
  int Play(const std::string& typeAndPath, const std::string& snap, std::string* out) {
    return probetest::RunPlayProbe(typeAndPath, snap, out);
  }
  // The snap is the picture cdg-snap makes of the stream near 1 s.
  std::string CheckSnap(const std::vector<uint8_t>& cdg, const std::string& snap) {
    const std::string ref = testenv::CaseDir() + "ref.cdg";
    songfix::WriteBytes(ref, cdg);
    const auto picture = fixtures::ReadFile(snap);
    if (picture.empty()) return "no snap";
    for (int k = 2; k >= -6; --k) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.3f", 1.0 + k * 0.025);
      const std::string png = testenv::CaseDir() + "ref.png";
      if (testenv::Run({testenv::BuiltProgram("tools/cdg-snap"), ref, seconds, png, "--shown"}) != 0)
        return "cdg-snap failed";
      if (fixtures::ReadFile(png) == picture) return {};
    }
    return "the picture is not the stream's";
  }
  // The device got the audio from its first sound on.
  std::string CheckPlayed(const std::string& device, const std::vector<int16_t>& reference, double minCorrelation) {
    auto got = fixtures::ToSamples(fixtures::ReadFile(device));
    size_t first = 0;
    while (first < got.size() && got[first] == 0) ++first;
    got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(first / 2 * 2));
    auto want = reference;
    first = 0;
    while (first < want.size() && want[first] == 0) ++first;
    want.erase(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(first / 2 * 2));
    if (got.size() < want.size()) return "the end of the song is missing";
    if (minCorrelation >= 1.0) {
      got.resize(want.size());
      return fixtures::MaxDifference(got, want) == 0 ? "" : "the audio differs";
    }
    return Correlation(want, got) > minCorrelation ? "" : "the audio does not match";
  }
  void MySongsList() {
    ASSERT_TRUE(songlist::Write(songlist::FileName(songs_, 0), {{"01:00", "Old", "Song", songs_ + "old.bin"}}));
    ASSERT_TRUE(songlist::Write(songlist::FileName(songs_, 2), {{"01:00", "Old", "Song", songs_ + "old.mp3"}}));
  }

  std::string songs_;
};

TEST_F(ImportE2e, KaraokeTracksImportAsEveryFormatAndPlay) {
  ASSERT_TRUE(testenv::HaveProgram("ffmpeg"));
  const Disc disc = MakeDisc({kTrackSeconds, kTrackSeconds, kTrackSeconds}, true);
  // The lookup names the tracks.
  CddbTestServer server({{HttpReply("200 karaoke 10025603 SoundBrand / SB1234-05\r\n")}, {ReadReplyOf(XmcdRecord())}});
  ASSERT_TRUE(platform::reg::WriteProfileString("Default", "CDDBServerHost", "127.0.0.1"));
  ASSERT_TRUE(platform::reg::WriteProfileInt("Default", "CDDBServerPort", server.Port()));
  MySongsList();
  const std::string device = fixtures::UseSdlDiskDevice();

  std::vector<std::string> lines;
  std::string err;
  ASSERT_EQ(Import({"--tracks", "1", "--format", "bin"}, &lines, &err), 0) << err;
  ASSERT_EQ(lines.size(), 1u);
  const std::string bin = Imported(lines[0], 1);
  EXPECT_NE(bin.find("Singer One"), std::string::npos) << bin;
  EXPECT_NE(bin.find("First Song"), std::string::npos) << bin;
  ASSERT_EQ(Import({"--tracks", "2", "--format", "mp3g"}, &lines, &err), 0) << err;
  const std::string mp3 = Imported(lines.at(0), 2);
  ASSERT_EQ(Import({"--tracks", "3", "--format", "zip", "--bitrate", "192"}, &lines, &err), 0) << err;
  const std::string zip = Imported(lines.at(0), 3);

  // BIN: the track's audio and its corrected packs; MP3+G: the MP3 and the CDG; ZIP: the archive
  // alone. Nothing half-made is left.
  const std::string cdgOf2 = mp3.substr(0, mp3.size() - 4) + ".cdg";
  std::vector<std::string> want = {std::filesystem::path(bin).filename(), std::filesystem::path(mp3).filename(),
                                   std::filesystem::path(cdgOf2).filename(), std::filesystem::path(zip).filename(),
                                   "Melodane-Karaoke-List.txt", "Melodane-Audio-List.txt"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Folder(), want);

  const auto raw = fixtures::ReadFile(bin);
  ASSERT_EQ(raw.size(), disc.audio[0].size() / kAudio * kSector);
  std::vector<uint8_t> audio, sub;
  for (size_t at = 0; at < raw.size(); at += kSector) {
    audio.insert(audio.end(), raw.begin() + at, raw.begin() + at + kAudio);
    sub.insert(sub.end(), raw.begin() + at + kAudio, raw.begin() + at + kSector);
  }
  EXPECT_EQ(audio, disc.audio[0]);
  std::string why;
  EXPECT_TRUE(SamePacks(sub, disc.cdg[0], &why)) << why;
  EXPECT_TRUE(SamePacks(fixtures::ReadFile(cdgOf2), disc.cdg[1], &why)) << why;

  // The MP3 keeps the length at 44100 Hz and the sound, after the encoder's delay.
  const auto decoded = fixtures::FfmpegDecode(mp3);
  const auto source = Samples(disc.audio[1]);
  EXPECT_EQ(decoded.size(), source.size());
  EXPECT_GT(Correlation(source, decoded), 0.99);

  // The archive holds the MP3, which decodes to the track's length, and the packs of the disc.
  const Mp3gZipScan scan = ScanMp3gZip(zip);
  ASSERT_TRUE(scan.ok) << scan.error;
  std::string zipAudio = testenv::CaseDir() + "unzipped.mp3", zipCdg = testenv::CaseDir() + "unzipped.cdg";
  ASSERT_TRUE(OpenMp3gZip(zip, zipAudio, zipCdg, true));
  EXPECT_EQ(fixtures::FfmpegDecode(zipAudio).size(), disc.audio[2].size() / 2);
  EXPECT_TRUE(SamePacks(fixtures::ReadFile(zipCdg), disc.cdg[2], &why)) << why;
  std::remove(zipAudio.c_str());
  std::remove(zipCdg.c_str());

  // Each new song has its line in the folder's song list, behind the old one.
  std::vector<MySongsRow> rows;
  ASSERT_TRUE(songlist::Read(songlist::FileName(songs_, 0), rows));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].path, bin);
  EXPECT_EQ(rows[1].title, "First Song");
  EXPECT_EQ(rows[1].artist, "Singer One");
  EXPECT_EQ(rows[2].path, mp3);
  EXPECT_EQ(rows[3].path, zip);
  EXPECT_EQ(rows[1].time, "00:02");
  // The MP3 of the MP3+G pair is an Audio song of the folder as well.
  ASSERT_TRUE(songlist::Read(songlist::FileName(songs_, 2), rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].path, mp3);

  // The songs play with their pictures.
  struct Song {
    std::string type, path;
    const std::vector<uint8_t>* cdg;
    double correlation;
    const std::vector<uint8_t>* audio;
  } songs[] = {{"BIN", bin, &disc.cdg[0], 1.0, &disc.audio[0]},
               {"MP3G", mp3, &disc.cdg[1], 0.99, &disc.audio[1]},
               {"ZIP", zip, &disc.cdg[2], 0.99, &disc.audio[2]}};
  for (const Song& s : songs) {
    SCOPED_TRACE(s.type);
    std::string problem;
    // The disk driver plays in real time: a loaded machine gets a second play.
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::remove(device.c_str());
      const std::string snap = testenv::CaseDir() + s.type + ".png";
      std::string out;
      ASSERT_EQ(Play(s.type + ":" + s.path, snap, &out), 0) << out;
      problem = CheckPlayed(device, Samples(*s.audio), s.correlation);
      if (problem.empty()) problem = CheckSnap(*s.cdg, snap);
      if (problem.empty()) break;
    }
    EXPECT_EQ(problem, "");
  }
}

TEST_F(ImportE2e, AudioTracksImportAsWavAndMp3) {
  const Disc disc = MakeDisc({kTrackSeconds, kTrackSeconds}, false);
  std::vector<std::string> lines;
  std::string err;
  ASSERT_EQ(platform::reg::WriteProfileInt("Default", "EnableFreeDB", 0), true);
  ASSERT_EQ(Import({"--tracks", "1", "--format", "wav"}, &lines, &err), 0) << err;
  const std::string wav = Imported(lines.at(0), 1);
  EXPECT_NE(wav.find("Track-01"), std::string::npos) << wav;
  ASSERT_EQ(Import({"--tracks", "2", "--format", "mp3", "--bitrate", "32"}, &lines, &err), 0) << err;
  const std::string mp3 = Imported(lines.at(0), 2);
  EXPECT_EQ(Folder().size(), 2u);
  // No song list existed: none is started with one line.
  EXPECT_FALSE(platform::fs::FileExists(songlist::FileName(songs_, 2)));

  const auto w = fixtures::ReadFile(wav);
  ASSERT_EQ(w.size(), 44 + disc.audio[0].size());
  EXPECT_TRUE(std::equal(disc.audio[0].begin(), disc.audio[0].end(), w.begin() + 44));
  EXPECT_EQ(fixtures::FfmpegDecode(wav), Samples(disc.audio[0]));
  const auto decoded = fixtures::FfmpegDecode(mp3);
  EXPECT_GT(Correlation(Samples(disc.audio[1]), decoded), 0.99);
  EXPECT_LE(std::abs(static_cast<long>(decoded.size()) - static_cast<long>(disc.audio[1].size() / 2)), 2 * 1152 * 2);
}

// Without --folder the tool imports as the program does: into the default song folder of the
// settings, with its temporary files in the program's temporary folder, not where it was started.
TEST_F(ImportE2e, WithoutAFolderTracksGoIntoTheSongFolderOfTheSettings) {
  MakeDisc({kTrackSeconds}, true);
  ASSERT_TRUE(platform::reg::WriteProfileString("Default", "SaveToFolder", songs_ + "|Karaoke/Audio|No\n0\n"));
  ASSERT_TRUE(platform::reg::WriteProfileInt("Default", "EnableFreeDB", 0));
  const std::string started = testenv::CaseDir() + "started here/";
  std::filesystem::create_directories(started);
  const std::string before = std::filesystem::current_path().string();
  std::filesystem::current_path(started);
  std::string out, err;
  const int status = testenv::Run(
      {testenv::BuiltProgram("tools/import-probe"), "--drive", "0", "--tracks", "1", "--format", "zip"}, &out, 120000, &err);
  std::filesystem::current_path(before);
  ASSERT_EQ(status, 0) << err;
  const std::vector<std::string> lines = probetest::Lines(out);
  ASSERT_EQ(lines.size(), 1u) << out;
  const std::string zip = Imported(lines[0], 1);
  EXPECT_EQ(zip.rfind(songs_, 0), 0u) << zip;
  EXPECT_EQ(Folder().size(), 1u);
  EXPECT_TRUE(platform::fs::ListFolder(started).empty()) << "files were left where the tool was started";
}

TEST_F(ImportE2e, CancelOnTheSecondOfThreeTracks) {
  // The second track is long enough for Cancel to come while it is read (and encoded).
  MakeDisc({kTrackSeconds, 60.0, kTrackSeconds}, true);
  ASSERT_TRUE(platform::reg::WriteProfileInt("Default", "EnableFreeDB", 0));
  for (const char* format : {"bin", "mp3g", "zip"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> lines;
    std::string err;
    EXPECT_EQ(Import({"--tracks", "1,2,3", "--format", format, "--cancel-track", "2", "--cancel-percent", "5"},
                     &lines, &err),
              1)
        << err;
    ASSERT_EQ(lines.size(), 3u) << err;
    const std::string first = Imported(lines[0], 1);
    EXPECT_EQ(lines[1], "2 ABORTED ");
    EXPECT_EQ(lines[2], "3 UNTOUCHED ");
    // Only the first track's files are there: nothing of the second.
    std::vector<std::string> want{std::filesystem::path(first).filename()};
    if (std::string(format) == "mp3g") want.push_back(std::filesystem::path(first).stem().string() + ".cdg");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Folder(), want);
    for (const std::string& name : Folder()) std::filesystem::remove(songs_ + name);
  }
}

// The importer in this process, for its questions and failures.
class ImporterFaults : public ImportE2e {
 protected:
  void SetUp() override {
    ImportE2e::SetUp();
    SetUiServices(&ui_);
    GetSettings()->SetDefaultSongFolderPath(songs_, false);
    EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "EnableFreeDB", 0));
  }
  void TearDown() override {
    importer_.reset();
    UnbindLameFunctions();
    ImportE2e::TearDown();
    SetUiServices(nullptr);
  }
  // An importer with the disc's tracks named Track-NN / Unknown, these rows ticked.
  void Importer(int kind, const std::vector<int>& ticked) {
    importer_ = std::make_unique<CImporter>();
    CDeviceManager* m = GetDeviceManager(nullptr);
    DriveRecord r;
    ASSERT_GE(m->GetDrive(0, &r), 0);
    m->SelectReadDrive(r.displayName);
    const int n = m->LoadToc(r.index, false, false);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; ++i) {
      char t[16];
      std::snprintf(t, sizeof t, "%02d", i + 1);
      importer_->AddEntry(t, "00:02");
    }
    importer_->SetKind(kind);
    importer_->SetDiscId("SB123405");
    for (int row : ticked) importer_->GetImportList()->CheckRow(row);
  }
  std::string Target(int row, int format) {
    const _importdata* e = importer_->GetImportList()->Entry(row);
    return CImporter::TargetName(songs_, e->artist, e->title, "SB123405", e->track, importer_->GetKind(), format);
  }
  int Flags(int row) { return importer_->GetImportList()->GetRowFlags(row); }

  ScriptedUiServices ui_;
  std::unique_ptr<CImporter> importer_;
};

TEST_F(ImporterFaults, AFileTheImportWouldWriteIsAskedAboutFirst) {
  ASSERT_TRUE(LoadLameLibrary()) << "the system's LAME library is needed for the MP3 formats";
  MakeDisc({kTrackSeconds}, true);
  Importer(kImportKaraoke, {0});
  const std::string base = Target(0, 1).substr(0, Target(0, 1).size() - 4);
  const std::vector<uint8_t> mine{'m', 'i', 'n', 'e'};
  // MP3+G writes a .cdg beside the .mp3.
  ASSERT_TRUE(songfix::WriteBytes(base + ".cdg", mine));
  ui_.QueueMessageBoxAnswer(IDNO);
  EXPECT_EQ(importer_->ImportTracks(1), 0);
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].text, "You are attempting to overwrite an existing file.\nWould you like to continue?\n");
  EXPECT_EQ(fixtures::ReadFile(base + ".cdg"), mine);
  EXPECT_FALSE(platform::fs::FileExists(base + ".mp3"));

  // A ZIP is made straight from the disc: an MP3 and a CDG of its name are none of its business.
  ASSERT_TRUE(songfix::WriteBytes(base + ".mp3", mine));
  ui_.Clear();
  importer_->GetImportList()->CheckRow(0);
  EXPECT_EQ(importer_->ImportTracks(2), 1);
  EXPECT_TRUE(ui_.Boxes().empty());
  EXPECT_TRUE(platform::fs::FileExists(base + ".zip"));
  EXPECT_EQ(fixtures::ReadFile(base + ".cdg"), mine);
  EXPECT_EQ(fixtures::ReadFile(base + ".mp3"), mine);
}

TEST_F(ImporterFaults, OverwritingReplacesTheOldFileOnlyWhenTheNewOneIsWhole) {
  const Disc disc = MakeDisc({30.0}, true);
  Importer(kImportKaraoke, {0});
  MySongsList();
  const std::string target = Target(0, 0);
  ASSERT_TRUE(songfix::WriteBytes(target, {'o', 'l', 'd'}));
  // Yes, then Cancel while it is read: the old file is still there, and no partial one.
  struct CancellingView : ImportProgressView {
    void Open(platform::Event* c) override { cancel = c; }
    void SetTitle(const std::string&) override {}
    void SetPercent(int p) override {
      if (cancel && p >= 5) {
        GetImporter()->SetAborted();
        cancel->Set();
        cancel = nullptr;
      }
    }
    void SetBlink(bool) override {}
    void DisableCancel() override { cancel = nullptr; }
    void Close() override {}
    platform::Event* cancel = nullptr;
  };
  importer_->SetProgressViewFactory([] { return std::make_unique<CancellingView>(); });
  ui_.QueueMessageBoxAnswer(IDYES);
  EXPECT_EQ(importer_->ImportTracks(0), 0);
  EXPECT_TRUE(Flags(0) & kFailed);
  EXPECT_EQ(fixtures::ReadFile(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(Folder().size(), 3u) << "the old file and the two song lists";

  // Yes again, to the end, twice: replaced, and the song list holds it once.
  importer_->SetProgressViewFactory(nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    importer_->GetImportList()->CheckRow(0);
    ui_.QueueMessageBoxAnswer(IDYES);
    EXPECT_EQ(importer_->ImportTracks(0), 1);
    EXPECT_TRUE(Flags(0) & kImported);
  }
  EXPECT_EQ(fixtures::ReadFile(target).size(), disc.audio[0].size() / kAudio * kSector);
  std::vector<MySongsRow> rows;
  ASSERT_TRUE(songlist::Read(songlist::FileName(songs_, 0), rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].path, songs_ + "old.bin");
  EXPECT_EQ(rows[1].path, target);
}

// The MP3 formats are encoded as the disc is read: without the encoder no track is read at all.
TEST_F(ImporterFaults, WithoutTheEncoderNoTrackIsReadForTheMp3Formats) {
  MakeDisc({kTrackSeconds, kTrackSeconds}, true);
  MySongsList();
  for (int format : {1, 2}) {
    SCOPED_TRACE(format);
    Importer(kImportKaraoke, {0, 1});
    UnbindLameFunctions();
    ui_.Clear();
    EXPECT_EQ(importer_->ImportTracks(format), 0);
    EXPECT_TRUE(Flags(0) & kFailed);
    EXPECT_FALSE(Flags(0) & kImported);
    EXPECT_FALSE(Flags(1) & (kFailed | kImported)) << "the import ends at the first track";
    ASSERT_EQ(ui_.Boxes().size(), 1u);
    EXPECT_EQ(ui_.Boxes()[0].text, "MP3 support is not available: no track was imported.");
    EXPECT_EQ(Folder().size(), 2u) << "the two song lists alone";
  }
  std::vector<MySongsRow> rows;
  ASSERT_TRUE(songlist::Read(songlist::FileName(songs_, 0), rows));
  EXPECT_EQ(rows.size(), 1u);
}

// An encoder that fails at its first block or on the way: the track fails, says so, and leaves
// none of its files, whatever the format.
TEST_F(ImporterFaults, AnEncoderThatFailsLeavesNothingOfTheTrack) {
  MakeDisc({5.0}, true);
  platform::Dll fake;
  ASSERT_TRUE(fake.Load(testenv::BuiltProgram("tests/discops/libfake_lame.so"))) << fake.Error();
  struct Case {
    int kind, format, goodBlocks;
  } cases[] = {{kImportKaraoke, 1, 0}, {kImportKaraoke, 1, 10}, {kImportKaraoke, 2, 10}, {kImportAudio, 1, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.format) + " after " + std::to_string(c.goodBlocks));
    ASSERT_TRUE(BindLameFunctions(fake));
    fake.Function<void (*)()>("fake_lame_clear")();
    fake.Function<void (*)(int)>("fake_lame_fail_after")(c.goodBlocks);
    Importer(c.kind, {0});
    ui_.Clear();
    EXPECT_EQ(importer_->ImportTracks(c.format), 0);
    EXPECT_TRUE(Flags(0) & kFailed);
    ASSERT_EQ(ui_.Boxes().size(), 1u);
    EXPECT_EQ(ui_.Boxes()[0].text, "The MP3 encoding failed.");
    EXPECT_TRUE(Folder().empty());
    importer_.reset();
  }
  UnbindLameFunctions();
}

// The song folder and the import's note at the first moment the import writes what it is asked
// about: what a kill then would leave.
struct KillMoment {
  std::string folder;
  std::string tail;  // the name end of the file being written
  std::map<std::string, std::vector<uint8_t>> files;
  std::string note;

  void Take() {
    std::map<std::string, std::vector<uint8_t>> now;
    bool writing = false;
    for (const std::string& name : platform::fs::ListFolder(folder)) {
      now[name] = fixtures::ReadFile(folder + name);
      writing = writing || (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0);
    }
    if (!writing) return;
    files = std::move(now);
    note = platform::fs::ReadWholeFile(importleftovers::NotePath()).value_or("");
  }
  // Puts the folder and the note back as they were at that moment.
  void Restore() const {
    for (const std::string& name : platform::fs::ListFolder(folder)) std::filesystem::remove(folder + name);
    for (const auto& [name, bytes] : files) EXPECT_TRUE(songfix::WriteBytes(folder + name, bytes));
    EXPECT_TRUE(platform::fs::WriteFileAtomically(importleftovers::NotePath(), note));
  }
};

// Takes the moment while the track is read.
struct KillPoint : ImportProgressView {
  explicit KillPoint(KillMoment* moment) : moment(moment) {}
  void Open(platform::Event*) override {}
  void SetTitle(const std::string&) override {}
  void SetPercent(int p) override {
    if (moment->files.empty() && p > 0 && p < 100) moment->Take();
  }
  void SetBlink(bool) override {}
  void DisableCancel() override {}
  void Close() override {}
  KillMoment* moment;
};

// An import killed while it reads a track leaves its rip, or the parts of the song files it
// encodes as it reads: the next import removes them, and nothing else, not the user's own files
// of such names.
TEST_F(ImporterFaults, WhatAKilledImportLeftGoesWithTheNextImport) {
  ASSERT_TRUE(LoadLameLibrary()) << "the system's LAME library is needed for the MP3 formats";
  MakeDisc({20.0, kTrackSeconds}, true);
  GetSettings()->SetDataFolder(startup::PrepareDataFolder());  // as the program starts
  for (const char* own : {"Mine.bin.rip", "Mine.mp3.part", "Mine.cdg.part", "Mine.zip.part"})
    ASSERT_TRUE(songfix::WriteBytes(songs_ + own, {'m'}));

  struct Case {
    int format;
    const char* tail;
    std::vector<std::string> leftovers;  // after the song's base name
  } cases[] = {{0, ".bin.rip", {".bin.rip"}}, {1, ".mp3.part", {".mp3.part", ".cdg.part"}},
               {2, ".zip.part", {".zip.part", ".cdg.part"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    KillMoment moment{songs_, c.tail, {}, {}};
    Importer(kImportKaraoke, {0});
    const std::string target = Target(0, c.format);
    importer_->SetProgressViewFactory([&] { return std::make_unique<KillPoint>(&moment); });
    ASSERT_EQ(importer_->ImportTracks(c.format), 1);
    ASSERT_FALSE(moment.files.empty()) << "the import was never seen writing";
    moment.Restore();

    const std::string base = std::filesystem::path(target).stem().string();
    std::vector<std::string> leftovers;
    for (const std::string& end : c.leftovers) leftovers.push_back(base + end);
    std::vector<std::string> expected;
    for (const std::string& name : Folder())
      if (std::find(leftovers.begin(), leftovers.end(), name) == leftovers.end()) expected.push_back(name);
    ASSERT_EQ(Folder().size(), expected.size() + leftovers.size()) << "the kill left " << leftovers[0];

    // The next import, of another track, in a new run of the program.
    Importer(kImportKaraoke, {1});
    const std::string next = Target(1, 0);
    EXPECT_EQ(importer_->ImportTracks(0), 1);
    expected.push_back(std::filesystem::path(next).filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Folder(), expected);
    EXPECT_FALSE(platform::fs::FileExists(importleftovers::NotePath())) << "the note goes with its files";
    std::filesystem::remove(next);
  }
}

// A song folder on a full disk: the import names the disk and the folder, says how much room a
// track needs, and leaves nothing of the track behind, whatever the format.
TEST_F(ImporterFaults, AFullDiskIsNamedWithItsFolderAndLeavesNothingOfTheTrack) {
  testenv::SmallDisk disk(songs_, 1536 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  ASSERT_TRUE(LoadLameLibrary()) << "the system's LAME library is needed for the MP3 formats";
  MakeDisc({5.0}, true);
  const uint64_t rip = 5 * 75 * kSector, graphics = 5 * 75 * 96, mp3 = 5 * 128000 / 8;
  struct Case {
    const char* name;
    int kind, format;
    uint64_t room;    // what the disk has left
    uint64_t needed;  // what the message says the track needs
  };
  const Case cases[] = {
      {"BIN: no room for the rip", kImportKaraoke, 0, rip / 3, rip},
      {"WAV: no room for the rip", kImportAudio, 0, rip / 3, 5 * 75 * kAudio},
      // Encoded as they are read: the song's own files are all the room they take.
      {"MP3+G: no room for its graphics and MP3", kImportKaraoke, 1, (mp3 + graphics) / 3, mp3 + graphics},
      {"ZIP: no room for the archive", kImportKaraoke, 2, (mp3 + graphics) / 3, mp3 + 2 * graphics},
      {"MP3: no room for the MP3", kImportAudio, 1, mp3 / 3, mp3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    disk.Empty();
    ASSERT_TRUE(disk.Fill(c.room));
    Importer(c.kind, {0});
    ui_.Clear();
    EXPECT_EQ(importer_->ImportTracks(c.format), 0);
    EXPECT_TRUE(Flags(0) & kFailed);
    const auto boxes = ui_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string& text = boxes[0].text;
    EXPECT_EQ(text.rfind("The disk tmpfs at " + songs_.substr(0, songs_.size() - 1) + " is full", 0), 0u) << text;
    EXPECT_NE(text.find("for the folder\n" + songs_), std::string::npos) << text;
    EXPECT_NE(text.find("Track 01 could not be imported"), std::string::npos) << text;
    EXPECT_NE(text.find("about " + std::to_string((c.needed + 1023) / 1024) + " KB"), std::string::npos) << text;
    EXPECT_EQ(Folder(), std::vector<std::string>{".filler"}) << "a part of the track is left";
    importer_.reset();
  }
  // With room again, the same import goes through.
  disk.Empty();
  Importer(kImportKaraoke, {0});
  ui_.Clear();
  EXPECT_EQ(importer_->ImportTracks(1), 1);
  EXPECT_TRUE(ui_.Boxes().empty());
  EXPECT_TRUE(platform::fs::FileExists(Target(0, 1)));
}

TEST_F(ImporterFaults, AnUnreadableTrackFailsAndLeavesNothing) {
  discfix::FixtureDisc d;
  discfix::FixtureTrack t;
  t.audio = RandomAudio(150, 9);
  d.tracks = {t};
  d.unreadable = {{20, 5}};
  const std::string folder = DiscFolder("disc");
  ASSERT_TRUE(discfix::WriteFixtureDisc(folder, d));
  UseEmulatedDrives({folder});
  Importer(kImportKaraoke, {0});
  EXPECT_EQ(importer_->ImportTracks(0), 0);
  EXPECT_TRUE(Flags(0) & kFailed);
  EXPECT_TRUE(Folder().empty());
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].text, "The track could not be read from the disc.");
}

}  // namespace
