// The library's exports over the engine, burning and duplicating emulated discs that the tests
// check with their own decoder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/registry/Registry.h"
#include "platform/audio/PcmFormat.h"
#include "platform/sync/Event.h"
#include "tests/drives/CddbTestServer.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/CdgStream.h"
#include "tests/fixtures/DiscFixtures.h"
#include "tests/fixtures/Signal.h"
#include "tests/support/TestEnv.h"
#include "drives/DeviceManager.h"
#include "drives/DriveLayer.h"
#include "drives/SystemDrives.h"
#include "playback/cdg/CdgFileSources.h"
#include "zav.h"

namespace fs = std::filesystem;

namespace {

std::string Case(const std::string& rel) { return testenv::CaseDir() + rel; }

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The prompts of the library, answered by script.
struct Shown {
  std::string caption, text;
  unsigned type;
};
std::mutex g_mutex;
std::vector<Shown> g_shown;
std::deque<int> g_answers;
std::function<void(const std::string& caption)> g_onPrompt;

int ScriptedPrompt(void*, const char* text, const char* caption, unsigned type) {
  std::function<void(const std::string&)> hook;
  int answer;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_shown.push_back({caption, text, type});
    hook = g_onPrompt;
    unsigned buttons = type & 0xF;
    if (buttons == 0) answer = 1;
    else if (!g_answers.empty()) answer = g_answers.front(), g_answers.pop_front();
    else answer = buttons == 4 ? 7 : 2;
  }
  if (hook) hook(caption);
  return answer;
}

std::vector<std::string> Captions() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<std::string> c;
  for (const Shown& s : g_shown) c.push_back(s.caption);
  return c;
}

struct ProgressLog {
  std::vector<std::pair<std::string, int>> calls;
  std::function<void(int)> onPercent;
};
ProgressLog* g_progress = nullptr;
void OnProgress(const char* text, int percent, int) {
  if (!g_progress) return;
  g_progress->calls.push_back({text, percent});
  if (g_progress->onPercent) g_progress->onPercent(percent);
}

class ZavDiscs : public ::testing::Test {
 protected:
  void SetUp() override {
    drives_ = {Case("drive1"), Case("drive2")};
    setenv("MELODANE_EMULATED_DRIVES", (drives_[0] + ":" + drives_[1]).c_str(), 1);
    SetDriveProvider(&SystemDriveProvider());
    setenv("MELODANE_IMAGE_PATH", Case("image/IMAGE.CDI").c_str(), 1);
    setenv("MELODANE_EMULATED_READY_MS", "300", 1);
    fs::create_directories(Case("image"));
    fs::create_directories(Case("songs"));
    for (const auto& d : drives_) ASSERT_TRUE(discfix::WriteBlankDisc(d));
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_shown.clear();
      g_answers.clear();
      g_onPrompt = nullptr;
    }
    ZavSetPromptHandler(&ScriptedPrompt);
    ASSERT_EQ(ZavInit(nullptr), 1);
    ASSERT_EQ(ZavGetDeviceCount(), 3);
  }
  void TearDown() override {
    g_progress = nullptr;
    ZavDeInit();
  }

  // A WAV of a tone; returns its PCM bytes.
  std::vector<uint8_t> MakeWav(const std::string& path, double seconds, double hz) {
    auto samples = fixtures::Tone(seconds, 44100, 2, {hz, hz * 1.5});
    EXPECT_TRUE(fixtures::WriteWav(path, samples, 44100, 2));
    std::vector<uint8_t> bytes(samples.size() * 2);
    memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
  }
  std::vector<uint8_t> MakeMp3(const std::string& path, double seconds, double hz) {
    std::string wav = path + ".src.wav";
    MakeWav(wav, seconds, hz);
    EXPECT_TRUE(fixtures::MakeMp3(wav, path));
    fs::remove(wav);
    auto pcm = fixtures::FfmpegDecode(path);
    std::vector<uint8_t> bytes(pcm.size() * 2);
    memcpy(bytes.data(), pcm.data(), bytes.size());
    return bytes;
  }

  using CueTrack = discfix::CueTrack;
  std::string WriteCue(const std::vector<CueTrack>& tracks, bool cdg, const std::string& extra = "") {
    std::string path = Case("cuesheet.inf");
    EXPECT_TRUE(discfix::WriteCueSheet(path, tracks, cdg, extra));
    return path;
  }

  std::string Write(int device, const std::string& cue, bool test = false) {
    return ZavWriteDisc(device, 0, reinterpret_cast<void*>(&OnProgress), cue.c_str(), test ? 1 : 0, &abort_);
  }

  void ExpectBlank(const std::string& drive) { ExpectBlankOf(drive, "cd-r"); }
  // A CD-R whose burn did not end, as the drive leaves it: no longer blank, and not a disc.
  void ExpectUnusable(const std::string& drive) {
    EXPECT_EQ(Slurp(drive + "/disc.txt"), "melodane-virtual-disc 1\nstate unusable\nmedium cd-r\n");
    EXPECT_FALSE(fs::exists(drive + "/sectors.bin"));
  }
  void ExpectBlankOf(const std::string& drive, const std::string& medium) {
    EXPECT_EQ(Slurp(drive + "/disc.txt"), "melodane-virtual-disc 1\nstate blank\nmedium " + medium + "\n");
    EXPECT_FALSE(fs::exists(drive + "/sectors.bin"));
    for (const auto& e : fs::directory_iterator(drive))
      EXPECT_EQ(e.path().filename(), "disc.txt") << e.path();
  }

  std::vector<std::string> drives_;
  platform::Event abort_;
};

// The drive is fed from the writer's cache, behind what was read: a burn has begun writing when
// its disc is no longer blank.
bool WaitUntilWriting(const std::string& drive) {
  return testenv::WaitUntil([&] { return Slurp(drive + "/disc.txt").find("state unusable") != std::string::npos; }, 30000);
}

std::vector<uint8_t> TrackAudio(const discfix::DecodedDisc& d, uint32_t lba, size_t bytes) {
  return std::vector<uint8_t>(d.audio.begin() + lba * 2352, d.audio.begin() + lba * 2352 + bytes);
}

TEST_F(ZavDiscs, ThreeTracksBurnAndDecodeToTheirSources) {
  auto wav = MakeWav(Case("songs/one.wav"), 3.0, 440);
  auto mp3 = MakeMp3(Case("songs/two.mp3"), 5.0, 330);
  auto wav3 = MakeWav(Case("songs/three.wav"), 6.0, 550);
  size_t sectors3 = (wav3.size() + 2351) / 2352;
  auto cdg = cdgfix::RandomStream(21, sectors3 * 4).PadTo(sectors3 * 4);
  ASSERT_TRUE(cdg.WriteFile(Case("songs/three.cdg")));
  std::string cue = WriteCue({{Case("songs/one.wav"), 0}, {Case("songs/two.mp3")}, {Case("songs/three.wav")}}, true);

  ProgressLog progress;
  g_progress = &progress;
  EXPECT_EQ(Write(1, cue), "OK");
  EXPECT_TRUE(Captions().empty());

  auto d = discfix::DecodeDisc(drives_[0]);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->state, "complete");
  ASSERT_EQ(d->tracks.size(), 3u);
  // The TOC follows the cue sheet: 150-sector pre-gaps and the 302-sector minimum of track 1.
  uint32_t len1 = std::max<uint32_t>(302, (wav.size() + 2351) / 2352);
  uint32_t len2 = std::max<uint32_t>(302, (mp3.size() + 2351) / 2352);
  EXPECT_EQ(d->tracks[0].lba, 0u);
  EXPECT_EQ(d->tracks[1].lba, len1 + 150);
  EXPECT_EQ(d->tracks[2].lba, len1 + 150 + len2 + 150);
  EXPECT_EQ(d->leadout, d->tracks[2].lba + sectors3);
  EXPECT_EQ(d->sectors, d->leadout);

  EXPECT_EQ(TrackAudio(*d, 0, wav.size()), wav);
  EXPECT_EQ(TrackAudio(*d, d->tracks[1].lba, mp3.size()), mp3);
  EXPECT_EQ(TrackAudio(*d, d->tracks[2].lba, wav3.size()), wav3);
  // Pre-gaps are silent.
  for (uint32_t lba = len1; lba < d->tracks[1].lba; ++lba)
    ASSERT_EQ(TrackAudio(*d, lba, 2352), std::vector<uint8_t>(2352, 0)) << lba;

  // The R-W packs decode to the .cdg's packs with the sectors of track 3, and every pack's
  // parity checks.
  auto packs = discfix::PacksOf(cdg.Bytes());
  size_t first = d->tracks[2].lba * 4;
  for (size_t p = 0; p < d->wholePacks; ++p) ASSERT_TRUE(discfix::ParityOk(d->packs[p])) << p;
  for (size_t k = 0; k < packs.size() && first + k < d->wholePacks; ++k)
    ASSERT_TRUE(discfix::SameData(d->packs[first + k], packs[k])) << k;
  for (size_t p = 0; p < first; ++p) ASSERT_EQ(d->packs[p], discfix::Pack{}) << p;
  for (uint32_t s = 0; s < d->sectors; ++s) ASSERT_TRUE(d->q[s].crcOk) << s;

  // Progress from 0 to 100, rising, the last one finalizing.
  ASSERT_FALSE(progress.calls.empty());
  EXPECT_EQ(progress.calls.front(), (std::pair<std::string, int>{"Writing tracks to Disc...", 0}));
  EXPECT_EQ(progress.calls.back(), (std::pair<std::string, int>{"Finalizing disc...", 100}));
  for (size_t i = 1; i < progress.calls.size(); ++i) EXPECT_GT(progress.calls[i].second, progress.calls[i - 1].second);

  // The TOC export reads the same disc.
  ASSERT_EQ(ZavGetTOC(1, &abort_, 0, nullptr, nullptr), 1);
  ASSERT_EQ(ZavGetNumTracks(&abort_), 3u);
  for (int t = 0; t < 3; ++t) {
    unsigned long w1 = 0, w2 = 0;
    ASSERT_EQ(ZavGetTrackInfo(t, &w1, &w2, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(w1, d->tracks[t].lba) << t;
  }
  EXPECT_EQ(ZavValidateTOC(), 1);

  // Track 2 read back into a WAV file through the image writer.
  std::string out = Case("track2.wav");
  ASSERT_EQ(ZavReadTrack(1, out.data(), 0, &abort_, nullptr, 0, nullptr), 1);
  auto ripped = fixtures::ReadFile(out);
  ASSERT_EQ(ripped.size(), 44 + size_t(len2) * 2352);
  EXPECT_TRUE(std::equal(mp3.begin(), mp3.end(), ripped.begin() + 44));

  // No lookup service answers: with prompts the user is told, with "UNKNOWN" given nothing shows.
  char artist[241] = "", title[241] = "";
  EXPECT_EQ(ZavGetTOC(1, &abort_, 1, artist, title), 1);
  EXPECT_EQ(Captions(), std::vector<std::string>{"FreeDB Reply"});
  g_shown.clear();
  strcpy(title, "UNKNOWN");
  EXPECT_EQ(ZavGetTOC(1, &abort_, 1, artist, title), 1);
  EXPECT_TRUE(Captions().empty());

  // The lookup server of the settings names the disc and its tracks.
  {
    drivetest::CddbTestServer server({{drivetest::HttpReply("200 karaoke 10025603 SoundBrand / SB1234-05\r\n")},
                                      {drivetest::ReadReplyOf(drivetest::XmcdRecord())}});
    ASSERT_TRUE(platform::reg::WriteProfileString("Default", "CDDBServerHost", "127.0.0.1"));
    ASSERT_TRUE(platform::reg::WriteProfileInt("Default", "CDDBServerPort", server.Port()));
    artist[0] = title[0] = '\0';
    EXPECT_EQ(ZavGetTOC(1, &abort_, 1, artist, title), 1);
    EXPECT_STREQ(artist, "SoundBrand");
    EXPECT_STREQ(title, "SB1234-05");
    EXPECT_TRUE(Captions().empty());
    char trackArtist[241] = "", trackTitle[241] = "";
    ASSERT_EQ(ZavGetTrackInfo(0, nullptr, nullptr, nullptr, trackArtist, trackTitle), 1);
    EXPECT_STREQ(trackArtist, "Singer One");
    EXPECT_STREQ(trackTitle, "First Song");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].find("GET /dblookup?cmd=cddb+read+karaoke+10025603&hello="), 0u);
    ASSERT_TRUE(platform::reg::DeleteProfileValue("Default", "CDDBServerHost"));
  }

  // A finished CD-R takes no second write.
  g_answers = {2};
  EXPECT_EQ(Write(1, cue), "destination disc corrupted");
  EXPECT_EQ(Captions(), std::vector<std::string>{"Unusable Disc"});
}

// The lines of the command trace whose CDB begins with `prefix`, in order.
std::vector<std::string> TraceOf(const std::string& trace, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

TEST_F(ZavDiscs, BurnTestBurnAndDuplicateRunAWritersCommandsAndKeepTextAndCodes) {
  auto one = MakeWav(Case("songs/one.wav"), 3.0, 440);
  auto two = MakeWav(Case("songs/two.wav"), 2.0, 330);
  size_t sectors2 = (two.size() + 2351) / 2352;
  ASSERT_TRUE(cdgfix::RandomStream(5, sectors2 * 4).PadTo(sectors2 * 4).WriteFile(Case("songs/two.cdg")));
  const std::string cue = Case("text.inf");
  std::ofstream(cue) << "[ROVEroZizaz]\nCDG=1\nUPC=0123456789012\nCDTEXT_Enable=1\nCDTEXT_Title=Ballads\n"
                        "CDTEXT_Artist=The Singers\n[TRACK00]\nPathName=" << Case("songs/one.wav")
                     << "\nIndex00=150\nCDTEXT_Title=First\nCDTEXT_Artist=Ann\nISRC=USABC2600001\n[TRACK01]\nPathName="
                     << Case("songs/two.wav") << "\nIndex00=150\nCDTEXT_Title=Second\nCDTEXT_Artist=Bo\n";
  const std::string trace = Case("trace.txt");
  setenv("MELODANE_SCSI_TRACE", trace.c_str(), 1);

  // The burn: write parameters, cue sheet, the CD-Text lead-in from the ATIP's lead-in start, every
  // sector from LBA -150 in order, then the cache synchronized; each answered GOOD, a write that
  // finds the drive's buffer full (02/04/08) sent again until it is.
  EXPECT_EQ(Write(1, cue), "OK");
  std::string t = Slurp(trace);
  auto select = TraceOf(t, "55 10"), cueSheet = TraceOf(t, "5D "), writes = TraceOf(t, "2A "), sync = TraceOf(t, "35 ");
  ASSERT_EQ(select.size(), 1u);
  ASSERT_EQ(cueSheet.size(), 1u);
  ASSERT_EQ(sync.size(), 1u);
  ASSERT_GT(writes.size(), 2u);
  for (const auto& lines : {select, cueSheet, sync})
    for (const std::string& line : lines) EXPECT_NE(line.find("-> GOOD"), std::string::npos) << line;
  for (size_t i = 0; i < writes.size(); ++i) {
    if (writes[i].find("-> GOOD") != std::string::npos) continue;
    EXPECT_NE(writes[i].find("-> CHECK 02/04/08"), std::string::npos) << writes[i];
    ASSERT_LT(i + 1, writes.size());
    EXPECT_EQ(writes[i + 1].substr(0, 30), writes[i].substr(0, 30)) << "sent again";
  }
  EXPECT_EQ(writes.front().rfind("2A 00 FF FF D2 8E", 0), 0u) << writes.front();  // LBA -11634
  size_t at150 = 0;
  for (const std::string& line : TraceOf(t, "2A 00 FF FF FF 6A")) at150 += line.find("-> GOOD") != std::string::npos;
  EXPECT_EQ(at150, 1u);  // LBA -150
  EXPECT_LT(t.find("55 10"), t.find("5D "));
  EXPECT_LT(t.find("5D "), t.find("2A "));
  EXPECT_GT(t.find("35 "), t.rfind("2A "));

  const std::string burnt = Slurp(drives_[0] + "/disc.txt");
  for (const char* line : {"state complete", "title Ballads", "performer The Singers", "track-title 1 First",
                           "track-performer 1 Ann", "track-title 2 Second", "track-performer 2 Bo",
                           "upc 0123456789012", "isrc 1 USABC2600001"})
    EXPECT_NE(burnt.find(line), std::string::npos) << line << " in\n" << burnt;
  auto d = discfix::DecodeDisc(drives_[0]);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->tracks.size(), 2u);
  EXPECT_EQ(TrackAudio(*d, 0, one.size()), one);
  EXPECT_EQ(TrackAudio(*d, d->tracks[1].lba, two.size()), two);
  for (uint32_t s = 0; s < d->sectors; ++s) ASSERT_TRUE(d->q[s].crcOk) << s;
  // The graphics of track 2, corrected by the decoder, are the .cdg's, every pack's parity good.
  const auto packs = discfix::PacksOf(fixtures::ReadFile(Case("songs/two.cdg")));
  for (size_t p = 0; p < d->wholePacks; ++p) ASSERT_TRUE(discfix::ParityOk(d->packs[p])) << p;
  for (size_t k = 0; k < packs.size() && d->tracks[1].lba * 4 + k < d->wholePacks; ++k)
    ASSERT_TRUE(discfix::SameData(d->packs[d->tracks[1].lba * 4 + k], packs[k])) << k;

  // A test burn sends the same commands and leaves the disc blank.
  ASSERT_TRUE(discfix::WriteBlankDisc(drives_[1]));
  fs::remove(trace);
  EXPECT_EQ(Write(2, cue, true), "OK");
  t = Slurp(trace);
  EXPECT_EQ(TraceOf(t, "55 10").size(), 1u);
  EXPECT_EQ(TraceOf(t, "35 ").size(), 1u);
  EXPECT_GT(TraceOf(t, "2A ").size(), 2u);
  ExpectBlank(drives_[1]);

  // The duplicate reads the disc through the drive, text and codes with it, and writes it whole.
  fs::remove(trace);
  EXPECT_STREQ(ZavDupeDisc(1, 0, 2, 0, nullptr, Case("image/IMAGE.CDI").c_str(), 0, &abort_), "OK");
  t = Slurp(trace);
  EXPECT_FALSE(TraceOf(t, "43 00 05").empty());  // CD-Text read back
  EXPECT_FALSE(TraceOf(t, "42 00 40 03").empty());  // an ISRC
  EXPECT_FALSE(TraceOf(t, "BE ").empty());
  EXPECT_EQ(Slurp(drives_[1] + "/disc.txt"), burnt);
  EXPECT_TRUE(Slurp(drives_[1] + "/sectors.bin") == Slurp(drives_[0] + "/sectors.bin"));
  unsetenv("MELODANE_SCSI_TRACE");
}

TEST_F(ZavDiscs, ATestWriteLeavesTheBlankDiscAndAStoppedBurnAnUnusableOne) {
  MakeWav(Case("songs/a.wav"), 8.0, 440);
  std::string cue = WriteCue({{Case("songs/a.wav"), 0}, {Case("songs/a.wav")}}, false);
  ProgressLog progress;
  g_progress = &progress;
  EXPECT_EQ(Write(1, cue, true), "OK");
  ExpectBlank(drives_[0]);
  EXPECT_EQ(progress.calls.back().second, 100);

  progress = {};
  progress.onPercent = [&](int p) {
    if (p >= 50 && !abort_.IsSet() && WaitUntilWriting(drives_[0])) abort_.Set();
  };
  EXPECT_EQ(Write(1, cue), "user abort");
  EXPECT_EQ(Captions(), std::vector<std::string>{"Write Disc Abort"});
  EXPECT_TRUE(abort_.IsSet());
  EXPECT_LT(progress.calls.back().second, 100);
  ExpectUnusable(drives_[0]);
}

TEST_F(ZavDiscs, ImageWriteDupesToTheSameDiscAsADirectBurn) {
  MakeWav(Case("songs/a.wav"), 4.0, 440);
  auto mp3 = MakeMp3(Case("songs/b.mp3"), 3.0, 660);
  std::string cue = WriteCue({{Case("songs/a.wav"), 0}, {Case("songs/b.mp3")}}, false);
  EXPECT_EQ(Write(0, cue), "OK");
  std::string image = Case("image/IMAGE.CDI");
  ASSERT_TRUE(fs::exists(image));
  EXPECT_EQ(Write(2, cue), "OK");
  EXPECT_STREQ(ZavDupeDisc(0, 0, 1, 0, nullptr, image.c_str(), 0, &abort_), "OK");
  EXPECT_EQ(Slurp(drives_[0] + "/disc.txt"), Slurp(drives_[1] + "/disc.txt"));
  EXPECT_TRUE(Slurp(drives_[0] + "/sectors.bin") == Slurp(drives_[1] + "/sectors.bin"));
  EXPECT_TRUE(Captions().empty());
}

// An image write killed on the way leaves the image it made so far beside where the image goes:
// the next image write removes it, a test write too, and makes no image.
TEST_F(ZavDiscs, TheHalfImageOfAKilledWriteGoesWithTheNextImageWrite) {
  MakeWav(Case("songs/a.wav"), 8.0, 440);
  const std::string cue = WriteCue({{Case("songs/a.wav"), 0}}, false);
  const std::string folder = Case("image/");
  auto names = [&] {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(folder)) n.push_back(e.path().filename().string());
    return n;
  };
  // The folder as a kill half way would leave it: what the write had made then, kept aside
  // before the write was ended.
  std::map<std::string, std::string> half;
  ProgressLog progress;
  progress.onPercent = [&](int p) {
    if (p < 50 || !half.empty()) return;
    for (const std::string& name : names()) half[name] = Slurp(folder + name);
    abort_.Set();
  };
  g_progress = &progress;
  EXPECT_EQ(Write(0, cue), "user abort");
  g_progress = nullptr;
  ASSERT_EQ(half.size(), 1u) << "the image is made under a name of its own";
  for (const auto& [name, bytes] : half) std::ofstream(folder + name, std::ios::binary) << bytes;
  ASSERT_FALSE(fs::exists(folder + "IMAGE.CDI"));

  abort_.ResetEvent();
  EXPECT_EQ(Write(0, cue, true), "OK");
  EXPECT_TRUE(names().empty()) << names().front();
}

// A burn that ends part-way, killed or with its disc taken out, never leaves a disc that reads as
// whole: the drive leaves it unusable, and the program says why.
TEST_F(ZavDiscs, ABurnKilledOrWithItsDiscTakenOutPartWay) {
  MakeWav(Case("songs/a.wav"), 8.0, 440);
  const std::string cue = WriteCue({{Case("songs/a.wav"), 0}}, false);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ProgressLog progress;
    progress.onPercent = [&](int p) {
      if (p >= 50 && WaitUntilWriting(drives_[0])) ::kill(::getpid(), SIGKILL);
    };
    g_progress = &progress;
    Write(1, cue);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_TRUE(testenv::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60000));
  ASSERT_TRUE(WIFSIGNALED(status));
  auto d = discfix::DecodeDisc(drives_[0]);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->state, "unusable");
  EXPECT_TRUE(d->tracks.empty());
  g_answers = {2};
  EXPECT_EQ(Write(1, cue), "destination disc corrupted");
  ASSERT_EQ(Captions(), std::vector<std::string>{"Unusable Disc"});
  EXPECT_NE(g_shown[0].text.find("has already been written"), std::string::npos) << g_shown[0].text;
  g_shown.clear();

  // The disc taken out half way (its folder moved away): the burn fails in words.
  ASSERT_TRUE(discfix::WriteBlankDisc(drives_[1]));
  const std::string away = Case("taken-out");
  ProgressLog progress;
  progress.onPercent = [&](int p) {
    if (p >= 50 && !fs::exists(away) && WaitUntilWriting(drives_[1])) fs::rename(drives_[1], away);
  };
  g_progress = &progress;
  EXPECT_EQ(Write(2, cue), "write error");
  g_progress = nullptr;
  ASSERT_EQ(Captions(), std::vector<std::string>{"Write Error"});
  EXPECT_NE(g_shown[0].text.find("there is no disc in the drive (02/3A/00)"), std::string::npos) << g_shown[0].text;
  auto out = discfix::DecodeDisc(away);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->state, "unusable");
}

// A second burn onto a disc that another burn is writing finds it no longer blank, and leaves it
// to the first.
TEST_F(ZavDiscs, ADiscBeingWrittenIsNotWrittenAgain) {
  MakeWav(Case("songs/a.wav"), 8.0, 440);
  const std::string cue = WriteCue({{Case("songs/a.wav"), 0}}, false);
  std::string second;
  ProgressLog progress;
  progress.onPercent = [&](int p) {
    if (p < 30 || !second.empty() || !WaitUntilWriting(drives_[0])) return;
    platform::Event otherAbort;
    second = ZavWriteDisc(1, 0, nullptr, cue.c_str(), 0, &otherAbort);
  };
  g_progress = &progress;
  EXPECT_EQ(Write(1, cue), "OK");
  g_progress = nullptr;
  EXPECT_EQ(second, "destination disc corrupted");
  EXPECT_EQ(Captions(), std::vector<std::string>{"Unusable Disc"});
  auto d = discfix::DecodeDisc(drives_[0]);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->state, "complete");
}

// CD+G songs are burnt with the R-W form the writer offers (packs when raw R-W is not offered), and
// refused in words by a writer that writes no R-W at all.
TEST_F(ZavDiscs, GraphicsGoInTheRwFormTheWriterOffers) {
  auto audio = MakeWav(Case("songs/k.wav"), 2.0, 440);
  const size_t sectors = (audio.size() + 2351) / 2352;
  auto cdg = cdgfix::RandomStream(8, sectors * 4).PadTo(sectors * 4);
  ASSERT_TRUE(cdg.WriteFile(Case("songs/k.cdg")));
  const std::string cue = WriteCue({{Case("songs/k.wav"), 0}}, true);
  const std::string trace = Case("trace.txt");
  setenv("MELODANE_SCSI_TRACE", trace.c_str(), 1);
  setenv("MELODANE_EMULATED_RW", "packed", 1);
  EXPECT_EQ(Write(1, cue), "OK");
  // Data block type 2 in the page: the trace shows the MODE SELECT, the disc holds the packs.
  EXPECT_EQ(TraceOf(Slurp(trace), "55 10").size(), 1u);
  auto d = discfix::DecodeDisc(drives_[0]);
  ASSERT_TRUE(d);
  auto packs = discfix::PacksOf(cdg.Bytes());
  for (size_t k = 0; k < packs.size() && k < d->wholePacks; ++k) ASSERT_TRUE(discfix::SameData(d->packs[k], packs[k])) << k;

  setenv("MELODANE_EMULATED_RW", "none", 1);
  ASSERT_TRUE(discfix::WriteBlankDisc(drives_[1]));
  EXPECT_EQ(Write(2, cue), "write error");
  ASSERT_EQ(Captions(), std::vector<std::string>{"Write Error"});
  EXPECT_NE(g_shown[0].text.find("cannot write the CD+G graphics"), std::string::npos) << g_shown[0].text;
  ExpectBlank(drives_[1]);
  unsetenv("MELODANE_EMULATED_RW");
  unsetenv("MELODANE_SCSI_TRACE");
}

TEST_F(ZavDiscs, DuplicateWithTwoDrivesAndWithOne) {
  MakeWav(Case("songs/a.wav"), 5.0, 440);
  std::string cue = WriteCue({{Case("songs/a.wav"), 0}, {Case("songs/a.wav"), 75}}, false);
  ASSERT_EQ(Write(1, cue), "OK");
  const std::string burned = Slurp(drives_[0] + "/sectors.bin"), toc = Slurp(drives_[0] + "/disc.txt");
  std::string image = Case("image/IMAGE.CDI");

  EXPECT_STREQ(ZavDupeDisc(1, 0, 2, 0, reinterpret_cast<void*>(&OnProgress), image.c_str(), 0, &abort_), "OK");
  EXPECT_EQ(Slurp(drives_[1] + "/disc.txt"), toc);
  EXPECT_TRUE(Slurp(drives_[1] + "/sectors.bin") == burned);
  EXPECT_TRUE(Captions().empty());

  // One drive: the disc goes into the image; the user swaps in a blank disc at the prompt.
  fs::copy(drives_[0], Case("original"), fs::copy_options::recursive);
  ASSERT_TRUE(discfix::WriteBlankDisc(drives_[1]));
  // A blank source is no disc to copy.
  g_answers = {7};
  EXPECT_STREQ(ZavDupeDisc(2, 0, 2, 0, nullptr, image.c_str(), 0, &abort_), "destination disc corrupted");
  EXPECT_EQ(Captions(), std::vector<std::string>{"Invalid Source Disc"});
  g_shown.clear();

  g_answers = {2};  // Cancel at "Source Copy Complete"
  EXPECT_STREQ(ZavDupeDisc(1, 0, 1, 0, nullptr, image.c_str(), 0, &abort_), "user abort");
  EXPECT_EQ(Captions(), std::vector<std::string>{"Source Copy Complete"});
  EXPECT_TRUE(fs::exists(image));
  EXPECT_EQ(Slurp(drives_[0] + "/disc.txt"), toc);
  g_shown.clear();

  g_answers = {1};
  g_onPrompt = [&](const std::string& caption) {
    if (caption == "Source Copy Complete") {
      fs::remove_all(drives_[0]);
      discfix::WriteBlankDisc(drives_[0]);
    }
  };
  EXPECT_STREQ(ZavDupeDisc(1, 0, 1, 0, nullptr, image.c_str(), 0, &abort_), "OK");
  EXPECT_EQ(Captions(), std::vector<std::string>{"Source Copy Complete"});
  EXPECT_EQ(Slurp(drives_[0] + "/disc.txt"), toc);
  EXPECT_TRUE(Slurp(drives_[0] + "/sectors.bin") == burned);
}

TEST_F(ZavDiscs, AFailedCopyStepReportsItsOwnFailure) {
  MakeWav(Case("songs/a.wav"), 5.0, 440);
  ASSERT_EQ(Write(1, WriteCue({{Case("songs/a.wav"), 0}}, false)), "OK");
  std::ofstream(drives_[0] + "/errors.txt") << "unreadable 200 5\n";
  std::string image = Case("image/IMAGE.CDI");
  EXPECT_STREQ(ZavDupeDisc(1, 0, 2, 0, nullptr, image.c_str(), 0, &abort_), "error importing session");
  EXPECT_FALSE(abort_.IsSet());
  ExpectUnusable(drives_[1]);
}

TEST_F(ZavDiscs, CueSheetsThatCannotBeBurnedAreRefusedBeforeWriting) {
  MakeWav(Case("songs/a.wav"), 2.0, 440);
  std::string a = Case("songs/a.wav");
  // A gap in the track list would drop the tracks after it.
  {
    std::ofstream out(Case("gap.inf"));
    out << "[ROVEroZizaz]\n[Track00]\nPathName=" << a << "\n[Track01]\nPathName=\n[Track02]\nPathName=" << a << "\n";
  }
  EXPECT_EQ(Write(1, Case("gap.inf")), "invalid user input");
  // 100 tracks do not fit a CD; none of these files exists, so nothing was probed either.
  {
    std::ofstream out(Case("many.inf"));
    out << "[ROVEroZizaz]\n";
    for (int i = 0; i < 100; ++i) out << "[Track" << (i < 10 ? "0" : "") << i << "]\nPathName=/nonexistent/" << i << ".wav\n";
  }
  EXPECT_EQ(Write(1, Case("many.inf")), "invalid user input");
  // A first track number no disc has: past 99, or one that the numbers after it would overflow.
  for (const char* first : {"0", "100", "2147483647", "4294967295"}) {
    std::ofstream out(Case("first.inf"));
    out << "[ROVEroZizaz]\nFirstTrackNumber=" << first << "\n[Track00]\nPathName=" << a << "\n";
    out.close();
    EXPECT_EQ(Write(1, Case("first.inf")), "invalid user input") << first;
  }
  // No track at all burns nothing, and says so.
  EXPECT_EQ(Write(1, WriteCue({}, false)), "invalid user input");
  EXPECT_EQ(Write(1, WriteCue({{"/nonexistent.wav", 0}}, false)), "invalid music file");
  ExpectBlank(drives_[0]);
  // 99 tracks are fine.
  {
    std::ofstream out(Case("full.inf"));
    out << "[ROVEroZizaz]\n";
    for (int i = 0; i < 99; ++i) out << "[Track" << (i < 10 ? "0" : "") << i << "]\nPathName=" << a << "\nIndex00=0\n";
  }
  EXPECT_EQ(Write(1, Case("full.inf")), "OK");
  auto d = discfix::DecodeDisc(drives_[0]);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->tracks.size(), 99u);
  EXPECT_EQ(d->leadout, 99u * 302);
}

// Songs longer than the blank disc holds are refused before anything is written, in the words
// the user reads.
TEST_F(ZavDiscs, SongsLongerThanTheDiscAreRefusedForWantOfSpace) {
  // 81 minutes of silence, as a sparse file: the test takes no room for it.
  const std::string wav = Case("songs/long.wav");
  const uint32_t bytes = 81u * 60 * 75 * 2352;
  {
    auto header = pcm::CdWavHeader(bytes);
    std::ofstream out(wav, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  }
  fs::resize_file(wav, pcm::kWavHeaderBytes + bytes);
  EXPECT_EQ(Write(1, WriteCue({{wav, 0}}, false)), "not enough space available on the mounted disc");
  ExpectBlank(drives_[0]);
}

// Runs a write on its own thread; when it has not ended by the deadline, a writer opens the FIFO
// it waits on, so that it can end, and the write is reported as hung.
std::string WriteWithin(const std::function<std::string()>& write, const std::string& fifo, bool* hung) {
  std::atomic<bool> done{false};
  std::string result;
  std::thread t([&] {
    result = write();
    done = true;
  });
  *hung = !testenv::WaitUntil([&] { return done.load(); }, 60000);
  while (!done) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    testenv::WaitUntil([&] { return done.load(); }, 100);
  }
  t.join();
  return result;
}

// Pipes and devices in the place of a cue sheet or of a track's graphics are never waited on or
// read without end: only regular files count.
TEST_F(ZavDiscs, PipesAndDevicesAreNoCueSheetAndNoGraphics) {
  MakeWav(Case("songs/a.wav"), 2.0, 440);
  const std::string cueFifo = Case("cue.fifo"), cdgFifo = Case("songs/a.cdg");
  ASSERT_EQ(::mkfifo(cueFifo.c_str(), 0600), 0);
  bool hung = false;
  EXPECT_EQ(WriteWithin([&] { return Write(1, cueFifo); }, cueFifo, &hung), "invalid user input");
  EXPECT_FALSE(hung) << "the cue sheet reader waited for a writer";

  ASSERT_EQ(::mkfifo(cdgFifo.c_str(), 0600), 0);
  for (bool cdg : {false, true}) {
    const std::string cue = WriteCue({{Case("songs/a.wav"), 0}}, cdg);
    EXPECT_EQ(WriteWithin([&] { return Write(1, cue, true); }, cdgFifo, &hung), "OK") << cdg;
    EXPECT_FALSE(hung) << "the engine waited for a writer of the graphics, CDG " << cdg;
  }
  fs::remove(cdgFifo);
  fs::create_symlink("/dev/zero", cdgFifo);
  EXPECT_EQ(WriteWithin([&] { return Write(1, WriteCue({{Case("songs/a.wav"), 0}}, true)); }, cdgFifo, &hung), "OK");
  auto d = discfix::DecodeDisc(drives_[0]);
  ASSERT_TRUE(d);
  for (size_t p = 0; p < d->wholePacks; ++p) ASSERT_EQ(d->packs[p], discfix::Pack{}) << p;
}

TEST_F(ZavDiscs, TrackFilesOfOneNameInTwoFoldersKeepTheirOwnAudio) {
  fs::create_directories(Case("songs/x"));
  fs::create_directories(Case("songs/y"));
  auto x = MakeMp3(Case("songs/x/song.mp3"), 4.0, 300);
  auto y = MakeMp3(Case("songs/y/song.mp3"), 4.0, 700);
  ASSERT_NE(x, y);
  EXPECT_EQ(Write(1, WriteCue({{Case("songs/x/song.mp3"), 0}, {Case("songs/y/song.mp3")}}, false)), "OK");
  auto d = discfix::DecodeDisc(drives_[0]);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->tracks.size(), 2u);
  EXPECT_EQ(TrackAudio(*d, 0, x.size()), x);
  EXPECT_EQ(TrackAudio(*d, d->tracks[1].lba, y.size()), y);
  // Nothing was left beside the songs or in the private temp folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(Case("songs/x")), {}), 1);
  std::string temp = Case("cache/melodane/temp");
  if (fs::exists(temp)) {
    EXPECT_EQ(std::distance(fs::directory_iterator(temp), {}), 0);
  }
}

TEST_F(ZavDiscs, EmptyTrayAsksToRetryAndDeviceQueries) {
  fs::remove_all(drives_[0]);
  MakeWav(Case("songs/a.wav"), 2.0, 440);
  g_answers = {6, 7};  // Retry once, then give up
  EXPECT_EQ(Write(1, WriteCue({{Case("songs/a.wav"), 0}}, false)), "user abort");
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Drive Not Ready", "Drive Not Ready"}));

  DriveConfigRecord record;
  memset(&record, 0xAB, sizeof record);
  char name[2048];
  memset(name, 'z', sizeof name);
  EXPECT_EQ(ZavGetCfg(name, sizeof name, 3, &record, 0), 0);
  EXPECT_EQ(ZavGetCfg(name, sizeof name, 0, &record, 0), 0);  // the image device is no drive
  EXPECT_EQ(record.device, 0xAB);
  EXPECT_EQ(name[0], 'z');
  ASSERT_NE(ZavGetCfg(name, sizeof name, 2, &record, 0), 0);
  EXPECT_STREQ(record.name, "vcd1 MELODANE EMULATED CD-RW 1.0");
  EXPECT_STREQ(name, record.name);
  EXPECT_EQ(record.device, 2);
  EXPECT_EQ(record.readsRw, 1u);
  EXPECT_EQ(record.writesRw, 1u);
  for (uint8_t b : record.reserved1) EXPECT_EQ(b, 0xAB);
  for (uint8_t b : record.reserved2) EXPECT_EQ(b, 0xAB);
  char small[5];
  memset(small, 'z', sizeof small);
  ASSERT_NE(ZavGetCfg(small, 4, 1, nullptr, 0), 0);
  EXPECT_EQ(std::string(small, 5), "vcd0z");
}

TEST_F(ZavDiscs, RewritableAndDvdDiscsInTheWriteDrive) {
  MakeWav(Case("songs/a.wav"), 2.0, 440);
  std::string cue = WriteCue({{Case("songs/a.wav"), 0}}, false);
  // A CD-RW is written once the user accepts it.
  ASSERT_TRUE(discfix::WriteBlankDisc(drives_[0], "cd-rw"));
  g_answers = {6};
  EXPECT_EQ(Write(1, cue), "OK");
  EXPECT_EQ(Captions(), std::vector<std::string>{"Media Type Mismatch"});
  auto d = discfix::DecodeDisc(drives_[0]);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->medium, "cd-rw");
  EXPECT_EQ(d->state, "complete");
  g_shown.clear();
  // Declined, it is ejected and the drive waits for another disc, which does not come.
  ASSERT_TRUE(discfix::WriteBlankDisc(drives_[1], "cd-rw"));
  g_answers = {7, 7};
  EXPECT_EQ(Write(2, cue), "user abort");
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Media Type Mismatch", "Drive Not Ready"}));
  ExpectBlankOf(drives_[1], "cd-rw");
  g_shown.clear();
}

// Each disc the writer cannot use is named for what it is, and left as it was.
TEST_F(ZavDiscs, DiscsTheWriterCannotUseAreNamed) {
  MakeWav(Case("songs/a.wav"), 2.0, 440);
  std::string cue = WriteCue({{Case("songs/a.wav"), 0}}, false);
  ASSERT_EQ(Write(2, cue), "OK");  // a written disc to copy from
  const std::string written = Slurp(drives_[1] + "/disc.txt");
  struct Case {
    std::string disc;  // disc.txt of the writer's disc
    std::string caption, cause, result;
  } cases[] = {
      {"melodane-virtual-disc 1\nstate blank\nmedium dvd\n", "Unusable Disc", "is a DVD", "destination disc corrupted"},
      {std::regex_replace(written, std::regex("medium cd-r"), "medium cd-rom"), "Unusable Disc", "CD-ROM",
       "destination disc corrupted"},
      {written, "Unusable Disc", "CD-R in the Write drive has already been written", "destination disc corrupted"},
      {std::regex_replace(written, std::regex("medium cd-r"), "medium cd-rw"), "Unusable Disc",
       "must be blanked", "destination disc corrupted"},
      // Too small for the songs: refused before any sector is written, with the library's own code.
      {"melodane-virtual-disc 1\nstate blank\nmedium cd-r\ncapacity 200\n", "", "",
       "not enough space available on the mounted disc"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cause);
    fs::remove_all(drives_[0]);
    fs::copy(drives_[1], drives_[0]);
    std::ofstream(drives_[0] + "/disc.txt", std::ios::trunc) << k.disc;
    g_shown.clear();
    g_answers = {6, 2};  // a CD-RW is accepted, the unusable disc not replaced
    EXPECT_EQ(Write(1, cue), k.result);
    if (!k.caption.empty()) {
      ASSERT_FALSE(g_shown.empty());
      EXPECT_EQ(g_shown.back().caption, k.caption);
      EXPECT_NE(g_shown.back().text.find(k.cause), std::string::npos) << g_shown.back().text;
    }
    EXPECT_EQ(Slurp(drives_[0] + "/disc.txt"), k.disc);
  }
  // A duplicate onto a written disc takes it out and says why with its prompt.
  fs::remove_all(drives_[0]);
  fs::copy(drives_[1], drives_[0]);
  g_shown.clear();
  g_answers = {7};
  EXPECT_STREQ(ZavDupeDisc(2, 0, 1, 0, nullptr, "", 0, &abort_), "destination device not ready");
  ASSERT_EQ(Captions(), std::vector<std::string>{"Drive Not Ready"});
  EXPECT_NE(g_shown[0].text.find("CD-R in the Write drive has already been written"), std::string::npos) << g_shown[0].text;
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// A finished disc of two audio tracks, the second with graphics after a 20-sector pre-gap.
discfix::FixtureDisc TwoTrackDisc(uint32_t seed) {
  std::mt19937 rng(seed);
  discfix::FixtureDisc disc;
  disc.tracks.push_back({RandomBytes(rng, 2352 * 40), {}, 0, 0});
  disc.tracks.push_back({RandomBytes(rng, 2352 * 30), RandomBytes(rng, 96 * 30), 20, 0});
  return disc;
}

// What the engine's log printed while `call` ran.
std::string LogOf(const std::function<void()>& call) {
  testing::internal::CaptureStdout();
  call();
  return testing::internal::GetCapturedStdout();
}

// A duplicate reads the source's layout (pre-gaps, codes, texts) once, not again at every track
// while the writer waits, and the writer is fed from what was read ahead into the engine's cache:
// a drive without buffer under-run protection, whose disc a dry buffer spoils, is kept fed.
TEST_F(ZavDiscs, ADuplicateReadsTheLayoutOnceAndAheadOfTheWriter) {
  setenv("MELODANE_EMULATED_UNDERRUN_PROTECTION", "off", 1);
  MakeWav(Case("songs/a.wav"), 1.5, 440);
  constexpr int kTracks = 12;
  const std::string cue = Case("twelve.inf");
  {
    std::ofstream out(cue);
    out << "[ROVEroZizaz]\nUPC=0123456789012\nCDTEXT_Enable=1\nCDTEXT_Title=Twelve\n";
    for (int t = 0; t < kTracks; ++t)
      out << "[TRACK" << (t < 10 ? "0" : "") << t << "]\nPathName=" << Case("songs/a.wav") << "\nIndex00="
          << (t ? 75 : 0) << "\nISRC=USABC26000" << (t < 10 ? "0" : "") << t << "\n";
  }
  ASSERT_EQ(Write(1, cue), "OK");
  const std::string trace = Case("trace.txt");
  setenv("MELODANE_SCSI_TRACE", trace.c_str(), 1);
  std::string result;
  const std::string log = LogOf([&] { result = ZavDupeDisc(1, 0, 2, 0, nullptr, "", 0, &abort_); });
  unsetenv("MELODANE_SCSI_TRACE");
  unsetenv("MELODANE_EMULATED_UNDERRUN_PROTECTION");
  EXPECT_EQ(result, "OK") << log;
  const std::string t = Slurp(trace);
  EXPECT_EQ(TraceOf(t, "43 00 05").size(), 1u);  // the CD-Text
  EXPECT_EQ(TraceOf(t, "42 00 40 02").size(), 1u);  // the catalogue number
  EXPECT_EQ(TraceOf(t, "42 00 40 03").size(), static_cast<size_t>(kTracks));  // an ISRC each
  EXPECT_NE(log.find("the write cache held up to "), std::string::npos) << log;
  const std::string disc = Slurp(drives_[0] + "/disc.txt");
  EXPECT_NE(disc.find("track 12 "), std::string::npos) << disc;
  EXPECT_EQ(Slurp(drives_[1] + "/disc.txt"), disc);
  EXPECT_TRUE(Slurp(drives_[1] + "/sectors.bin") == Slurp(drives_[0] + "/sectors.bin"));
}

// The audio of raw sectors, sector after sector.
std::string AudioOfSectors(const std::string& sectors) {
  std::string audio;
  for (size_t s = 0; s + 2448 <= sectors.size(); s += 2448) audio += sectors.substr(s, 2352);
  return audio;
}

// A track read to ".bin" holds its sectors whole (their subcode: below), whatever the raw switch;
// ".wav" holds the audio; a name the image writer cannot fill is refused in words.
TEST_F(ZavDiscs, ReadTrackWritesRawSectorsOrAWavByTheName) {
  ASSERT_TRUE(discfix::WriteFixtureDisc(drives_[0], TwoTrackDisc(5)));
  const std::string sectors = Slurp(drives_[0] + "/sectors.bin");
  ASSERT_EQ(sectors.size(), 90u * 2448);
  const std::string track2 = sectors.substr(60 * 2448, 30 * 2448);
  std::string track2Audio;
  for (size_t s = 0; s < 30; ++s) track2Audio += track2.substr(s * 2448, 2352);
  ASSERT_EQ(ZavGetTOC(1, &abort_, 0, nullptr, nullptr), 1);

  struct Want {
    const char* name;
    int rawSwitch;
    bool sectors;  // raw sectors, else a WAV
  };
  for (const Want& c : {Want{"t.bin", 0, true}, Want{"t.BIN", 1, true}, Want{"t.wav", 1, false}, Want{"t.Wav", 0, false}}) {
    std::string out = Case(c.name);
    ASSERT_EQ(ZavReadTrack(1, out.data(), c.rawSwitch, &abort_, nullptr, 0, nullptr), 1) << c.name;
    const std::string file = Slurp(out);
    if (c.sectors) {
      EXPECT_EQ(file.size(), track2.size()) << c.name;
      EXPECT_TRUE(AudioOfSectors(file) == track2Audio) << c.name;
    } else {
      ASSERT_EQ(file.size(), 44 + track2Audio.size()) << c.name;
      EXPECT_EQ(file.compare(0, 4, "RIFF"), 0);
      EXPECT_TRUE(file.substr(44) == track2Audio) << c.name;
    }
    fs::remove(out);
  }
  // Track 1 runs from the first sector to the pre-gap of track 2.
  std::string first = Case("one.bin");
  ASSERT_EQ(ZavReadTrack(0, first.data(), 0, &abort_, nullptr, 0, nullptr), 1);
  const std::string firstFile = Slurp(first);
  EXPECT_EQ(firstFile.size(), 40u * 2448);
  EXPECT_TRUE(AudioOfSectors(firstFile) == AudioOfSectors(sectors.substr(0, 40 * 2448)));

  for (const char* name : {"", "t.mp3", "t.iso", "track"}) {
    std::string out = name[0] ? Case(name) : "";
    int result = 1;
    std::string log = LogOf([&] { result = ZavReadTrack(1, out.data(), 0, &abort_, nullptr, 0, nullptr); });
    EXPECT_EQ(result, 0) << name;
    EXPECT_NE(log.find(name[0] ? "a track is written as a .bin, .wav or .wma file" : "no destination file"),
              std::string::npos)
        << log;
    EXPECT_FALSE(name[0] && fs::exists(out)) << name;
  }
  EXPECT_EQ(ZavReadTrack(1, nullptr, 1, &abort_, nullptr, 0, nullptr), 0);
  EXPECT_TRUE(Captions().empty());
}

// Hands out the subcode of a song as the CD+G engine reads it.
struct SubcodeOfSong : CdgSourceSink {
  std::vector<uint8_t> subcode;
  size_t audioBytes = 0;
  bool Reading() const override { return true; }
  void OnPositioned(uint32_t) override {}
  bool OnBlock(uint8_t*, uint32_t audio, const uint8_t* sub, uint32_t subBytes) override {
    audioBytes += audio;
    subcode.insert(subcode.end(), sub, sub + subBytes);
    return true;
  }
};

// A track read to ".bin" is a BIN song as the program's own imports are: the same bytes as the
// import's rip of the track, whose packs the CD+G engine reads as the track's .cdg.
TEST_F(ZavDiscs, ReadTrackToBinIsABinSongWithItsGraphics) {
  const discfix::FixtureDisc disc = TwoTrackDisc(7);
  ASSERT_TRUE(discfix::WriteFixtureDisc(drives_[0], disc));
  const std::string imported = Case("imported.bin");
  {
    CDeviceManager* drives = GetDeviceManager(nullptr);
    ASSERT_EQ(drives->LoadToc(0, false, false), 2);
    ASSERT_TRUE(drives->RipTrack(imported.c_str(), 1, true));
    DeleteDeviceManager();
  }
  const std::string song = Slurp(imported);
  ASSERT_EQ(song.size(), 30u * 2448);
  ASSERT_EQ(ZavGetTOC(1, &abort_, 0, nullptr, nullptr), 1);
  const std::vector<discfix::Pack> written = discfix::PacksOf(disc.tracks[1].cdg);
  for (int rawSwitch : {0, 1}) {
    std::string out = Case("read.bin");
    ASSERT_EQ(ZavReadTrack(1, out.data(), rawSwitch, &abort_, nullptr, 0, nullptr), 1);
    EXPECT_TRUE(Slurp(out) == song) << "raw switch " << rawSwitch;

    SubcodeOfSong played;
    std::string why;
    ASSERT_EQ(CdgRawFileSource(out).Read(played, 0, &why), CdgSource::End::Whole) << why;
    EXPECT_EQ(played.audioBytes, 30u * 2352);
    // Each sector plays the packs written with it (command, instruction and data). The track
    // ends the disc, which does not hold the symbols that its last 7 packs spread past its end.
    const size_t packs = played.subcode.size() / 24;
    ASSERT_EQ(packs, written.size());
    for (size_t p = 0; p + 7 < packs; ++p)
      for (int i = 0; i < 24; ++i)
        if (i < 2 || (i >= 4 && i < 20))
          ASSERT_EQ(played.subcode[p * 24 + i] & 0x3F, written[p][i]) << "raw switch " << rawSwitch << " pack " << p;
    fs::remove(out);
  }
}

// A track read to ".wma" is a WMA file that FFmpeg decodes to the track's audio, without the
// pre-gap before it; where the file cannot be made, the log says why.
TEST_F(ZavDiscs, ReadTrackEncodesAWmaFile) {
  discfix::FixtureDisc disc;
  disc.tracks.push_back({fixtures::ToBytes(fixtures::Tone(2.0, 44100, 2, {440.0})), {}, 0, 0});
  // Two tones of no common period short of a second, so that only one delay lines them up.
  const auto tone = fixtures::Tone(3.0, 44100, 2, {661.0, 997.0});
  disc.tracks.push_back({fixtures::ToBytes(tone), {}, 20, 0});
  ASSERT_TRUE(discfix::WriteFixtureDisc(drives_[0], disc));
  ASSERT_EQ(ZavGetTOC(1, &abort_, 0, nullptr, nullptr), 1);

  std::string out = Case("track.WMA");
  ProgressLog progress;
  g_progress = &progress;
  ASSERT_EQ(ZavReadTrack(1, out.data(), 0, &abort_, reinterpret_cast<void*>(&OnProgress), 0, nullptr), 1);
  EXPECT_EQ(progress.calls.front(), (std::pair<std::string, int>{"Importing Track #02...", 0}));
  EXPECT_EQ(progress.calls.back(), (std::pair<std::string, int>{"Finalizing file...", 100}));
  EXPECT_FALSE(fs::exists(out + ".writing"));

  std::string probe;
  ASSERT_EQ(testenv::Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
                          "default=nw=1", out},
                         &probe),
            0);
  EXPECT_EQ(probe, "codec_name=wmav2\nsample_rate=44100\nchannels=2\n");
  const std::vector<int16_t> decoded = fixtures::FfmpegDecode(out);
  const size_t frames = tone.size() / 2, got = decoded.size() / 2;
  // The track from its first sample, with at most the encoder's frame of padding and its delay
  // after it; the pre-gap would add 11760 frames.
  EXPECT_GE(got, frames);
  EXPECT_LE(got, frames + 4096);
  ASSERT_GE(got, frames);
  EXPECT_NEAR(fixtures::PeakFrequency(decoded, 0, 22050, 22050, 500, 1500), 661.0, 1.0);
  EXPECT_NEAR(fixtures::PeakFrequency(decoded, 1, 22050, 22050, 500, 1500), 997.0, 1.0);
  // Sample for sample the decoded sound is the track's, from its start, to within the loss of the
  // coding: its error is far below the signal.
  auto errorAt = [&](size_t first, size_t count) {
    double sum = 0;
    for (size_t i = 2 * first; i < 2 * (first + count); ++i) {
      double d = double(decoded[i]) - tone[i];
      sum += d * d;
    }
    return std::sqrt(sum / double(2 * count));
  };
  EXPECT_LT(errorAt(0, frames), fixtures::Rms(tone, -1, 0, frames) / 30);

  std::string nowhere = Case("no-such-folder/track.wma");
  std::string log = LogOf([&] { EXPECT_EQ(ZavReadTrack(1, nowhere.data(), 0, &abort_, nullptr, 0, nullptr), 0); });
  EXPECT_NE(log.find("as WMA: cannot create"), std::string::npos) << log;
  EXPECT_TRUE(Captions().empty());
}

// Only an audio disc is cached: a data disc, or one whose first session holds a data track,
// leaves no TOC for the track exports, and the TOC of the disc read before is gone too.
TEST_F(ZavDiscs, ADataDiscLeavesNoCachedToc) {
  ASSERT_TRUE(discfix::WriteFixtureDisc(drives_[1], TwoTrackDisc(6)));
  discfix::FixtureDisc data = TwoTrackDisc(7), mixed = TwoTrackDisc(8);
  data.tracks.pop_back();
  data.tracks[0].control = 4;
  mixed.tracks[1].control = 4;
  for (const auto& [what, disc] : {std::pair{"data", data}, std::pair{"mixed", mixed}}) {
    ASSERT_TRUE(discfix::WriteFixtureDisc(drives_[0], disc)) << what;
    ASSERT_EQ(ZavGetTOC(2, &abort_, 0, nullptr, nullptr), 1) << what;
    unsigned long w1 = 0, w2 = 0;
    ASSERT_EQ(ZavGetTrackInfo(0, &w1, &w2, nullptr, nullptr, nullptr), 1);

    char artist[241] = "", title[241] = "";
    EXPECT_EQ(ZavGetTOC(1, &abort_, 1, artist, title), 0) << what;
    EXPECT_EQ(ZavGetTrackInfo(0, &w1, &w2, nullptr, nullptr, nullptr), 0) << what;
    EXPECT_EQ(ZavValidateTOC(), 0) << what;
    EXPECT_EQ(ZavGetNumTracks(&abort_), 0u) << what;
    std::string out = Case("data.wav");
    EXPECT_EQ(ZavReadTrack(0, out.data(), 0, &abort_, nullptr, 0, nullptr), 0) << what;
    EXPECT_FALSE(fs::exists(out));
  }
  // No lookup was tried for either.
  EXPECT_TRUE(Captions().empty());
}

// Whatever a prompt handler or a progress function throws ends the export with its failure
// value and the reason in the log; what the export had open is closed, so the next call works.
TEST_F(ZavDiscs, NoExceptionCrossesTheInterface) {
  MakeWav(Case("songs/a.wav"), 4.0, 440);
  const std::string cue = WriteCue({{Case("songs/a.wav"), 0}}, false);
  const std::vector<std::pair<std::function<void()>, std::string>> throws = {
      {[] { throw std::runtime_error("the prompt broke"); }, "the prompt broke"},
      {[] { throw std::bad_alloc(); }, "std::bad_alloc"},
      {[] { throw 7; }, "an exception of an unknown kind"},
  };
  for (const auto& entry : throws) {
    const std::function<void()>& thrower = entry.first;
    const std::string& reason = entry.second;
    // A prompt: the empty tray's "Drive Not Ready", and the lookup's "FreeDB Reply".
    fs::remove_all(drives_[0]);
    g_onPrompt = [&](const std::string&) { thrower(); };
    std::string result;
    std::string log = LogOf([&] { result = Write(1, cue); });
    EXPECT_EQ(result, "unknown error") << reason;
    EXPECT_NE(log.find("ZavWriteDisc failed: " + reason), std::string::npos) << log;
    log = LogOf([&] { result = ZavDupeDisc(1, 0, 2, 0, nullptr, "", 0, &abort_); });
    EXPECT_EQ(result, "unknown error") << reason;
    EXPECT_NE(log.find("ZavDupeDisc failed: " + reason), std::string::npos) << log;
    ASSERT_TRUE(discfix::WriteFixtureDisc(drives_[0], TwoTrackDisc(9)));
    char artist[241] = "", title[241] = "";
    log = LogOf([&] { EXPECT_EQ(ZavGetTOC(1, &abort_, 1, artist, title), 0) << reason; });
    EXPECT_NE(log.find("ZavGetTOC failed: " + reason), std::string::npos) << log;
    EXPECT_EQ(ZavGetTrackInfo(0, nullptr, nullptr, nullptr, nullptr, nullptr), 0) << "a TOC was left cached";
    g_onPrompt = nullptr;
    g_shown.clear();
  }

  // A progress function that throws half way: the write, the read and the duplication end
  // with their failure and leave no half file behind; a burn stopped half way leaves the disc
  // unusable, as a stopped burn does.
  static std::function<void()> thrower;
  auto progress = reinterpret_cast<void*>(+[](const char*, int percent, int) {
    if (percent >= 50) thrower();
  });
  for (const auto& entry : throws) {
    fs::remove_all(drives_[0]);
    ASSERT_TRUE(discfix::WriteBlankDisc(drives_[0]));
    thrower = [&] {
      WaitUntilWriting(drives_[0]);
      entry.first();
    };
    const std::string& reason = entry.second;
    std::string log = LogOf([&] {
      EXPECT_STREQ(ZavWriteDisc(1, 0, progress, cue.c_str(), 0, &abort_), "unknown error") << reason;
    });
    EXPECT_NE(log.find("ZavWriteDisc failed: " + reason), std::string::npos) << log;
    ExpectUnusable(drives_[0]);
  }
  ASSERT_TRUE(discfix::WriteFixtureDisc(drives_[0], TwoTrackDisc(10)));
  ASSERT_EQ(ZavGetTOC(1, &abort_, 0, nullptr, nullptr), 1);
  for (const char* name : {"t.wav", "t.bin"}) {
    std::string out = Case(name);
    std::string log = LogOf([&] { EXPECT_EQ(ZavReadTrack(1, out.data(), 0, &abort_, progress, 0, nullptr), 0); });
    EXPECT_NE(log.find("ZavReadTrack failed: "), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(out)) << name;
    EXPECT_FALSE(fs::exists(out + ".writing")) << name;
  }
  thrower = [&] {
    WaitUntilWriting(drives_[1]);
    throw std::runtime_error("progress");
  };
  EXPECT_STREQ(ZavDupeDisc(1, 0, 2, 0, progress, Case("image/IMAGE.CDI").c_str(), 0, &abort_), "unknown error");
  ExpectUnusable(drives_[1]);
  ASSERT_TRUE(discfix::WriteBlankDisc(drives_[1]));
  EXPECT_FALSE(abort_.IsSet());

  // Everything still works.
  std::string out = Case("after.bin");
  EXPECT_EQ(ZavReadTrack(1, out.data(), 0, &abort_, reinterpret_cast<void*>(&OnProgress), 0, nullptr), 1);
  EXPECT_STREQ(ZavDupeDisc(1, 0, 2, 0, reinterpret_cast<void*>(&OnProgress), "", 0, &abort_), "OK");
  auto from = discfix::DecodeDisc(drives_[0]), to = discfix::DecodeDisc(drives_[1]);
  ASSERT_TRUE(from && to);
  // The copy's tracks are lengthened to the shortest a CD takes; what they hold is the source's.
  ASSERT_EQ(to->tracks.size(), 2u);
  EXPECT_TRUE(TrackAudio(*to, 0, 40 * 2352) == TrackAudio(*from, 0, 40 * 2352));
  EXPECT_TRUE(TrackAudio(*to, to->tracks[1].lba, 30 * 2352) == TrackAudio(*from, 60, 30 * 2352));
  EXPECT_EQ(Slurp(out).size(), 30u * 2448);
}

TEST(ZavEngine, WithoutEmulationTheRealDrivesAreListed) {
  unsetenv("MELODANE_EMULATED_DRIVES");
  int real = 0;
  if (fs::exists("/sys/class/block"))
    for (const auto& e : fs::directory_iterator("/sys/class/block"))
      real += e.path().filename().string().rfind("sr", 0) == 0;
  ASSERT_EQ(ZavInit(nullptr), 1);
  EXPECT_EQ(ZavGetDeviceCount(), 1 + real);
  platform::Event abort;
  // A machine without drives has no device to write to; real drives are written (and would wait for a disc).
  if (real == 0) {
    EXPECT_STREQ(ZavWriteDisc(1, 0, nullptr, "/nonexistent.inf", 0, &abort), "no compatible destination found");
  }
  ZavDeInit();
}

TEST(ZavEngine, InitAndDeInitFromTwoThreadsAndTwice) {
  setenv("MELODANE_EMULATED_DRIVES", Case("d").c_str(), 1);
  EXPECT_EQ(ZavGetDeviceCount(), 0);
  EXPECT_STREQ(ZavWriteDisc(1, 0, nullptr, "x", 0, nullptr), "unable to initialize PFC");
  std::atomic<int> failures{0};
  auto worker = [&](bool deinit) {
    for (int i = 0; i < 200; ++i) {
      if (ZavInit(nullptr) != 1) ++failures;
      int n = ZavGetDeviceCount();
      if (n != 0 && n != 2) ++failures;
      if (deinit && i % 3 == 0) ZavDeInit();
    }
  };
  std::thread a(worker, true), b(worker, false);
  a.join();
  b.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(ZavInit(nullptr), 1);
  EXPECT_EQ(ZavInit(nullptr), 1);
  EXPECT_EQ(ZavGetDeviceCount(), 2);
  ZavDeInit();
  ZavDeInit();
  EXPECT_EQ(ZavGetDeviceCount(), 0);
}

TEST_F(ZavDiscs, ProbeToolBurnsAndLists) {
  MakeWav(Case("songs/a.wav"), 2.0, 440);
  std::string cue = WriteCue({{Case("songs/a.wav"), 0}}, false);
  std::string probe = testenv::BuiltProgram("tools/zav-probe"), out;
  ASSERT_EQ(testenv::Run({probe, "devices"}, &out), 0);
  EXPECT_NE(out.find("0\t(image device)\tyes\tyes\n1\tvcd0 MELODANE EMULATED CD-RW 1.0\tyes\tyes\n2\tvcd1 "), std::string::npos) << out;
  ASSERT_EQ(testenv::Run({probe, "write", cue, "--device", "2", "--test"}, &out), 0);
  EXPECT_NE(out.find("result: 0 OK"), std::string::npos) << out;
  ExpectBlank(drives_[1]);
  ASSERT_EQ(testenv::Run({probe, "write", cue, "--device", "2"}, &out), 0);
  ASSERT_EQ(testenv::Run({probe, "toc", "2"}, &out), 0);
  EXPECT_NE(out.find("1\t0\t302\t0\n"), std::string::npos) << out;
  // A second write to the finished disc: the prompt is answered No by default.
  EXPECT_EQ(testenv::Run({probe, "write", cue, "--device", "2"}, &out), 1);
  EXPECT_NE(out.find("result: 13 destination disc corrupted"), std::string::npos) << out;
  EXPECT_EQ(testenv::Run({probe, "write", cue, "--device", "9"}, &out), 1);
  EXPECT_NE(out.find("result: 7 no compatible destination found"), std::string::npos) << out;
}

}  // namespace
