#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "drives/DriveLayer.h"
#include "drives/RawReader.h"
#include "drives/UiThread.h"
#include "shell/ScriptedUiServices.h"
#include "shell/UiServices.h"
#include "platform/sync/Event.h"
#include "tests/drives/DriveTestSupport.h"
#include "tests/support/TestEnv.h"

using namespace drivetest;

namespace {

constexpr size_t kSector = discfix::kSector, kAudio = discfix::kAudio;

// A disc of a short first track and a CD+G second track behind a pre-gap.
struct KaraokeDisc {
  uint32_t firstSectors = 20, pregap = 30, sectors = 120;
  std::vector<uint8_t> audio, cdg;
  discfix::FixtureDisc disc;
  uint32_t secondLba() const { return firstSectors + pregap; }

  explicit KaraokeDisc(uint32_t seed = 9, uint32_t length = 120) {
    sectors = length;
    audio = RandomAudio(sectors, seed);
    cdg = RandomCdg(sectors, seed + 1);
    discfix::FixtureTrack one;
    one.audio = RandomAudio(firstSectors, seed + 2);
    one.cdg = RandomCdg(firstSectors, seed + 3);
    discfix::FixtureTrack two;
    two.audio = audio;
    two.cdg = cdg;
    two.pregap = pregap;
    disc.tracks = {one, two};
  }
  // Corrupts `count` symbols of every logical pack of track 2, at symbols picked from `where`.
  void Corrupt(int count, const std::vector<int>& where) {
    const size_t first = static_cast<size_t>(secondLba()) * 4;
    for (size_t p = 0; p < sectors * 4u; ++p)
      for (int e = 0; e < count; ++e)
        disc.faults.push_back({first + p, where[(p + static_cast<size_t>(e)) % where.size()] , static_cast<uint8_t>(1 + (p + e) % 63)});
  }
};

void Prepare(const KaraokeDisc& k, const std::string& folder) {
  ASSERT_TRUE(discfix::WriteFixtureDisc(folder, k.disc));
  UseEmulatedDrives({folder});
  CDeviceManager* m = GetDeviceManager(nullptr);
  ASSERT_EQ(m->GetDriveCount(), 1);
  ASSERT_EQ(m->LoadToc(0, false, false), 2);
}

// Rips track 1 with its subcode and checks that every sector came, with the disc's audio.
void RipWhole(const KaraokeDisc& k, const std::string& out, std::vector<uint8_t>* bin) {
  RawReadReport report;
  ASSERT_TRUE(GetDeviceManager()->RipTrack(out.c_str(), 1, true, &report));
  EXPECT_EQ(report.sectorsRead, k.sectors);
  EXPECT_EQ(report.sectorsLost, 0);
  *bin = ReadFile(out);
  ASSERT_EQ(bin->size(), k.sectors * kSector);
  for (uint32_t s = 0; s < k.sectors; ++s)
    ASSERT_EQ(std::memcmp(bin->data() + s * kSector, k.audio.data() + s * kAudio, kAudio), 0) << "sector " << s;
}

TEST(RipTrack, CdgTrackWithUpToTwoBadSymbolsPerPackRipsToTheGeneratedPacks) {
  for (int bad : {0, 1, 2}) {
    KaraokeDisc k;
    k.Corrupt(bad, {0, 3, 7, 12, 19, 22, 1});
    const std::string folder = DiscFolder("disc" + std::to_string(bad)), out = DiscFolder("rip.bin");
    Prepare(k, folder);
    std::vector<uint8_t> bin;
    ASSERT_NO_FATAL_FAILURE(RipWhole(k, out, &bin));
    std::vector<discfix::Pack> ripped = discfix::RippedPacks(bin), logical = discfix::PacksOf(k.cdg);
    // Every sector holds its own packs. Track 2 ends the disc, so the symbols that its last 7
    // packs spread past its end are not on it.
    ASSERT_EQ(ripped.size(), logical.size());
    for (size_t q = 0; q + 7 < ripped.size(); ++q) {
      EXPECT_TRUE(discfix::SameData(ripped[q], logical[q])) << bad << " bad symbols, pack " << q;
      EXPECT_TRUE(discfix::ParityOk(ripped[q])) << "pack " << q;
    }
    // Track 1 (with the pre-gap of track 2) is followed by sectors that complete its last packs.
    const std::string one = DiscFolder("rip1.bin");
    ASSERT_TRUE(GetDeviceManager()->RipTrack(one.c_str(), 0, true));
    ripped = discfix::RippedPacks(ReadFile(one));
    logical = discfix::PacksOf(k.disc.tracks[0].cdg);
    ASSERT_EQ(ripped.size(), (k.firstSectors + k.pregap) * 4u);
    for (size_t q = 0; q < ripped.size(); ++q)
      EXPECT_TRUE(discfix::SameData(ripped[q], q < logical.size() ? logical[q] : discfix::Pack{})) << "track 1 pack " << q;
    DeleteDeviceManager();
  }
}

TEST(RipTrack, AnUncorrectablePackStaysAsRead) {
  KaraokeDisc k;
  const size_t target = 40;  // logical pack of track 2
  const size_t first = static_cast<size_t>(k.secondLba()) * 4;
  for (int at : {5, 9, 14}) k.disc.faults.push_back({first + target, at, static_cast<uint8_t>(at)});
  Prepare(k, DiscFolder("disc"));
  const std::string out = DiscFolder("rip.bin");
  ASSERT_TRUE(GetDeviceManager()->RipTrack(out.c_str(), 1, true));
  std::vector<discfix::Pack> ripped = discfix::RippedPacks(ReadFile(out)), logical = discfix::PacksOf(k.cdg);
  discfix::Pack expected = discfix::WithParity(logical[target]);
  for (int at : {5, 9, 14}) expected[at] ^= static_cast<uint8_t>(at);
  EXPECT_EQ(ripped[target], expected);
  EXPECT_TRUE(discfix::SameData(ripped[target + 1], logical[target + 1]));
}

TEST(RipTrack, WavRipHoldsTheAudioWithItsRealSize) {
  discfix::FixtureDisc d;
  discfix::FixtureTrack t;
  t.audio = RandomAudio(1000, 4);
  d.tracks = {t};
  const std::string folder = DiscFolder("disc"), out = DiscFolder("rip.wav");
  ASSERT_TRUE(discfix::WriteFixtureDisc(folder, d));
  UseEmulatedDrives({folder});
  CDeviceManager* m = GetDeviceManager(nullptr);
  ASSERT_EQ(m->LoadToc(0, false, false), 1);
  ASSERT_TRUE(m->RipTrack(out.c_str(), 0, false));
  std::vector<uint8_t> wav = ReadFile(out);
  ASSERT_EQ(wav.size(), 2352044u);
  auto le32 = [&](size_t at) { return wav[at] | (wav[at + 1] << 8) | (wav[at + 2] << 16) | (uint32_t(wav[at + 3]) << 24); };
  EXPECT_EQ(le32(4), 2352036u);
  EXPECT_EQ(le32(40), 2352000u);
  EXPECT_EQ(std::memcmp(wav.data() + 44, t.audio.data(), t.audio.size()), 0);
  if (testenv::HaveProgram("sox")) {
    const std::string raw = DiscFolder("sox.raw");
    ASSERT_EQ(testenv::Run({"sox", out, "-t", "raw", "-e", "signed", "-b", "16", raw}), 0);
    EXPECT_EQ(ReadFile(raw), t.audio);
  }
}

TEST(ReadRawTrack, ReadsInBatchesOf26) {
  discfix::FixtureDisc d;
  discfix::FixtureTrack t;
  t.audio = RandomAudio(30, 2);
  d.tracks = {t};
  const std::string folder = DiscFolder("disc");
  ASSERT_TRUE(discfix::WriteFixtureDisc(folder, d));
  UseEmulatedDrives({folder});
  ScriptedProvider p;
  CDeviceManager* m = GetDeviceManager(nullptr);
  ASSERT_EQ(m->LoadToc(0, false, false), 1);
  p.ClearLog();
  ASSERT_TRUE(m->RipTrack(DiscFolder("rip.bin").c_str(), 0, true));
  std::vector<std::pair<uint32_t, int>> reads;
  bool speedFirst = false;
  for (const Sent& s : p.Log()) {
    if (s.cdb[0] == 0xBB) {
      speedFirst = reads.empty();
      EXPECT_EQ(s.cdb.size(), 12u);
      EXPECT_EQ(s.direction, platform::scsi::Direction::None);
      EXPECT_EQ(s.cdb[2], 0xFF);
      EXPECT_EQ(s.cdb[3], 0xFF);
    }
    if (s.cdb[0] == 0xBE) {
      reads.emplace_back((s.cdb[2] << 24) | (s.cdb[3] << 16) | (s.cdb[4] << 8) | s.cdb[5], s.cdb[8]);
      EXPECT_EQ(s.cdb[9], 0xF8);
      EXPECT_EQ(s.cdb[10], 0x01);
      EXPECT_EQ(s.length, s.cdb[8] * kSector);
    }
  }
  EXPECT_TRUE(speedFirst);
  EXPECT_EQ(reads, (std::vector<std::pair<uint32_t, int>>{{0, 26}, {26, 4}}));
}

TEST(SetCdSpeed, SendsTwelveBytesWithoutDataAndClampsSpeeds) {
  UseEmulatedDrives({DiscFolder("a")});
  ScriptedProvider p;
  ASSERT_TRUE(EnumerateDrives());
  ASSERT_TRUE(OpenDrive(0));
  struct Case { int read, write; uint16_t readKb, writeKb; } cases[] = {
      {1, 55, 176, 9680}, {10, 0, 1760, 0xFFFF}, {56, -3, 0xFFFF, 0xFFFF}, {0x7FFFFFFF, 24, 0xFFFF, 4224}};
  for (const Case& c : cases) {
    p.ClearLog();
    EXPECT_TRUE(SetCdSpeed(c.read, c.write));
    auto log = p.Log();
    ASSERT_EQ(log.size(), 1u);
    const auto& cdb = log[0].cdb;
    ASSERT_EQ(cdb.size(), 12u);
    EXPECT_EQ(log[0].direction, platform::scsi::Direction::None);
    EXPECT_EQ(log[0].length, 0u);
    EXPECT_EQ((cdb[2] << 8) | cdb[3], c.readKb);
    EXPECT_EQ((cdb[4] << 8) | cdb[5], c.writeKb);
  }
  // The drive reports the speed it now reads at.
  ASSERT_TRUE(SetCdSpeed(10, 0));
  std::vector<uint8_t> page(64, 0);
  const uint8_t modeSense[10] = {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 64, 0};
  ASSERT_TRUE(SendDriveCommand(modeSense, 10, platform::scsi::Direction::In, page.data(), page.size(), 1000).ok);
  EXPECT_EQ((page[8 + 14] << 8) | page[8 + 15], 1760);
  EXPECT_EQ((page[8 + 20] << 8) | page[8 + 21], 8448);
}

// The READ CDs of a rip, by first sector and count, in the order sent.
std::vector<std::pair<uint32_t, int>> ReadsOf(ScriptedProvider& p) {
  std::vector<std::pair<uint32_t, int>> reads;
  for (const Sent& s : p.Log())
    if (s.cdb[0] == 0xBE)
      reads.emplace_back((s.cdb[2] << 24) | (s.cdb[3] << 16) | (s.cdb[4] << 8) | s.cdb[5],
                         (s.cdb[6] << 16) | (s.cdb[7] << 8) | s.cdb[8]);
  return reads;
}

int Count(const std::vector<std::pair<uint32_t, int>>& reads, uint32_t lba, int count) {
  return static_cast<int>(std::count(reads.begin(), reads.end(), std::make_pair(lba, count)));
}

// Unreadable sectors, and sectors a READ CD returns short with GOOD status, are tried again, then
// sector by sector. Before 90 % of the track they fail the read; after it the read ends early with
// the rest counted as lost. Either way the rip fails and leaves no file; a read that ends early
// keeps only sectors as the disc holds them.
TEST(RipTrack, UnreadableAndShortSectorsAreRetriedThenFailTheRipAndLeaveNoFile) {
  struct Case {
    uint32_t sectors, badAt;
    bool readOk;  // what the reader itself says
  } cases[] = {{120, 50, false}, {1000, 940, true}};
  for (const char* kind : {"unreadable", "short"}) {
    for (const Case& c : cases) {
      for (bool cdg : {true, false}) {
        const std::string what = std::string(kind) + " at " + std::to_string(c.badAt) + (cdg ? " cdg" : " wav");
        KaraokeDisc k(9, c.sectors);
        const uint32_t bad = k.secondLba() + c.badAt;
        k.disc.errorLines = {std::string(kind) + " " + std::to_string(bad) + " 3"};
        ScriptedProvider p;
        Prepare(k, DiscFolder(std::string(kind) + std::to_string(c.badAt) + (cdg ? "c" : "w")));
        const std::string out = DiscFolder(cdg ? "rip.bin" : "rip.wav");
        RawReadReport report;
        EXPECT_FALSE(GetDeviceManager()->RipTrack(out.c_str(), 1, cdg, &report)) << what;
        const int64_t read = c.badAt / 26 * 26;  // whole batches before the bad one
        EXPECT_EQ(report.sectorsRead, read) << what;
        EXPECT_EQ(report.sectorsLost, k.sectors - read) << what;
        EXPECT_FALSE(std::filesystem::exists(out)) << what;

        // The batch is tried three times, then its sectors one by one up to the bad one, which
        // is tried three times too.
        const auto reads = ReadsOf(p);
        const uint32_t batch = k.secondLba() + static_cast<uint32_t>(read);
        EXPECT_EQ(Count(reads, batch, static_cast<int>(std::min<uint32_t>(26, k.sectors - read))), 3) << what;
        for (uint32_t s = batch; s < bad; ++s) EXPECT_EQ(Count(reads, s, 1), 1) << what << " sector " << s;
        EXPECT_EQ(Count(reads, bad, 1), 3) << what;
        EXPECT_EQ(reads.back(), std::make_pair(bad, 1)) << what;
        for (const Sent& s : p.Log()) EXPECT_LE(s.timeoutMs, 30000u) << what << " op " << int(s.cdb[0]);

        int sectors = -1;
        std::string path = out;
        EXPECT_EQ(ReadRawTrack(1, path.data(), cdg, &sectors, nullptr, nullptr, nullptr), c.readOk) << what;
        EXPECT_EQ(sectors, read) << what;
        std::vector<uint8_t> file = ReadFile(out);
        if (!c.readOk) {
          EXPECT_FALSE(std::filesystem::exists(out)) << what;
        } else if (cdg) {
          ASSERT_EQ(file.size(), read * kSector) << what;
          for (int64_t s = 0; s < read; ++s)
            ASSERT_EQ(std::memcmp(file.data() + s * kSector, k.audio.data() + s * kAudio, kAudio), 0) << what;
        } else {
          ASSERT_EQ(file.size(), 44 + read * kAudio) << what;
          EXPECT_EQ(file[40] | (file[41] << 8) | (file[42] << 16) | (uint32_t(file[43]) << 24), read * kAudio);
          EXPECT_EQ(std::memcmp(file.data() + 44, k.audio.data(), read * kAudio), 0) << what;
        }
        DeleteDeviceManager();
      }
    }
  }
}

// A sector that fails its first reads and then reads is ripped whole: after a retry of the
// batch, or, when the batch fails every try, by reading it sector by sector.
TEST(RipTrack, ASectorThatReadsOnARetryIsRippedWhole) {
  for (int times : {1, 3}) {
    KaraokeDisc k;
    const uint32_t bad = k.secondLba() + 60, batch = k.secondLba() + 52;
    k.disc.errorLines = {"unreadable " + std::to_string(bad) + " 1 " + std::to_string(times)};
    ScriptedProvider p;
    Prepare(k, DiscFolder("disc" + std::to_string(times)));
    const std::string out = DiscFolder("rip.bin");
    std::vector<uint8_t> bin;
    ASSERT_NO_FATAL_FAILURE(RipWhole(k, out, &bin)) << times;
    const auto reads = ReadsOf(p);
    EXPECT_EQ(Count(reads, batch, 26), std::min(times + 1, 3)) << times;
    EXPECT_EQ(Count(reads, bad, 1), times == 3 ? 1 : 0) << times;
    DeleteDeviceManager();
  }
}

// A Cancel during the tries of a bad batch ends them: no further try, and no file.
TEST(RipTrack, ACancelEndsTheRetriesAndRemovesThePartialFile) {
  KaraokeDisc k;
  const uint32_t batch = k.secondLba() + 26;
  k.disc.unreadable = {{batch + 4, 1}};
  ScriptedProvider p;
  Prepare(k, DiscFolder("disc"));
  CDeviceManager* m = GetDeviceManager();
  p.fail = [&](const uint8_t* cdb) {
    if (cdb[0] == 0xBE && cdb[5] == static_cast<uint8_t>(batch)) m->GetAbortEvent()->Set();
    return false;
  };
  const std::string out = DiscFolder("rip.bin");
  RawReadReport report;
  EXPECT_FALSE(m->RipTrack(out.c_str(), 1, true, &report));
  EXPECT_TRUE(report.aborted);
  // The sectors of the first batch still waited for the packs that the second completes.
  EXPECT_EQ(report.sectorsRead, 0);
  EXPECT_EQ(report.sectorsLost, k.sectors);
  EXPECT_EQ(Count(ReadsOf(p), batch, 26), 1);
  EXPECT_EQ(ReadsOf(p).back(), std::make_pair(batch, 26));
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(ReadRawTrack, AnAbortSetBeforehandLeavesNoFileAndIsNotSwallowed) {
  KaraokeDisc k;
  Prepare(k, DiscFolder("disc"));
  CDeviceManager* m = GetDeviceManager();
  for (bool cdg : {true, false}) {
    platform::Event abort(platform::Event::Reset::Manual, true);
    std::string out = DiscFolder(cdg ? "a.bin" : "a.wav");
    int sectors = -1;
    RawReadReport report;
    EXPECT_FALSE(ReadRawTrack(1, out.data(), cdg, &sectors, nullptr, &abort, nullptr, &report));
    EXPECT_TRUE(report.aborted);
    EXPECT_EQ(sectors, 0);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // A Cancel pressed on the manager's event counts when no event is passed.
  m->GetAbortEvent()->Set();
  std::string out = DiscFolder("b.bin");
  EXPECT_FALSE(ReadRawTrack(1, out.data(), true, nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(m->GetAbortEvent()->IsSet());
  EXPECT_FALSE(m->RipTrack(out.c_str(), 1, true));
}

TEST(ReadRawTrack, HandsBatchesToAConsumerAndStopsWhenAborted) {
  KaraokeDisc k;
  Prepare(k, DiscFolder("disc"));
  std::vector<char> buffer(26 * kSector, 1);
  buffer[0] = 0;
  platform::Event data(platform::Event::Reset::Manual, false), abort(platform::Event::Reset::Manual, false);
  std::vector<uint8_t> got;
  std::atomic<bool> done{false};
  bool ok = false;
  int sectors = 0;
  std::thread reader([&] {
    ok = ReadRawTrack(1, buffer.data(), true, &sectors, nullptr, &abort, &data);
    done = true;
  });
  // Take every batch the way the engine does, then reset the event.
  int batches = 0;
  while (!done) {
    if (data.Wait(50)) {
      const size_t n = std::min<size_t>(26, k.sectors - got.size() / kSector);
      got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<long>(n * kSector));
      ++batches;
      data.ResetEvent();
    }
  }
  reader.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(sectors, static_cast<int>(k.sectors));
  EXPECT_EQ(batches, 5);
  ASSERT_EQ(got.size(), k.sectors * kSector);
  for (uint32_t s = 0; s < k.sectors; ++s)
    ASSERT_EQ(std::memcmp(got.data() + s * kSector, k.audio.data() + s * kAudio, kAudio), 0);

  // A consumer that never takes its batch: the abort ends the wait.
  data.ResetEvent();
  buffer[0] = 0;
  std::thread stuck([&] { ok = ReadRawTrack(1, buffer.data(), true, &sectors, nullptr, &abort, &data); });
  ASSERT_TRUE(data.Wait(10000));
  abort.Set();
  stuck.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(sectors, 26);
}

// Messages are pumped on the UI thread only: a rip on any other thread never touches the screen.
TEST(ReadRawTrack, PumpsMessagesOnlyOnTheUiThread) {
  KaraokeDisc k;
  Prepare(k, DiscFolder("disc"));
  ScriptedUiServices ui;
  SetUiServices(&ui);
  MarkUiThread();
  std::thread worker([] { EXPECT_TRUE(GetDeviceManager()->RipTrack(DiscFolder("w.bin").c_str(), 1, true)); });
  worker.join();
  EXPECT_EQ(ui.PumpCount(), 0);
  EXPECT_TRUE(GetDeviceManager()->RipTrack(DiscFolder("u.bin").c_str(), 1, true));
  EXPECT_EQ(ui.PumpCount(), 5);  // once per batch
  SetUiServices(nullptr);
}

}  // namespace
