/*
 * Exercises the drive layer on emulated drives: enumeration and the capability probe that fills
 * each DriveRecord, waiting for a disc, per-drive command locking, and the platform pieces that
 * find real drives (SgIoTransport and the sysfs lister). The layer tests run EnumerateDrives after
 * UseEmulatedDrives. Where commands must be failed, patched, held or logged, a ScriptedProvider is
 * made before enumerating so its transports sit in front of each emulated drive. The last two
 * tests drive EmulatedMmcDrive directly with hand-built CDBs, fixing the sense data and partial
 * transfers the layer relies on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "drives/DriveLayer.h"
#include "platform/scsi/DriveNodes.h"
#include "platform/scsi/EmulatedMmcDrive.h"
#include "platform/scsi/SgIoTransport.h"
#include "platform/sync/Event.h"
#include "platform/vdisc/VirtualDisc.h"
#include "tests/drives/DriveTestSupport.h"
#include "tests/support/TestEnv.h"

using namespace drivetest;

namespace {

// Builds one audio track of `sectors` sectors from RandomAudio with seed 1, so its contents can be
// compared byte for byte.
discfix::FixtureDisc AudioDisc(uint32_t sectors) {
  discfix::FixtureDisc d;
  discfix::FixtureTrack t;
  t.audio = RandomAudio(sectors, 1);
  d.tracks.push_back(t);
  return d;
}

TEST(SpeedLadder, MasksByMaximumSpeed) {
  // Speeds are in kB/s. A speed of 0 or 175 gives all sixteen bits, 352 the two lowest, and each
  // higher rung one more bit. A speed between rungs, such as 3344, keeps the lower rung's mask,
  // and 9856 and above give 0xFFFF.
  struct Case { uint64_t kb; uint16_t mask; } cases[] = {
      {0, 0xFFFF},     {175, 0xFFFF},   {352, 0x3},      {704, 0x7},     {1232, 0xF},   {1584, 0x1F},
      {1936, 0x3F},    {2464, 0x7F},    {2816, 0xFF},    {3344, 0xFF},    {4048, 0x1FF},  {5456, 0x3FF}, {6864, 0x7FF},
      {7056, 0xFFF},   {7920, 0x1FFF},  {8448, 0x3FFF},  {9152, 0x7FFF}, {9856, 0xFFFF}, {10383, 0xFFFF},
      {10560, 0xFFFF}, {0xFFFFFFFFFFull, 0xFFFF}};
  for (const Case& c : cases) EXPECT_EQ(SpeedLadderMask(c.kb), c.mask) << c.kb << " kB/s";
}

// The drives are only those the layer was given: without a provider it finds none, even where
// the machine has some.
TEST(DriveLayer, WithoutAProviderNoDriveIsFound) {
  UseEmulatedDrives({DiscFolder("a")});
  EnumerateDrives();
  ASSERT_EQ(GetDriveCount(), 1);
  // A rescan with the provider gone.
  SetDriveProvider(nullptr);
  // Clearing both the provider and the count makes the next EnumerateDrives find nothing, and
  // OpenDrive(0) then has no drive to open.
  ResetDriveCount();
  EnumerateDrives();
  EXPECT_EQ(GetDriveCount(), 0);
  EXPECT_FALSE(OpenDrive(0));
}

TEST(DriveLayer, EnumeratesAndProbesTwoEmulatedDrives) {
  const std::string a = DiscFolder("a"), b = DiscFolder("b");
  ASSERT_TRUE(discfix::WriteFixtureDisc(a, AudioDisc(10)));
  UseEmulatedDrives({a, b});  // b has no folder: an empty tray
  ASSERT_TRUE(EnumerateDrives());
  ASSERT_EQ(GetDriveCount(), 2);
  // Emulated drives are named vcd0, vcd1 in list order. Each record's devicePath is its folder,
  // even for the empty tray.
  const char* roots[] = {"vcd0", "vcd1"};
  for (int i = 0; i < 2; ++i) {
    DriveRecord r = GetTableRecord(i);
    EXPECT_EQ(r.index, i);
    EXPECT_STREQ(r.root, roots[i]);
    EXPECT_EQ(std::string(r.displayName), std::string(roots[i]) + " MELODANE EMULATED CD-RW 1.0");
    EXPECT_STREQ(r.devicePath, (i == 0 ? a : b).c_str());
    EXPECT_STREQ(r.vendor, "MELODANE");
    EXPECT_STREQ(r.product, "EMULATED CD-RW  ");  // as INQUIRY pads it
    EXPECT_EQ(r.present, 1);
    EXPECT_EQ(r.deviceType, 2);
    EXPECT_STREQ(r.mediaKind, "CD-ROM");
    EXPECT_EQ(r.busType, 15);
    EXPECT_EQ(r.readsCdR, 1);
    EXPECT_EQ(r.readsCdRw, 1);
    EXPECT_EQ(r.writesCdR, 1);
    EXPECT_EQ(r.writesCdRw, 1);
    EXPECT_EQ(r.testWrite, 1);
    EXPECT_EQ(r.writer, 1);
    EXPECT_EQ(r.cdWriter, 1);
    EXPECT_EQ(r.readsRwSubcode, 1);
    EXPECT_EQ(r.rwCorrected, 1);  // the emulated drive returns R-W de-interleaved and corrected too
    EXPECT_EQ(r.readsDvd, 0);
    EXPECT_EQ(r.writesDvd, 0);
    EXPECT_EQ(r.readSpeedMask, 0x3FFF);  // 48x
    EXPECT_EQ(r.writeSpeedMask, 0x3FFF);
  }
  // An empty tray still opens; an index past the table or a negative one does not.
  EXPECT_TRUE(OpenDrive(1));
  EXPECT_FALSE(OpenDrive(2));
  EXPECT_FALSE(OpenDrive(-1));
}

TEST(DriveLayer, ProbeAsksForModeSense10FirstAndFallsBackTo6) {
  const std::string a = DiscFolder("a");
  UseEmulatedDrives({a});
  for (bool tenFails : {false, true}) {
    // Each round makes its own provider, so its log holds only that round's probe.
    ScriptedProvider p;
    if (tenFails) p.fail = [](const uint8_t* cdb) { return cdb[0] == 0x5A; };
    ASSERT_TRUE(EnumerateDrives());
    std::vector<int> modeSense;
    // Collects the MODE SENSE opcodes in the order sent: 0x5A alone when it answers, or 0x5A then
    // 0x1A when it fails.
    for (const Sent& s : p.Log())
      if (s.cdb[0] == 0x5A || s.cdb[0] == 0x1A) modeSense.push_back(s.cdb[0]);
    if (tenFails) {
      EXPECT_EQ(modeSense, (std::vector<int>{0x5A, 0x1A}));
    } else {
      EXPECT_EQ(modeSense, (std::vector<int>{0x5A}));
    }
    DriveRecord r = GetTableRecord(0);
    // The page read through the 6-byte command gives the same flags and speed mask.
    EXPECT_EQ(r.writesCdRw, 1) << "fallback " << tenFails;
    EXPECT_EQ(r.readSpeedMask, 0x3FFF);
  }
}

TEST(DriveLayer, IdentityWithoutVendorTakesTheProductsFirstEightCharacters) {
  UseEmulatedDrives({DiscFolder("a")});
  ScriptedProvider p;
  platform::scsi::DriveNode id;
  id.product = "LONGPRODUCTNAME";
  id.revision = "2.5";
  // identity replaces the node's strings for vcd0 and leaves the vendor empty.
  p.identity["vcd0"] = id;
  // Without INQUIRY the storage strings stand.
  p.fail = [](const uint8_t* cdb) { return cdb[0] == 0x12; };
  ASSERT_TRUE(EnumerateDrives());
  DriveRecord r = GetTableRecord(0);
  // With no vendor and no INQUIRY, the vendor is the product's first eight characters. The display
  // name is built from root, product and revision.
  EXPECT_STREQ(r.vendor, "LONGPROD");
  EXPECT_STREQ(r.displayName, "vcd0 LONGPRODUCTNAME 2.5");
  EXPECT_STREQ(r.revision, "2.5");
  // INQUIRY then overwrites the vendor, not the display name.
  p.fail = nullptr;
  ASSERT_TRUE(EnumerateDrives());
  r = GetTableRecord(0);
  EXPECT_STREQ(r.vendor, "MELODANE");
  EXPECT_STREQ(r.displayName, "vcd0 LONGPRODUCTNAME 2.5");
}

TEST(DriveLayer, ADriveWithoutRwInItsPageStillReadsRw) {
  UseEmulatedDrives({DiscFolder("a")});
  ScriptedProvider p;
  p.patch = [](const uint8_t* cdb, uint8_t* buffer, size_t) {
    // Clears bit 0x04 of the capability page's byte 5, which follows the 8-byte MODE SENSE(10)
    // header. The record still reports R-W reading.
    if (cdb[0] == 0x5A) buffer[8 + 5] &= static_cast<uint8_t>(~0x04);
  };
  ASSERT_TRUE(EnumerateDrives());
  EXPECT_EQ(GetTableRecord(0).readsRwSubcode, 1);
  // A drive whose page cannot be read keeps its capability flags as they were (none).
  p.patch = nullptr;
  // With both MODE SENSE forms failing, the drive is still present but its flags and speed mask
  // stay 0.
  p.fail = [](const uint8_t* cdb) { return cdb[0] == 0x5A || cdb[0] == 0x1A; };
  ASSERT_TRUE(EnumerateDrives());
  DriveRecord r = GetTableRecord(0);
  EXPECT_EQ(r.present, 1);
  EXPECT_EQ(r.writer, 0);
  EXPECT_EQ(r.readSpeedMask, 0);
}

TEST(WaitForDisc, ReturnsAtOnceOnABlankDiscAndRetriesUntilTheTimeOutWithoutOne) {
  const std::string blank = DiscFolder("blank"), empty = DiscFolder("empty"), full = DiscFolder("full");
  ASSERT_TRUE(discfix::WriteBlankDisc(blank));
  ASSERT_TRUE(discfix::WriteFixtureDisc(full, AudioDisc(4)));
  UseEmulatedDrives({blank, empty, full});
  ASSERT_TRUE(EnumerateDrives());
  StepClock clock;
  // The step clock collects, in clock.waits, each wait that WaitForDisc asks for.
  SetDriveClock(&clock);

  // A blank disc ends the wait at once, returning false without waiting.
  EXPECT_FALSE(WaitForDisc(0, nullptr, 3000));
  EXPECT_TRUE(clock.waits.empty());

  EXPECT_FALSE(WaitForDisc(1, nullptr, 3000));  // the tick counter wraps during this wait
  // Without a disc, the 3000 ms are spent in six 500 ms waits before WaitForDisc gives up.
  EXPECT_EQ(clock.waits, std::vector<uint32_t>(6, 500));

  clock.waits.clear();
  // A disc with tracks returns true before any wait.
  EXPECT_TRUE(WaitForDisc(2, nullptr, 3000));
  EXPECT_TRUE(clock.waits.empty());

  platform::Event abort(platform::Event::Reset::Manual, true);
  // An abort event that is already set ends a 30000 ms wait before its first step. Index 5 has no
  // drive.
  EXPECT_FALSE(WaitForDisc(1, &abort, 30000));
  EXPECT_TRUE(clock.waits.empty());
  EXPECT_FALSE(WaitForDisc(5, nullptr, 3000));
}

TEST(ReadDiscInfo, GivesTheSenseOfAnEmptyTray) {
  UseEmulatedDrives({DiscFolder("none")});
  ScriptedProvider p;
  ASSERT_TRUE(EnumerateDrives());
  ASSERT_TRUE(OpenDrive(0));
  bool blank = true;
  // With no disc, ReadDiscInfo fails. A TEST UNIT READY (six zero bytes) then shows NOT READY with
  // ASC 0x3A, medium not present.
  EXPECT_FALSE(ReadDiscInfo(&blank));
  const uint8_t tur[6] = {0, 0, 0, 0, 0, 0};
  platform::scsi::ScsiResult r = SendDriveCommand(tur, 6, platform::scsi::Direction::None, nullptr, 0, 1000);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.SenseKey(), 0x02);
  EXPECT_EQ(r.Asc(), 0x3A);
}

// A drive that takes its time over a command holds up only its own next command: the table and
// another drive's commands go on meanwhile.
TEST(DriveLayer, ADriveBusyWithACommandHoldsUpNeitherTheTableNorAnotherDrive) {
  const std::string a = DiscFolder("a"), b = DiscFolder("b");
  ASSERT_TRUE(discfix::WriteFixtureDisc(a, AudioDisc(4)));
  ASSERT_TRUE(discfix::WriteFixtureDisc(b, AudioDisc(4)));
  UseEmulatedDrives({a, b});
  ScriptedProvider p;
  ASSERT_TRUE(EnumerateDrives());
  platform::Event inside(platform::Event::Reset::Manual, false), release(platform::Event::Reset::Manual, false);
  std::atomic<int> onFirst{0};
  // Holds the first READ DISC INFORMATION (0x51) on vcd0 inside the transport: it signals inside,
  // then waits until release is set. Later commands pass straight through.
  p.arrive = [&](const std::string& root, const uint8_t* cdb) {
    if (root != "vcd0" || cdb[0] != 0x51) return;
    if (onFirst++ == 0) {
      inside.Set();
      release.Wait(10000);
    }
  };
  ASSERT_TRUE(OpenDrive(0));
  // Taken before the switch, so the check after SelectDrive can see the stamp change.
  const uint64_t stamp = CurrentDriveStamp();
  std::atomic<bool> slowDone{false}, secondSent{false}, secondDone{false};
  bool slowRead = false, secondRead = false;
  std::thread slow([&] {
    // The pin fixes vcd0, the current drive at this point, for this thread's command.
    DrivePin pin;
    slowRead = ReadDiscInfo(nullptr);
    slowDone = true;
  });
  ASSERT_TRUE(inside.Wait(10000));
  // A second command for the same drive waits for the first.
  std::thread second([&] {
    DrivePin pin;
    secondSent = true;
    secondRead = ReadDiscInfo(nullptr);
    secondDone = true;
  });
  // secondSent is set before the call, so this waits for the thread to start, not for its command
  // to queue.
  ASSERT_TRUE(testenv::WaitUntil([&] { return secondSent.load(); }));

  // While vcd0 is held, the table can still be read, the current drive switched and vcd1 given a
  // command.
  EXPECT_EQ(GetDriveCount(), 2);
  EXPECT_STREQ(GetTableRecord(1).root, "vcd1");
  EXPECT_TRUE(SelectDrive(1));
  EXPECT_NE(CurrentDriveStamp(), stamp);
  EXPECT_TRUE(ReadDiscInfo(nullptr));
  EXPECT_FALSE(slowDone.load());
  EXPECT_FALSE(secondDone.load());
  // onFirst is still 1, so the second command for vcd0 has not reached the transport.
  EXPECT_EQ(onFirst.load(), 1);

  release.Set();
  slow.join();
  second.join();
  EXPECT_TRUE(slowRead);
  EXPECT_TRUE(secondRead);
  // Both pinned commands went to the drive that was current when they began.
  std::vector<std::string> discInfoRoots;
  // The log order shows the vcd1 command passing between the two commands on vcd0.
  for (const Sent& s : p.Log())
    if (s.cdb[0] == 0x51) discInfoRoots.push_back(s.root);
  EXPECT_EQ(discInfoRoots, (std::vector<std::string>{"vcd0", "vcd1", "vcd0"}));
}

TEST(SgIo, OpeningAMissingDeviceFailsWithAClearMessage) {
  std::string error;
  // Opening a path that does not exist returns no transport and an error naming the path and the
  // system's reason.
  auto t = platform::scsi::SgIoTransport::Open(testenv::CaseDir() + "sr9", &error);
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(error.find("sr9"), std::string::npos);
  EXPECT_NE(error.find("No such file"), std::string::npos);
  // A file that exists but is no SCSI device is refused too.
  std::ofstream(testenv::CaseDir() + "plain") << "x";
  // A plain file is refused with a message that mentions SG_IO.
  t = platform::scsi::SgIoTransport::Open(testenv::CaseDir() + "plain", &error);
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(error.find("SG_IO"), std::string::npos);
}

TEST(SysfsDrives, ListsOnlyOpticalDevicesInNumberOrder) {
  namespace fs = std::filesystem;
  const std::string sys = testenv::CaseDir() + "block";
  // Builds a fake sysfs block entry with type, vendor, model and revision files, each ending in a
  // newline.
  auto device = [&](const std::string& name, const std::string& type, const std::string& vendor) {
    fs::create_directories(sys + "/" + name + "/device");
    std::ofstream(sys + "/" + name + "/device/type") << type << "\n";
    std::ofstream(sys + "/" + name + "/device/vendor") << vendor << "\n";
    std::ofstream(sys + "/" + name + "/device/model") << "DVD-RW DRIVE    \n";
    std::ofstream(sys + "/" + name + "/device/rev") << "1.02\n";
  };
  device("sr10", "5", "ACME    ");
  device("sr2", "5", "HL-DT-ST");
  device("sda", "0", "DISK");
  device("srx", "5", "NOPE");
  // sda has type 0, and srx has no number after sr, so neither is listed.
  auto nodes = platform::scsi::ListSysfsDrives(sys, "/dev");
  ASSERT_EQ(nodes.size(), 2u);
  // sr2 sorts before sr10 by number, and padding spaces and newlines are trimmed from the strings.
  EXPECT_EQ(nodes[0].root, "sr2");
  EXPECT_EQ(nodes[0].devicePath, "/dev/sr2");
  EXPECT_EQ(nodes[0].vendor, "HL-DT-ST");
  EXPECT_EQ(nodes[0].product, "DVD-RW DRIVE");
  EXPECT_EQ(nodes[1].root, "sr10");
  EXPECT_EQ(nodes[1].vendor, "ACME");
  EXPECT_FALSE(nodes[1].emulated);
}

// The emulated drive answers with the sense a real drive gives.
TEST(EmulatedDrive, SenseDataOfEmptyBlankAndScratchedDiscs) {
  const std::string none = DiscFolder("none"), blank = DiscFolder("blank"), disc = DiscFolder("disc");
  ASSERT_TRUE(discfix::WriteBlankDisc(blank));
  discfix::FixtureDisc d = AudioDisc(40);
  // The unreadable range makes the read at 29, which covers sector 30, fail.
  d.unreadable = {{30, 2}};
  ASSERT_TRUE(discfix::WriteFixtureDisc(disc, d));
  using platform::scsi::Direction;
  // The READ CD CDBs (0xBE) carry the start LBA in byte 5 and the sector count, 2, in byte 8. 0xA8
  // is an opcode the emulated drive does not handle.
  const std::vector<uint8_t> tur = {0, 0, 0, 0, 0, 0}, info = {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0},
                             toc = {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0},
                             readAt0 = {0xBE, 0, 0, 0, 0, 0, 0, 0, 2, 0xF8, 0x01, 0},
                             readAt29 = {0xBE, 0, 0, 0, 0, 29, 0, 0, 2, 0xF8, 0x01, 0},
                             readAt39 = {0xBE, 0, 0, 0, 0, 39, 0, 0, 2, 0xF8, 0x01, 0},
                             unknown = {0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
  struct Case {
    std::string folder;
    std::vector<uint8_t> cdb;
    int key, asc;  // key 0: the command succeeds
  } cases[] = {
      {none, tur, 2, 0x3A},    {none, info, 2, 0x3A},      {none, toc, 2, 0x3A},      {none, readAt0, 2, 0x3A},
      {blank, tur, 0, 0},      {blank, info, 0, 0},        {blank, toc, 5, 0x24},     {blank, readAt0, 5, 0x21},
      {disc, readAt0, 0, 0},   {disc, readAt29, 3, 0x11},  {disc, readAt39, 5, 0x21}, {disc, unknown, 5, 0x20},
  };
  // Each case builds a fresh drive on its folder, so no state carries over between cases.
  for (const Case& c : cases) {
    platform::scsi::EmulatedMmcDrive drive(c.folder);
    // The buffer has room for two sectors of 2448 bytes, the most any case asks for.
    std::vector<uint8_t> buffer(2 * 2448, 0);
    // Only TEST UNIT READY (opcode 0) moves no data.
    const Direction dir = c.cdb[0] == 0 ? Direction::None : Direction::In;
    platform::scsi::ScsiResult r = drive.Execute(c.cdb.data(), c.cdb.size(), dir, dir == Direction::None ? nullptr : buffer.data(),
                                                 dir == Direction::None ? 0 : buffer.size(), 1000);
    const std::string what = c.folder.substr(c.folder.rfind('/') + 1) + " op " + std::to_string(c.cdb[0]);
    EXPECT_EQ(r.ok, c.key == 0) << what;
    EXPECT_EQ(r.SenseKey(), c.key) << what;
    EXPECT_EQ(r.Asc(), c.asc) << what;
    // The low two bits of byte 2 are 0 for the blank disc.
    if (c.key == 0 && c.cdb[0] == 0x51) {
      EXPECT_EQ(buffer[2] & 3, 0) << "a blank disc is empty";
    }
  }
}

// errors.txt's short reads move the sectors before the short one with GOOD status, and its
// counted unreadable sectors fail only their first reads.
TEST(EmulatedDrive, ShortReadsAndSectorsThatReadOnARetry) {
  const std::string folder = DiscFolder("disc");
  discfix::FixtureDisc d = AudioDisc(40);
  // Lines with a missing or non-numeric field are skipped, as the two checks below show.
  d.errorLines = {"short 10 2", "unreadable 20 1 2", "unreadable 30 1 x", "short 35"};
  ASSERT_TRUE(discfix::WriteFixtureDisc(folder, d));
  const platform::vdisc::VirtualDisc disc = platform::vdisc::VirtualDisc::Open(folder);
  EXPECT_EQ(disc.ShortReads(), (std::vector<platform::vdisc::ShortReadRange>{{10, 2}}));
  EXPECT_EQ(disc.Unreadable(), (std::vector<platform::vdisc::UnreadableRange>{{20, 1, 2}}));

  platform::scsi::EmulatedMmcDrive drive(folder);
  std::vector<uint8_t> buffer;
  auto read = [&](uint32_t lba, uint8_t count) {
    buffer.assign(static_cast<size_t>(count) * discfix::kSector, 0xAA);
    const uint8_t cdb[12] = {0xBE, 0, 0, 0, 0, static_cast<uint8_t>(lba), 0, 0, count, 0xF8, 0x01, 0};
    return drive.Execute(cdb, sizeof cdb, platform::scsi::Direction::In, buffer.data(), buffer.size(), 1000);
  };
  // Sectors 8–11 cross the short range 10–11, so only 8 and 9 are moved. The residue is two
  // sectors, and the rest of the buffer keeps its 0xAA fill.
  platform::scsi::ScsiResult r = read(8, 4);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.residue, 2 * discfix::kSector);
  // Only the audio part of the first sector is compared with sector 8 of the track.
  EXPECT_EQ(std::memcmp(buffer.data(), d.tracks[0].audio.data() + 8 * discfix::kAudio, discfix::kAudio), 0);
  EXPECT_TRUE(std::all_of(buffer.begin() + 2 * discfix::kSector, buffer.end(), [](uint8_t b) { return b == 0xAA; }));
  // A read starting inside the short range moves nothing, so the whole one-sector request is
  // residue.
  r = read(11, 1);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.residue, discfix::kSector);
  // Past the short range the read is full.
  EXPECT_EQ(read(12, 4).residue, 0u);

  // Sector 20 fails its first two reads, the range's count of 2, and reads on the third. Each read
  // from 19 covers it.
  for (bool fails : {true, true, false}) {
    r = read(19, 2);
    EXPECT_EQ(r.ok, !fails);
    EXPECT_EQ(r.Asc(), fails ? 0x11 : 0);
  }
  // After that, sector 20 also reads on its own.
  EXPECT_TRUE(read(20, 1).ok);
  EXPECT_TRUE(read(30, 1).ok);  // the lines that do not parse are skipped
}

}  // namespace
