// The emulated drive as a CD-R/CD-RW writer: its answers command by command, whole burns through
// the transport read back with the tests' own decoder and encoder, test writes, refusals and
// stopped burns, and the command trace.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "platform/scsi/EmulatedMmcDrive.h"
#include "platform/scsi/MachineDrives.h"
#include "platform/scsi/ScsiTrace.h"
#include "platform/vdisc/VirtualDisc.h"
#include "tests/fixtures/DiscFixtures.h"
#include "tests/platform/MmcTestWriter.h"
#include "tests/support/TestEnv.h"

namespace vd = platform::vdisc;
using platform::scsi::EmulatedMmcDrive;
using platform::scsi::WriteOffer;
using namespace mmctest;

namespace {

// Appends rel to testenv::CaseDir() with no separator added. The folders and files the tests make
// are named through it.
std::string Case(const std::string& rel) { return testenv::CaseDir() + rel; }

// Reads the whole file as bytes. A missing file gives an empty string, because the stream iterator
// then yields nothing.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names and contents of a folder's files: what a refused command must leave alone.
std::string Snapshot(const std::string& folder) {
  // A missing folder gives an empty string, so rows on the disc-less folder compare two empty
  // snapshots.
  std::string all;
  if (!std::filesystem::exists(folder)) return all;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    all += e.path().filename().string() + "\n" + Slurp(e.path().string()) + "\n";
  return all;
}

// Each byte is the low eight bits of one mt19937 draw. A given seed and draw order always rebuild
// the same tracks, which is what lets a test write a twin disc equal to the one it burns.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Creates the folder first so a new case name works, then writes disc.txt as the header line
// followed by the caller's lines. Returns false when the stream failed. The tests use it for
// states and capacities the fixture writers are not asked to make.
bool WriteDescription(const std::string& folder, const std::string& lines) {
  std::filesystem::create_directories(folder);
  std::ofstream out(folder + "/disc.txt");
  out << "melodane-virtual-disc 1\n" << lines;
  return bool(out);
}

// Two tracks of whole sectors, the second after a 20-sector pre-gap; graphics on track 2 when asked.
discfix::FixtureDisc TwoTracks(std::mt19937& rng, bool graphics) {
  // Worked example: track 1 is 40 sectors of 2352 bytes from LBA 0. Track 2 has 20 pre-gap sectors
  // and then 30 more, so its index 1 is at LBA 60 and the lead-out at 90. Graphics are 96 bytes of
  // R-W per sector of track 2. The four fields are audio, graphics, pre-gap and control, in
  // FixtureDisc's order.
  discfix::FixtureDisc disc;
  disc.tracks.push_back({RandomBytes(rng, 2352 * 40), {}, 0, 0});
  disc.tracks.push_back({RandomBytes(rng, 2352 * 30), graphics ? RandomBytes(rng, 96 * 30) : std::vector<uint8_t>{}, 20, 0});
  return disc;
}

// Copies each fixture track into the plan's own field order, with the pre-gap first. An Audio plan
// drops the graphics because that block form carries no R-W.
BurnPlan PlanOf(const discfix::FixtureDisc& disc, Block block) {
  BurnPlan plan;
  plan.block = block;
  for (const auto& t : disc.tracks) plan.tracks.push_back({t.pregap, t.audio, block == Block::Audio ? std::vector<uint8_t>{} : t.cdg, t.control});
  return plan;
}

// Reply buffers start as 0xEE, so a byte the drive never wrote stands apart from a zero it did
// write.
std::vector<uint8_t> In(size_t n) { return std::vector<uint8_t>(n, 0xEE); }

// Builds a ten-byte CDB: the opcode, byte 1, a big-endian 32-bit field in bytes 2-5 (an LBA or
// address), zero in byte 6, and a 16-bit length in bytes 7-8. Example: opcode 0x2A with LBA -150
// cast to unsigned and length 1 gives 2A 00 FF FF FF 6A 00 00 01 00, the line the trace test
// expects.
std::vector<uint8_t> Cdb10(uint8_t op, uint8_t b1, uint32_t b2to5, uint16_t allocation) {
  return {op, b1, static_cast<uint8_t>(b2to5 >> 24), static_cast<uint8_t>(b2to5 >> 16), static_cast<uint8_t>(b2to5 >> 8),
          static_cast<uint8_t>(b2to5), 0, static_cast<uint8_t>(allocation >> 8), static_cast<uint8_t>(allocation), 0};
}
// GET CONFIGURATION with room for 512 bytes; READ DISC INFORMATION (34 bytes) follows. READ TRACK
// INFORMATION uses address type 1, a track number: track 3 is past the two-track fixture, which
// the drive refuses with 05/24/00.
const std::vector<uint8_t> kConfig = Cdb10(0x46, 0, 0, 512);
const std::vector<uint8_t> kDiscInfo = Cdb10(0x51, 0, 0, 34);
const std::vector<uint8_t> kTrack1 = Cdb10(0x52, 1, 1, 36);
const std::vector<uint8_t> kTrack3 = Cdb10(0x52, 1, 3, 36);
// READ TOC/PMA/ATIP with format 4 (ATIP) in byte 2 and 28 bytes allowed. kToc uses format 0 with
// an allocation of 0x0324, which is 804 bytes.
const std::vector<uint8_t> kAtip = {0x43, 0, 4, 0, 0, 0, 0, 0, 28, 0};
const std::vector<uint8_t> kToc = {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0};
// MODE SENSE(10) of page 05h. The top two bits of byte 2 are the page control: 0 asks for current
// values, 3 (0xC5) for saved ones, which the drive refuses with 05/39/00.
const std::vector<uint8_t> kWriteParams = {0x5A, 0x08, 0x05, 0, 0, 0, 0, 0, 64, 0};
const std::vector<uint8_t> kSavedParams = {0x5A, 0x08, 0xC5, 0, 0, 0, 0, 0, 64, 0};
const std::vector<uint8_t> kTur = {0, 0, 0, 0, 0, 0};
// READ CD of one sector at LBA 0. Byte 9 = 0xF8 asks for the whole 2352-byte main channel and byte
// 10 = 1 asks for raw P-W, 2448 bytes a sector in all.
const std::vector<uint8_t> kReadCd0 = {0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0x01, 0};

// A feature descriptor of a GET CONFIGURATION reply; null when the reply has none.
const uint8_t* Feature(const std::vector<uint8_t>& reply, uint16_t code) {
  // Bytes 0-3 of the reply count the bytes after themselves, so the reply ends at 4 plus that
  // length, capped at the buffer's size. Descriptors begin after the 8-byte header. Each is 4
  // header bytes plus the additional length held in its byte 3, and a descriptor whose header
  // would pass the end is not examined.
  const size_t end = std::min(reply.size(), 4 + static_cast<size_t>(reply[0] << 24 | reply[1] << 16 | reply[2] << 8 | reply[3]));
  for (size_t at = 8; at + 4 <= end; at += 4 + reply[at + 3])
    if ((reply[at] << 8 | reply[at + 1]) == code) return &reply[at];
  return nullptr;
}

// The 12 bytes of Q in the 96 bytes of raw P-W: bit 6 of each byte.
std::array<uint8_t, 12> QOf(const uint8_t* sub96) {
  // In raw P-W, each of the 96 bytes holds one bit of every sub-channel, with P in bit 7 and Q in
  // bit 6. Byte j supplies bit j of Q, filling q[j/8] from its top bit down. Example: byte 9 with
  // 0x40 set sets 0x40 in q[1].
  std::array<uint8_t, 12> q{};
  for (int j = 0; j < 96; ++j)
    if (sub96[j] & 0x40) q[static_cast<size_t>(j / 8)] = static_cast<uint8_t>(q[static_cast<size_t>(j / 8)] | 0x80 >> (j % 8));
  return q;
}

// Bits `at` .. at + n - 1 of a Q frame, most significant first.
uint32_t QBits(const std::array<uint8_t, 12>& q, int at, int n) {
  // Bit b is bit 7 - b%8 of q[b/8], so bit 0 is the top bit of q[0]. It fits n of at most 32.
  uint32_t v = 0;
  for (int b = at; b < at + n; ++b) v = v << 1 | (q[static_cast<size_t>(b / 8)] >> (7 - b % 8) & 1);
  return v;
}

// Two packed BCD digits to their value: 0x11 gives 11. Nibbles above 9 are not checked.
int FromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 15); }

uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// MODE SELECT(10) with PF (0x10) set. The list length goes in byte 8 alone, so the list must stay
// under 256 bytes.
ScsiResult SelectPage(EmulatedMmcDrive& drive, std::vector<uint8_t> list) {
  return Send(drive, {0x55, 0x10, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(list.size()), 0}, Direction::Out, &list);
}

// A cue sheet of the drive's own after the page of the plan.
ScsiResult SendCue(EmulatedMmcDrive& drive, const BurnPlan& plan, std::vector<uint8_t> cue) {
  // The write parameters page goes first, because the drive takes a cue sheet only after one. SEND
  // CUE SHEET then carries the sheet's length in bytes 7-8.
  Burner(drive, plan).SelectWriteParameters();
  return Send(drive, {0x5D, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(cue.size() >> 8), static_cast<uint8_t>(cue.size()), 0},
              Direction::Out, &cue);
}

class MmcWrite : public ::testing::Test {
 protected:
  // rng is seeded 3. The complete and rom discs take consecutive draws, so their audio differs.
  // The blank CD-RW capacity 332850 is 150 less than 74:00:00 in frames (74 × 60 × 75 = 333000),
  // the lead-out its ATIP is expected to give. "none" is never written.
  void SetUp() override {
    ASSERT_TRUE(discfix::WriteBlankDisc(blankR, "cd-r"));
    ASSERT_TRUE(WriteDescription(blankRw74, "state blank\nmedium cd-rw\ncapacity 332850\n"));
    ASSERT_TRUE(WriteDescription(unusable, "state unusable\nmedium cd-r\n"));
    std::mt19937 rng(3);
    ASSERT_TRUE(discfix::WriteFixtureDisc(complete, TwoTracks(rng, false)));
    discfix::FixtureDisc rom = TwoTracks(rng, false);
    rom.medium = "cd-rom";
    ASSERT_TRUE(discfix::WriteFixtureDisc(cdRom, rom));
    ASSERT_TRUE(discfix::WriteBlankDisc(dvd, "dvd"));
  }
  const std::string blankR = Case("blank-r"), blankRw74 = Case("blank-rw"), unusable = Case("unusable"),
                    complete = Case("complete"), cdRom = Case("rom"), dvd = Case("dvd"), none = Case("none");
};

// Each row gets a fresh drive on its folder and a 2448-byte reply buffer. Sense is compared as
// "GOOD" or as key/ASC/ASCQ in hex, and the row's check runs only on success. The "none" and
// "nothing" folders are never created, so they stand for a drive with no disc.
TEST_F(MmcWrite, AnswersOfEachCommand) {
  using Look = std::function<void(const std::vector<uint8_t>&)>;
  struct Row {
    std::string folder;
    std::vector<uint8_t> cdb;
    std::string sense;
    Look look;
  } rows[] = {
      {blankR, kConfig, "GOOD", [](const std::vector<uint8_t>& d) {
         // Bytes 6-7 hold the current profile: 0x0009 for CD-R and 0x000A for CD-RW, as MMC
         // numbers them. A drive with no disc gives 0.
         EXPECT_EQ(d[6] << 8 | d[7], 0x0009);
         const uint8_t* profiles = Feature(d, 0x0000);
         ASSERT_TRUE(profiles);
         // Profile list entries are 4 bytes each after the descriptor header: the profile number
         // in bytes 0-1 and the current flag in bit 0 of byte 2. Only the CD-R profile may be
         // current here.
         for (int i = 0; i < profiles[3] / 4; ++i)
           EXPECT_EQ(profiles[6 + 4 * i] & 1, (profiles[4 + 4 * i] << 8 | profiles[5 + 4 * i]) == 0x0009) << i;
         // 0x002D is Track at Once and 0x002E is CD Mastering. Bit 0 of byte 2 marks each as
         // current.
         const uint8_t *tao = Feature(d, 0x002D), *master = Feature(d, 0x002E);
         ASSERT_TRUE(tao && master);
         EXPECT_EQ(tao[2] & 1, 1) << "current";
         EXPECT_EQ(tao[4], 0x5F) << "BUF, R-W raw, R-W pack, test write, CD-RW, R-W sub-code";
         EXPECT_EQ(tao[7], 0x0D) << "data block types 0, 2, 3";
         EXPECT_EQ(master[2] & 1, 1);
         EXPECT_EQ(master[4], 0x67) << "BUF, SAO, test write, CD-RW, R-W; no raw write type";
       }},
      {blankRw74, kConfig, "GOOD", [](const std::vector<uint8_t>& d) { EXPECT_EQ(d[6] << 8 | d[7], 0x000A); }},
      {complete, kConfig, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[6] << 8 | d[7], 0x0009);
         ASSERT_TRUE(Feature(d, 0x002E));
         EXPECT_EQ(Feature(d, 0x002E)[2] & 1, 0) << "a finished disc takes no write";
       }},
      {none, kConfig, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[6] << 8 | d[7], 0);
         const uint8_t* profiles = Feature(d, 0x0000);
         for (int i = 0; i < profiles[3] / 4; ++i) EXPECT_EQ(profiles[6 + 4 * i] & 1, 0);
       }},
      {blankR, kDiscInfo, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[2], 0x00) << "empty, not erasable";
         // Bytes 21-23 are the last possible lead-out start as minute, second and frame, in
         // binary.
         EXPECT_EQ(std::vector<int>(d.begin() + 21, d.begin() + 24), (std::vector<int>{79, 59, 74})) << "last lead-out";
       }},
      {blankRw74, kDiscInfo, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[2], 0x10) << "empty, erasable";
         EXPECT_EQ(std::vector<int>(d.begin() + 21, d.begin() + 24), (std::vector<int>{74, 0, 0}));
       }},
      {complete, kDiscInfo, "GOOD", [](const std::vector<uint8_t>& d) { EXPECT_EQ(d[2], 0x0E); }},
      {unusable, kDiscInfo, "GOOD", [](const std::vector<uint8_t>& d) { EXPECT_EQ(d[2], 0x05) << "incomplete"; }},
      {none, kDiscInfo, "02/3A/00", nullptr},
      {blankR, kTrack1, "GOOD", [](const std::vector<uint8_t>& d) {
         // Track information fields: byte 6 bit 6 means blank and byte 7 bit 0 means next writable
         // address valid. Bytes 8-11 are the start, 12-15 the next writable address, 16-19 the
         // free blocks and 24-27 the size.
         EXPECT_EQ(d[6] & 0x40, 0x40) << "blank";
         EXPECT_EQ(d[7] & 1, 1) << "next writable address valid";
         EXPECT_EQ(Be32(&d[12]), 0u);
         EXPECT_EQ(Be32(&d[16]), vd::kDefaultCapacity) << "free blocks";
       }},
      {complete, kTrack1, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(Be32(&d[8]), 0u);
         // Worked numbers: the 40 sectors of track 1 plus track 2's 20-sector pre-gap make 60.
         EXPECT_EQ(Be32(&d[24]), 60u) << "to the pre-gap's end of track 2";
         EXPECT_EQ(d[7] & 1, 0);
       }},
      {unusable, kTrack1, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[5] & 0x20, 0x20) << "damaged";
         EXPECT_EQ(d[7] & 1, 0);
       }},
      {complete, kTrack3, "05/24/00", nullptr},
      {blankR, kAtip, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[4] & 0x80, 0x80) << "the descriptor's leading one";
         EXPECT_EQ(d[6] & 0xC0, 0x80) << "CD-R";
         // Bytes 12-14 are the ATIP's lead-out start, matching the disc information's last
         // possible lead-out.
         EXPECT_EQ(std::vector<int>(d.begin() + 12, d.begin() + 15), (std::vector<int>{79, 59, 74}));
       }},
      {blankRw74, kAtip, "GOOD", [](const std::vector<uint8_t>& d) {
         EXPECT_EQ(d[6] & 0xC0, 0xC0) << "CD-RW";
         EXPECT_EQ(std::vector<int>(d.begin() + 12, d.begin() + 15), (std::vector<int>{74, 0, 0}));
       }},
      {complete, kAtip, "GOOD", nullptr},
      {cdRom, kAtip, "05/24/00", nullptr},
      {unusable, kToc, "05/30/02", nullptr},
      {unusable, kReadCd0, "05/30/02", nullptr},
      {blankR, kWriteParams, "GOOD", [](const std::vector<uint8_t>& d) {
         // The page begins after the 8-byte MODE SENSE(10) header. Byte 4 = 0 is data block type
         // 0, and bytes 14-15 are the audio pause length, 150 sectors or two seconds.
         const uint8_t* p = &d[8];
         EXPECT_EQ(p[0], 0x05);
         EXPECT_EQ(p[2], 0x42) << "session at once, buffer under-run protection, no test write";
         EXPECT_EQ(p[4], 0);
         EXPECT_EQ(p[14] << 8 | p[15], 150);
       }},
      {blankR, kSavedParams, "05/39/00", nullptr},
      {blankR, kTur, "GOOD", nullptr},
      {none, kTur, "02/3A/00", nullptr},
      {dvd, kTur, "02/30/00", nullptr},
      {dvd, kConfig, "GOOD", [](const std::vector<uint8_t>& d) { EXPECT_EQ(d[6] << 8 | d[7], 0) << "no profile of this drive"; }},
  };
  for (const Row& row : rows) {
    EmulatedMmcDrive drive(row.folder);
    std::vector<uint8_t> data = In(2448);
    const ScsiResult r = Send(drive, row.cdb, Direction::In, &data);
    // The failure label is the folder's last path part plus the opcode in decimal.
    const std::string what = row.folder.substr(row.folder.rfind('/') + 1) + " op " + std::to_string(row.cdb[0]);
    EXPECT_EQ(SenseOf(r), row.sense) << what;
    if (r.ok && row.look) {
      SCOPED_TRACE(what);
      row.look(data);
    }
  }
}

// Each sub-channel form burns the disc the tests' own encoder makes of the same tracks, and the
// drive reads it back sector for sector.
TEST_F(MmcWrite, SessionAtOnceBurnReadsBack) {
  struct Variant {
    Block block;
    bool pageBlockTypeZero;
  };
  // Audio carries no R-W. Packed and raw P-W each run once as the plan sets the page's data block
  // type and once with that type forced to zero.
  for (const Variant v : {Variant{Block::Audio, false}, Variant{Block::PackedPw, false}, Variant{Block::RawPw, false},
                          Variant{Block::PackedPw, true}, Variant{Block::RawPw, true}}) {
    const Block block = v.block;
    // The trace value is block × 10 plus the flag, so each variant reads apart in a failure.
    SCOPED_TRACE(static_cast<int>(block) * 10 + v.pageBlockTypeZero);
    // The seed depends only on the block, so both variants of one block burn the same tracks.
    // Their twin folder is simply rewritten with equal content.
    std::mt19937 rng(11 + static_cast<int>(block));
    const discfix::FixtureDisc fixture = TwoTracks(rng, block != Block::Audio);
    // The twin is the tests' own encoding of the same tracks, the disc the burn must equal.
    const std::string twin = Case("twin" + std::to_string(static_cast<int>(block)));
    ASSERT_TRUE(discfix::WriteFixtureDisc(twin, fixture));
    const std::string stored = Slurp(twin + "/sectors.bin");

    BurnPlan plan = PlanOf(fixture, block);
    plan.pageBlockTypeZero = v.pageBlockTypeZero;
    plan.upc = "0123456789012";
    if (block == Block::RawPw) {
      // Every stored sector's audio and R-W as the disc carries them, with P and Q bits that the
      // drive must replace by its own.
      plan.session.assign(150 * 2448, 0);
      // The 150 zero sectors stand for track 1's two-second pre-gap at LBA -150 to -1, which
      // sectors.bin does not hold. The stored sectors follow, starting at LBA 0.
      plan.session.insert(plan.session.end(), stored.begin(), stored.end());
      // XOR with 0xC0 flips bits 7 and 6, P and Q, in every sub-channel byte and leaves R-W as
      // stored.
      for (size_t at = 150 * 2448; at < plan.session.size(); at += 2448)
        for (size_t b = 2352; b < 2448; ++b) plan.session[at + b] ^= 0xC0;
    }
    const std::string folder = Case("burn" + std::to_string(static_cast<int>(block)) + std::to_string(v.pageBlockTypeZero));
    ASSERT_TRUE(discfix::WriteBlankDisc(folder, "cd-r"));
    EmulatedMmcDrive drive(folder);
    ASSERT_EQ(SenseOf(Burner(drive, plan).Run()), "GOOD");
    // The same audio, P and R-W; Q differs only where it carries the catalogue number.
    const std::string burnt = Slurp(folder + "/sectors.bin");
    ASSERT_EQ(burnt.size(), stored.size());
    std::vector<size_t> catalogueAt;
    // Masking with 0xBF drops Q, so P and R-W must match exactly. Q is then checked for mode 1
    // (position) or mode 2 (catalogue).
    for (size_t s = 0; s < burnt.size() / 2448; ++s) {
      const char* b = burnt.data() + s * 2448;
      const char* f = stored.data() + s * 2448;
      ASSERT_EQ(std::string(b, 2352), std::string(f, 2352)) << s;
      for (int j = 0; j < 96; ++j) ASSERT_EQ(b[2352 + j] & 0xBF, f[2352 + j] & 0xBF) << s;
      const uint8_t mode = QOf(reinterpret_cast<const uint8_t*>(b) + 2352)[0] & 0x0F;
      ASSERT_TRUE(mode == 1 || mode == 2) << s;
      if (mode == 2) catalogueAt.push_back(s);
    }
    // One catalogue frame in the 90 sectors, off the first sector of every index (0, 40, 60).
    ASSERT_EQ(catalogueAt.size(), 1u);
    EXPECT_TRUE(catalogueAt[0] != 0 && catalogueAt[0] != 40 && catalogueAt[0] != 60) << catalogueAt[0];

    const vd::VirtualDisc disc = vd::VirtualDisc::Open(folder);
    ASSERT_EQ(disc.Info().state, vd::DiscState::Complete) << disc.Error();
    ASSERT_EQ(disc.Info().tracks.size(), 2u);
    // 40 + 20 = 60: track 2's index 1 follows track 1 and the pre-gap.
    EXPECT_EQ(disc.Info().tracks[1].lba, 60u);
    EXPECT_EQ(disc.Info().leadout, 90u);
    EXPECT_EQ(disc.Info().upc, "0123456789012");

    auto decoded = discfix::DecodeDisc(folder);
    ASSERT_TRUE(decoded);
    // Every whole pack the decoder finds must pass its parity check, whichever form the host sent.
    for (size_t p = 0; p < decoded->wholePacks; ++p) ASSERT_TRUE(discfix::ParityOk(decoded->packs[p])) << p;
    const auto cdg = discfix::PacksOf(fixture.tracks[1].cdg);
    // Four packs ride in each sector, so track 2's graphics begin at pack 240 = 60 × 4. The loop
    // stops at the decoder's count of whole packs.
    for (size_t k = 0; k < cdg.size() && 240 + k < decoded->wholePacks; ++k)
      ASSERT_TRUE(discfix::SameData(decoded->packs[240 + k], cdg[k])) << k;

    std::vector<uint8_t> back = In(90 * 2448);
    // READ CD of 90 sectors from LBA 0 with the full main channel and raw P-W returns sectors.bin
    // exactly.
    ASSERT_EQ(SenseOf(Send(drive, {0xBE, 0, 0, 0, 0, 0, 0, 0, 90, 0xF8, 0x01, 0}, Direction::In, &back)), "GOOD");
    EXPECT_EQ(std::string(back.begin(), back.end()), burnt);
  }
}

// CD-Text sent in the lead-in, as a writer sends it from the ATIP's lead-in start, lands in the
// disc's description; the disc itself is the one burnt without it.
TEST_F(MmcWrite, CdTextOfTheLeadIn) {
  std::mt19937 rng(17);
  const discfix::FixtureDisc fixture = TwoTracks(rng, true);
  BurnPlan plan = PlanOf(fixture, Block::PackedPw);
  // 0xE9 is é in ISO-8859-1. The description is expected to hold it as UTF-8, as the check further
  // down shows.
  plan.titles = {"Karaoke Hits", "First Song", "Caf\xE9 Night, a title of several packs"};
  // A lone tab in CD-Text means "same as the previous", so track 1's performer reads back as "The
  // Singers".
  plan.performers = {"The Singers", "\t", "Other One"};
  // One sector's 96 bytes of R-W hold four 24-byte packs, so more than four packs spreads the text
  // over several sectors.
  ASSERT_GT(CdTextPacks(plan).size(), 4u) << "the text takes more packs than one sector holds";
  EmulatedMmcDrive drive(blankR);
  Burner burner(drive, plan);
  ASSERT_EQ(SenseOf(burner.SelectWriteParameters()), "GOOD");
  ASSERT_EQ(SenseOf(burner.ReadLeadInStart()), "GOOD");
  // Next() holds the address the burner read from the ATIP, where lead-in writing begins, so the
  // write sequence starts in the lead-in.
  EXPECT_EQ(burner.Next(), -11634);
  std::vector<uint8_t> audioSector(2448);
  ASSERT_EQ(SenseOf(burner.SendCueSheet()), "GOOD");
  // An audio sector at -150 before the lead-in is refused as an invalid write address.
  EXPECT_EQ(SenseOf(Send(drive, Cdb10(0x2A, 0, static_cast<uint32_t>(-150), 1), Direction::Out, &audioSector)), "05/21/02")
      << "the lead-in comes first";
  ASSERT_EQ(SenseOf(burner.Write(0, 300)), "GOOD");
  ASSERT_EQ(SenseOf(burner.SynchronizeCache()), "GOOD");
  // Closing the disc takes a while, and the drive says so until it is done.
  EXPECT_EQ(SenseOf(Send(drive, kTur)), "02/04/08");
  EXPECT_EQ(SenseOf(Send(drive, {0x1B, 0, 0, 0, 0x02, 0})), "02/04/08") << "no eject while closing";
  ASSERT_TRUE(burner.WaitUntilWritten());
  EXPECT_EQ(SenseOf(Send(drive, kTur)), "GOOD");

  const vd::VirtualDisc disc = vd::VirtualDisc::Open(blankR);
  ASSERT_EQ(disc.Info().state, vd::DiscState::Complete) << disc.Error();
  EXPECT_EQ(disc.Info().title, "Karaoke Hits");
  EXPECT_EQ(disc.Info().performer, "The Singers");
  EXPECT_EQ(disc.Info().trackTitle, (std::map<int, std::string>{{1, "First Song"}, {2, "Caf\u00e9 Night, a title of several packs"}}));
  EXPECT_EQ(disc.Info().trackPerformer, (std::map<int, std::string>{{1, "The Singers"}, {2, "Other One"}}));
  // The twin is the same tracks with no CD-Text, so the text changes only the description, never
  // sectors.bin.
  const std::string twin = Case("twin");
  ASSERT_TRUE(discfix::WriteFixtureDisc(twin, fixture));
  EXPECT_EQ(Slurp(blankR + "/sectors.bin"), Slurp(twin + "/sectors.bin"));
}

TEST_F(MmcWrite, TestWriteLeavesTheDiscAsItWas) {
  std::mt19937 rng(5);
  BurnPlan plan = PlanOf(TwoTracks(rng, true), Block::PackedPw);
  plan.testWrite = true;
  for (const std::string& folder : {blankR, blankRw74}) {
    const std::string before = Snapshot(folder);
    EmulatedMmcDrive drive(folder);
    Burner burner(drive, plan);
    ASSERT_EQ(SenseOf(burner.SelectWriteParameters()), "GOOD");
    std::vector<uint8_t> page = In(64);
    ASSERT_TRUE(Send(drive, kWriteParams, Direction::In, &page).ok);
    // page[10] is byte 2 of the page after the 8-byte header, and bit 4 there is Test Write.
    EXPECT_EQ(page[10] & 0x10, 0x10) << "the test write shows in the page";
    ASSERT_EQ(SenseOf(burner.SendCueSheet()), "GOOD");
    ASSERT_EQ(SenseOf(burner.Write(100)), "GOOD");
    EXPECT_EQ(Snapshot(folder), before) << "nothing marked while the test write runs";
    ASSERT_EQ(SenseOf(burner.Write()), "GOOD");
    ASSERT_EQ(SenseOf(burner.SynchronizeCache()), "GOOD");
    ASSERT_TRUE(burner.WaitUntilWritten());
    EXPECT_EQ(Snapshot(folder), before);
    std::vector<uint8_t> info = In(34);
    ASSERT_TRUE(Send(drive, kDiscInfo, Direction::In, &info).ok);
    // Bits 1-0 of byte 2 are the disc status, and 0 means empty.
    EXPECT_EQ(info[2] & 0x03, 0) << "still empty";
  }
}

// What a real writer refuses, each with its sense, leaving the disc as it was.
TEST_F(MmcWrite, RefusalsWithTheirSense) {
  std::mt19937 rng(7);
  // The RawPw plan differs from the packed one only in block form, so a row can swap just the
  // form.
  const BurnPlan packed = PlanOf(TwoTracks(rng, true), Block::PackedPw);
  BurnPlan raw = packed;
  raw.block = Block::RawPw;
  // A capacity of 80 is less than the 90 sectors the two-track plan needs.
  ASSERT_TRUE(WriteDescription(Case("tiny"), "state blank\nmedium cd-r\ncapacity 80\n"));
  // Track 2 is repeated up to twelve tracks, so the cue sheet has track numbers 10-12 for the BCD
  // and limit rows.
  BurnPlan twelve = PlanOf(TwoTracks(rng, false), Block::Audio);
  while (twelve.tracks.size() < 12) twelve.tracks.push_back(twelve.tracks[1]);

  struct Row {
    std::string name, folder;
    WriteOffer offer;
    std::function<ScsiResult(EmulatedMmcDrive&)> run;
    std::string sense;
  } rows[] = {
      {"write before the cue sheet", blankR, {}, [&](EmulatedMmcDrive& d) {
         std::vector<uint8_t> s(2448);
         // WRITE(10) at -150 with no cue sheet sent is a command sequence error.
         return Send(d, Cdb10(0x2A, 0, static_cast<uint32_t>(-150), 1), Direction::Out, &s);
       }, "05/2C/00"},
      {"first write not at the first pre-gap sector", blankR, {}, [&](EmulatedMmcDrive& d) {
         Burner b(d, packed);
         b.SelectWriteParameters();
         b.SendCueSheet();
         std::vector<uint8_t> s(2448);
         // LBA 0 is track 1's index 1, but a Session-at-Once write must start at the pre-gap's
         // first sector, -150.
         return Send(d, Cdb10(0x2A, 0, 0, 1), Direction::Out, &s);
       }, "05/21/02"},
      {"cue sheet on a finished disc", complete, {}, [&](EmulatedMmcDrive& d) {
         Burner b(d, packed);
         b.SelectWriteParameters();
         return b.SendCueSheet();
       }, "05/21/02"},
      {"cue sheet on a cd-rom", cdRom, {}, [&](EmulatedMmcDrive& d) {
         Burner b(d, packed);
         b.SelectWriteParameters();
         return b.SendCueSheet();
       }, "05/30/00"},
      {"disc full", Case("tiny"), {}, [&](EmulatedMmcDrive& d) {
         Burner b(d, packed);
         b.SelectWriteParameters();
         return b.SendCueSheet();
       }, "05/21/00"},
      {"raw R-W where the drive offers none", blankR, {false, true}, [&](EmulatedMmcDrive& d) {
         // This row's offer lacks raw R-W, so selecting a raw page is refused.
         return Burner(d, raw).SelectWriteParameters();
       }, "05/26/00"},
      {"cue sheet form the drive does not offer", blankR, {false, true}, [&](EmulatedMmcDrive& d) {
         Burner b(d, packed);
         b.SelectWriteParameters();
         // The page is selected for packed R-W, and then a cue sheet built for raw R-W is sent.
         return Burner(d, raw).SendCueSheet();
       }, "05/26/00"},
      {"the reserved sub-channel form on one entry", blankR, {}, [&](EmulatedMmcDrive& d) {
         // Cue sheet entries are 8 bytes. The last 16 bytes are the last track's index 1 entry and
         // the lead-out entry, and byte 3 of an entry is its data form.
         std::vector<uint8_t> cue = CueSheet(twelve);
         cue[cue.size() - 16 + 3] = 0x80;  // the last track's index 1
         return SendCue(d, twelve, cue);
       }, "05/26/00"},
      {"cue sheet dropped by a new page", blankR, {}, [&](EmulatedMmcDrive& d) {
         Burner b(d, packed);
         b.SelectWriteParameters();
         b.SendCueSheet();
         Burner(d, PlanOf(TwoTracks(rng, false), Block::Audio)).SelectWriteParameters();
         std::vector<uint8_t> s(2448);
         return Send(d, Cdb10(0x2A, 0, static_cast<uint32_t>(-150), 1), Direction::Out, &s);
       }, "05/2C/00"},
      {"raw write type", blankR, {}, [&](EmulatedMmcDrive& d) { return SelectPage(d, WriteParameters(Block::Audio, false, 3)); },
       "05/26/00"},
      {"a page longer than MODE SENSE gives", blankR, {}, [&](EmulatedMmcDrive& d) {
         std::vector<uint8_t> list = WriteParameters(Block::Audio, false);
         list.resize(list.size() + 4, 0);
         // Byte 1 of the page is its page length. The list grows by 4 bytes and claims 0x36,
         // beyond the length MODE SENSE gives.
         list[8 + 1] = 0x36;
         return SelectPage(d, list);
       }, "05/26/00"},
      {"a field that cannot be changed (fixed packets)", blankR, {}, [&](EmulatedMmcDrive& d) {
         std::vector<uint8_t> list = WriteParameters(Block::Audio, false);
         // Bit 5 of page byte 3 is FP, fixed packets.
         list[8 + 3] |= 0x20;
         return SelectPage(d, list);
       }, "05/26/00"},
      {"buffer under-run protection asked of a drive without it", blankR, {true, true, false}, [&](EmulatedMmcDrive& d) {
         return SelectPage(d, WriteParameters(Block::Audio, false));
       }, "05/26/00"},
      {"track numbers in BCD", blankR, {}, [&](EmulatedMmcDrive& d) {
         std::vector<uint8_t> cue = CueSheet(twelve);
         // Byte 1 of each 8-byte entry is the track number. Tracks 10-12 are rewritten in BCD as
         // 0x10-0x12, which the drive refuses.
         for (size_t at = 0; at < cue.size(); at += 8)
           if (cue[at + 1] >= 10 && cue[at + 1] <= 12) cue[at + 1] = static_cast<uint8_t>(0x10 | (cue[at + 1] - 10));
         return SendCue(d, twelve, cue);
       }, "05/26/00"},
      {"times out of order", blankR, {}, [&](EmulatedMmcDrive& d) {
         std::vector<uint8_t> cue = CueSheet(twelve);
         // Bytes 5-7 of an entry are its absolute time. Swapping the times of entries 5 and 6 puts
         // them out of order.
         std::swap_ranges(cue.begin() + 8 * 5 + 5, cue.begin() + 8 * 5 + 8, cue.begin() + 8 * 6 + 5);
         return SendCue(d, twelve, cue);
       }, "05/26/00"},
      {"a lead-out that is not last", blankR, {}, [&](EmulatedMmcDrive& d) {
         std::vector<uint8_t> cue = CueSheet(twelve);
         // The lead-out entry is cut from the end and put back before the last two entries.
         std::vector<uint8_t> leadOut(cue.end() - 8, cue.end());
         cue.erase(cue.end() - 8, cue.end());
         cue.insert(cue.end() - 16, leadOut.begin(), leadOut.end());
         return SendCue(d, twelve, cue);
       }, "05/26/00"},
      {"a track number above 99", blankR, {}, [&](EmulatedMmcDrive& d) {
         std::vector<uint8_t> cue = CueSheet(twelve);
         cue[cue.size() - 16 + 1] = 100;
         return SendCue(d, twelve, cue);
       }, "05/26/00"},
      {"cue sheet while another drive writes the disc", blankR, {}, [&](EmulatedMmcDrive& d) {
         // A second drive on the same folder holds a cue sheet first. If its own cue sheet fails,
         // a default result is returned so the row cannot match its sense.
         EmulatedMmcDrive other(blankR);
         Burner first(other, packed);
         first.SelectWriteParameters();
         if (!first.SendCueSheet().ok) return ScsiResult{};
         Burner b(d, packed);
         b.SelectWriteParameters();
         return b.SendCueSheet();
       }, "05/2C/00"},
      {"track 1 without its pre-gap", blankR, {}, [&](EmulatedMmcDrive& d) {
         std::vector<uint8_t> cue = CueSheet(packed);
         cue.erase(cue.begin() + 8, cue.begin() + 16);  // drops track 1's index 0
         Burner(d, packed).SelectWriteParameters();
         // Only byte 8 carries the length; this sheet is well under 256 bytes.
         return Send(d, {0x5D, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(cue.size()), 0}, Direction::Out, &cue);
       }, "05/26/00"},
      {"blank a cd-r", blankR, {}, [&](EmulatedMmcDrive& d) { return Send(d, {0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); },
       "05/30/00"},
      {"write with no disc", none, {}, [&](EmulatedMmcDrive& d) {
         std::vector<uint8_t> s(2448);
         return Send(d, Cdb10(0x2A, 0, static_cast<uint32_t>(-150), 1), Direction::Out, &s);
       }, "02/3A/00"},
      {"eject while removal is prevented", blankR, {}, [&](EmulatedMmcDrive& d) {
         // PREVENT ALLOW MEDIUM REMOVAL with byte 4 = 1 prevents removal. The eject that follows
         // is refused.
         Send(d, {0x1E, 0, 0, 0, 0x01, 0});
         return Send(d, {0x1B, 0, 0, 0, 0x02, 0});
       }, "05/53/02"},
  };
  // Each row gets a new drive built with the row's offer. Afterwards the folder must hold exactly
  // what it held before.
  for (const Row& row : rows) {
    const std::string before = Snapshot(row.folder);
    EmulatedMmcDrive drive(row.folder, row.offer);
    EXPECT_EQ(SenseOf(row.run(drive)), row.sense) << row.name;
    EXPECT_EQ(Snapshot(row.folder), before) << row.name;
    // The drive tells the same sense once more when asked, then nothing.
    std::vector<uint8_t> sense = In(18);
    ASSERT_TRUE(Send(drive, {0x03, 0, 0, 0, 18, 0}, Direction::In, &sense).ok) << row.name;
    char text[16];
    // Fixed-format sense puts the key in the low nibble of byte 2, the ASC in byte 12 and the ASCQ
    // in byte 13.
    std::snprintf(text, sizeof text, "%02X/%02X/%02X", sense[2] & 0x0F, sense[12], sense[13]);
    EXPECT_EQ(text, row.sense) << row.name;
    ASSERT_TRUE(Send(drive, {0x03, 0, 0, 0, 18, 0}, Direction::In, &sense).ok);
    EXPECT_EQ(sense[2] & 0x0F, 0) << row.name;
  }

  // Past the lead-out, and out of order once the write runs.
  EmulatedMmcDrive drive(blankR);
  // Rows on blankR left it blank, so a full burn still runs on it here.
  Burner burner(drive, packed);
  ASSERT_TRUE(burner.SelectWriteParameters().ok && burner.SendCueSheet().ok);
  // From -150, the 150 pre-gap sectors plus 90 program sectors reach the lead-out at 240, so 241
  // sectors go one past it.
  std::vector<uint8_t> tooMany(241 * 2448);
  EXPECT_EQ(SenseOf(Send(drive, Cdb10(0x2A, 0, static_cast<uint32_t>(-150), 241), Direction::Out, &tooMany)), "05/21/00");
  // After 10 sectors from -150, the next expected LBA is -140. -150 would write again and -139
  // skips one, so both are refused.
  ASSERT_EQ(SenseOf(burner.Write(10)), "GOOD");
  std::vector<uint8_t> one(2448);
  EXPECT_EQ(SenseOf(Send(drive, Cdb10(0x2A, 0, static_cast<uint32_t>(-150), 1), Direction::Out, &one)), "05/21/02");
  EXPECT_EQ(SenseOf(Send(drive, Cdb10(0x2A, 0, static_cast<uint32_t>(-139), 1), Direction::Out, &one)), "05/21/02");
  EXPECT_EQ(SenseOf(Send(drive, {0x1B, 0, 0, 0, 0x02, 0})), "05/2C/00") << "no eject while writing";
  ASSERT_EQ(SenseOf(burner.Write()), "GOOD") << "the write goes on from where it was";
  ASSERT_EQ(SenseOf(burner.SynchronizeCache()), "GOOD");
  ASSERT_TRUE(burner.WaitUntilWritten());
  EXPECT_EQ(vd::VirtualDisc::Open(blankR).Info().state, vd::DiscState::Complete);
}

TEST_F(MmcWrite, TrayAndReadiness) {
  EmulatedMmcDrive drive(blankR);
  const std::vector<uint8_t> eject = {0x1B, 0, 0, 0, 0x02, 0}, load = {0x1B, 0, 0, 0, 0x03, 0};
  std::vector<std::string> seen;
  // Only READ DISC INFORMATION moves data; the other commands send none.
  for (const auto* cdb : {&kTur, &eject, &kTur, &kDiscInfo, &load, &kTur, &kTur}) {
    std::vector<uint8_t> data = In(64);
    seen.push_back(SenseOf(Send(drive, *cdb, (*cdb)[0] == 0x51 ? Direction::In : Direction::None, &data)));
  }
  // With the tray open, even disc information gives 02/3A/02. After the load, the first TEST UNIT
  // READY reports becoming ready (02/04/01) and the next one is good.
  EXPECT_EQ(seen, (std::vector<std::string>{"GOOD", "GOOD", "02/3A/02", "02/3A/02", "GOOD", "02/04/01", "GOOD"}));
}

// A burn stopped or killed part-way leaves a disc that says it is unusable, never a whole one.
TEST_F(MmcWrite, StoppedPartWayLeavesAnUnusableDisc) {
  std::mt19937 rng(9);
  const BurnPlan plan = PlanOf(TwoTracks(rng, true), Block::PackedPw);
  // Burns 200 of the 240 sectors, -150 to 89, and leaves the write unfinished.
  auto halfway = [&](EmulatedMmcDrive& drive) {
    Burner burner(drive, plan);
    ASSERT_TRUE(burner.SelectWriteParameters().ok && burner.SendCueSheet().ok);
    ASSERT_EQ(SenseOf(burner.Write(200)), "GOOD");
  };
  struct Row {
    std::string name, medium;
    std::function<void(const std::string&)> stop;
  } rows[] = {
      {"cache synchronised part-way", "cd-r", [&](const std::string& folder) {
         EmulatedMmcDrive drive(folder);
         halfway(drive);
         // SYNCHRONIZE CACHE part-way answers GOOD, yet the disc must end up unusable.
         EXPECT_EQ(SenseOf(Send(drive, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})), "GOOD");
       }},
      {"drive closed part-way", "cd-rw", [&](const std::string& folder) {
         EmulatedMmcDrive drive(folder);
         // The drive is destroyed at the end of this scope with the burn half done.
         halfway(drive);
       }},
      {"process killed part-way", "cd-rw", [&](const std::string& folder) {
         const pid_t pid = fork();
         ASSERT_GE(pid, 0);
         // The child burns and then kills itself with SIGKILL, so no destructor or exit handler
         // runs. _exit is reached only if kill returns. The parent polls waitpid until the child
         // is reaped or the testenv limit passes.
         if (pid == 0) {
           EmulatedMmcDrive drive(folder);
           halfway(drive);
           ::kill(::getpid(), SIGKILL);
           ::_exit(1);
         }
         int status = 0;
         ASSERT_TRUE(testenv::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30000));
         EXPECT_TRUE(WIFSIGNALED(status));
       }},
  };
  for (const Row& row : rows) {
    // The folder name comes from the row's index, taken as a pointer difference into rows.
    const std::string folder = Case("stopped-" + std::to_string(&row - rows));
    ASSERT_TRUE(discfix::WriteBlankDisc(folder, row.medium));
    row.stop(folder);
    const vd::VirtualDisc disc = vd::VirtualDisc::Open(folder);
    EXPECT_EQ(disc.Info().state, vd::DiscState::Unusable) << row.name;
    std::vector<uint8_t> sector(2448);
    // Reading sector 0 of an unusable disc must fail.
    EXPECT_NE(disc.ReadSectors(0, 1, sector.data()), vd::ReadStatus::Ok) << row.name;
    auto decoded = discfix::DecodeDisc(folder);
    ASSERT_TRUE(decoded) << row.name;
    EXPECT_EQ(decoded->state, "unusable") << row.name;
    EXPECT_TRUE(decoded->tracks.empty()) << row.name;

    EmulatedMmcDrive drive(folder);
    std::vector<uint8_t> toc = In(804), info = In(34);
    EXPECT_EQ(SenseOf(Send(drive, kToc, Direction::In, &toc)), "05/30/02") << row.name;
    ASSERT_TRUE(Send(drive, kDiscInfo, Direction::In, &info).ok);
    // 0x05 in bits 3-0 means an incomplete last session on an incomplete disc.
    EXPECT_EQ(info[2] & 0x0F, 0x05) << row.name;
    Burner again(drive, plan);
    ASSERT_TRUE(again.SelectWriteParameters().ok);
    EXPECT_EQ(SenseOf(again.SendCueSheet()), "05/21/02") << row.name << ": no second write";
    if (row.medium == "cd-rw") {
      // Blanking gives the disc back, without what the stopped write left in the folder.
      ASSERT_EQ(SenseOf(Send(drive, {0xA1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), "GOOD") << row.name;
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << row.name;
      EXPECT_EQ(SenseOf(Burner(drive, plan).Run()), "GOOD") << row.name;
      EXPECT_EQ(vd::VirtualDisc::Open(folder).Info().state, vd::DiscState::Complete) << row.name;
    }
  }
}

// Twelve tracks numbered in binary, as the hosts that burn real discs number them, with an ISRC on
// each, the catalogue number and further indices: Q carries them all, in the frames the Red Book
// gives, and the disc reads back as burnt.
TEST_F(MmcWrite, TwelveTracksWithCodesAndIndicesInQ) {
  std::mt19937 rng(23);
  BurnPlan plan;
  plan.upc = "4006381333931";
  for (int n = 1; n <= 12; ++n) {
    // Track 1 gets no pre-gap in the plan and every later track gets 30 sectors. Each track has
    // 110 sectors.
    plan.tracks.push_back({n == 1 ? 0u : 30u, RandomBytes(rng, 2352 * 110), {}, 0});
    char isrc[16];
    // The last two digits are the track number, so every track's ISRC differs and a misplaced one
    // shows.
    std::snprintf(isrc, sizeof isrc, "GBAYE26000%02d", n);
    plan.isrc[static_cast<size_t>(n - 1)] = isrc;
  }
  // The plan's index 10 is the eleventh track. Its indices 2 and 3 start 40 and 80 sectors past
  // its index 1.
  plan.laterIndices[10] = {40, 80};
  EmulatedMmcDrive drive(blankR);
  ASSERT_EQ(SenseOf(Burner(drive, plan).Run()), "GOOD");

  const vd::VirtualDisc disc = vd::VirtualDisc::Open(blankR);
  ASSERT_EQ(disc.Info().state, vd::DiscState::Complete) << disc.Error();
  ASSERT_EQ(disc.Info().tracks.size(), 12u);
  // Info().isrc is keyed by track number, so track 10's code ends in 10, while plan.isrc counts
  // from 0.
  EXPECT_EQ(disc.Info().isrc.at(10), "GBAYE2600010");
  std::vector<uint8_t> toc = In(804);
  ASSERT_TRUE(Send(drive, kToc, Direction::In, &toc).ok);
  EXPECT_EQ(toc[3], 12) << "last track";
  // TOC descriptors are 8 bytes from byte 4, with the track number at byte 2 in binary. Track 10
  // in BCD would read 0x10, which is 16.
  for (int n = 1; n <= 12; ++n) EXPECT_EQ(toc[4 + 8 * (n - 1) + 2], n) << "binary track number";

  const std::string sectors = Slurp(blankR + "/sectors.bin");
  const size_t count = sectors.size() / 2448;
  std::vector<std::array<uint8_t, 12>> q;
  for (size_t k = 0; k < count; ++k) q.push_back(QOf(reinterpret_cast<const uint8_t*>(sectors.data()) + k * 2448 + 2352));
  auto mode = [&](size_t k) { return q[k][0] & 0x0F; };
  for (size_t k = 0; k < count; ++k) {
    // Every Q frame in the file must pass its CRC and carry mode 1, 2 or 3.
    ASSERT_TRUE(discfix::DecodeQ(reinterpret_cast<const uint8_t*>(sectors.data()) + k * 2448 + 2352).crcOk) << k;
    ASSERT_TRUE(mode(k) >= 1 && mode(k) <= 3) << k;
  }
  // Nine frames in every ten are position data; each hundred carries the catalogue number, and
  // each hundred inside a track (past its pre-gap) that track's ISRC.
  for (size_t k = 0; k + 10 <= count; ++k) {
    int positions = 0;
    for (size_t j = k; j < k + 10; ++j) positions += mode(j) == 1;
    ASSERT_GE(positions, 9) << k;
  }
  // The catalogue number is 13 BCD digits in 4-bit groups from bit 8, after the control and ADR
  // byte.
  auto digits = [&](size_t k) {
    std::string upc;
    for (int n = 0; n < 13; ++n) upc.push_back(static_cast<char>('0' + QBits(q[k], 8 + 4 * n, 4)));
    return upc;
  };
  // An ISRC starts with five 6-bit characters from bit 8: digits as 0-9 and letters from 0x11 for
  // A. Seven 4-bit digits follow from bit 40, so bits 38-39 are unused.
  auto isrcOf = [&](size_t k) {
    std::string code;
    for (int n = 0; n < 5; ++n) {
      const uint32_t c = QBits(q[k], 8 + 6 * n, 6);
      code.push_back(static_cast<char>(c < 10 ? '0' + c : 'A' + c - 0x11));
    }
    for (int n = 0; n < 7; ++n) code.push_back(static_cast<char>('0' + QBits(q[k], 40 + 4 * n, 4)));
    return code;
  };
  // Every window of 100 frames, from any start, must hold the catalogue number.
  for (size_t k = 0; k + 100 <= count; ++k) {
    bool found = false;
    for (size_t j = k; j < k + 100 && !found; ++j) found = mode(j) == 2 && digits(j) == plan.upc;
    ASSERT_TRUE(found) << "no catalogue number in the hundred frames from " << k;
  }
  for (size_t t = 0; t < 12; ++t) {
    // Within a track's 110 sectors from index 1, every 100-frame window must carry its ISRC. No
    // ISRC may appear in its pre-gap.
    const uint32_t start = disc.Info().tracks[t].lba, end = start + 110;
    for (uint32_t k = start; k + 100 <= end; ++k) {
      bool found = false;
      for (uint32_t j = k; j < k + 100 && !found; ++j) found = mode(j) == 3 && isrcOf(j) == plan.isrc.at(t);
      ASSERT_TRUE(found) << "track " << t + 1 << ": no ISRC in the hundred frames from " << k;
    }
    for (uint32_t k = start - (t ? 30 : 0); k < end; ++k)
      if (mode(k) == 3) ASSERT_GE(k, start) << "an ISRC in the pre-gap of track " << t + 1;
  }
  // A reader finds each index by the position frames of its first sector and of the one before.
  std::vector<uint32_t> starts;
  for (size_t t = 0; t < 12; ++t) {
    const uint32_t start = disc.Info().tracks[t].lba;
    // Index 0 of each later track begins 30 sectors before its index 1. Track 1 has no pre-gap in
    // the file.
    if (t) starts.push_back(start - 30);
    starts.push_back(start);
  }
  for (uint32_t later : plan.laterIndices[10]) starts.push_back(disc.Info().tracks[10].lba + later);
  for (uint32_t k : starts) {
    // These sectors, and the ones just before them, must be position frames so a reader can see
    // the index change.
    EXPECT_EQ(mode(k), 1) << "the first sector of the index at " << k;
    if (k) EXPECT_EQ(mode(k - 1), 1) << "the last sector before the index at " << k;
  }
  // Position frames: track numbers, and the indices of track 11.
  const uint32_t eleven = disc.Info().tracks[10].lba;
  for (uint32_t k = eleven - 30; k < eleven + 110; ++k) {
    if (mode(k) != 1) continue;
    EXPECT_EQ(FromBcd(q[k][1]), 11) << k;
    // Worked example: a sector 45 past track 11's index 1 is index 2, because it falls between 40
    // and 80. Sectors before index 1 are index 0.
    const int index = k < eleven ? 0 : k < eleven + 40 ? 1 : k < eleven + 80 ? 2 : 3;
    EXPECT_EQ(FromBcd(q[k][2]), index) << k;
  }
}

// Track at once: each track written at the next writable address the drive gives, closed, and the
// session closed at the end; the drive puts the two-second pause before each later track.
TEST_F(MmcWrite, TrackAtOnceBurn) {
  std::mt19937 rng(29);
  discfix::FixtureDisc fixture = TwoTracks(rng, false);
  // A 150-sector pre-gap on the twin's track 2 stands for the two-second pause the drive adds, so
  // the twin matches the burn byte for byte.
  fixture.tracks[1].pregap = 150;
  const std::string twin = Case("twin");
  ASSERT_TRUE(discfix::WriteFixtureDisc(twin, fixture));

  EmulatedMmcDrive drive(blankR);
  // Write type 1 in the page is Track at Once, with audio blocks of 2352 bytes and no sub-channel.
  ASSERT_EQ(SenseOf(SelectPage(drive, WriteParameters(Block::Audio, false, 1))), "GOOD");
  // READ TRACK INFORMATION for track 0xFF asks for the invisible track. It returns its start and
  // next writable address, and is true only when that address is valid.
  auto invisible = [&](uint32_t* start, uint32_t* next) {
    std::vector<uint8_t> d = In(36);
    const ScsiResult r = Send(drive, Cdb10(0x52, 1, 0xFF, 36), Direction::In, &d);
    *start = Be32(&d[8]);
    *next = Be32(&d[12]);
    return r.ok && (d[7] & 1);
  };
  // Sends 10 sectors per WRITE, with the last command shorter. Each one is repeated while the
  // drive reports a long write in progress, within testenv's time limit, and the first other
  // failure ends the loop.
  auto write = [&](uint32_t lba, const std::vector<uint8_t>& audio) {
    ScsiResult r;
    for (uint32_t at = 0; at < audio.size() / 2352; at += 10) {
      std::vector<uint8_t> part(audio.begin() + at * 2352, audio.begin() + std::min<size_t>(audio.size(), (at + 10) * 2352));
      testenv::WaitUntil([&] {
        r = Send(drive, Cdb10(0x2A, 0, lba + at, static_cast<uint16_t>(part.size() / 2352)), Direction::Out, &part);
        return SenseOf(r) != "02/04/08";
      }, 30000, 1);
      if (!r.ok) return r;
    }
    return r;
  };
  // Repeats a command until the drive stops answering long write in progress and returns that
  // answer. Data flows in only when a buffer is given.
  auto settled = [&](const std::vector<uint8_t>& cdb, std::vector<uint8_t>* data = nullptr) {
    ScsiResult r;
    testenv::WaitUntil([&] { return SenseOf(r = Send(drive, cdb, data ? Direction::In : Direction::None, data)) != "02/04/08"; }, 30000, 5);
    return r;
  };
  uint32_t start = 99, next = 99;
  ASSERT_TRUE(invisible(&start, &next));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(next, 0u);
  ASSERT_EQ(SenseOf(write(0, fixture.tracks[0].audio)), "GOOD");
  ASSERT_EQ(SenseOf(settled({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})), "GOOD");

  std::vector<uint8_t> info = In(34);
  ASSERT_EQ(SenseOf(settled(kDiscInfo, &info)), "GOOD");
  EXPECT_EQ(info[2] & 0x0F, 0x05) << "incomplete disc and session";
  // Byte 6 is the last track in the last session: 2, the invisible track after track 1.
  EXPECT_EQ(info[6], 2) << "the invisible track follows track 1";
  std::vector<uint8_t> one = In(36);
  ASSERT_TRUE(Send(drive, kTrack1, Direction::In, &one).ok);
  EXPECT_EQ(Be32(&one[8]), 0u);
  EXPECT_EQ(Be32(&one[24]), 40u);
  ASSERT_TRUE(invisible(&start, &next));
  // 190 = 40 sectors of track 1 + 150 sectors of the pause the drive puts before track 2.
  EXPECT_EQ(start, 190u);
  EXPECT_EQ(next, 190u);
  std::vector<uint8_t> early(2352);
  // LBA 40 lies inside the pause, so a write there is refused.
  EXPECT_EQ(SenseOf(Send(drive, Cdb10(0x2A, 0, 40, 1), Direction::Out, &early)), "05/21/02") << "not in the pause";
  ASSERT_EQ(SenseOf(write(190, fixture.tracks[1].audio)), "GOOD");
  // CLOSE TRACK/SESSION with byte 2 = 1 closes a track, numbered 2 in bytes 4-5. Byte 2 = 2 then
  // closes the session.
  ASSERT_EQ(SenseOf(settled({0x5B, 0, 0x01, 0, 0, 2, 0, 0, 0, 0})), "GOOD") << "close track";
  EXPECT_EQ(vd::VirtualDisc::Open(blankR).Info().state, vd::DiscState::Unusable) << "not finished before the session is closed";
  ASSERT_EQ(SenseOf(settled({0x5B, 0, 0x02, 0, 0, 0, 0, 0, 0, 0})), "GOOD") << "close session";
  ASSERT_EQ(SenseOf(settled(kTur)), "GOOD");

  const vd::VirtualDisc disc = vd::VirtualDisc::Open(blankR);
  ASSERT_EQ(disc.Info().state, vd::DiscState::Complete) << disc.Error();
  ASSERT_EQ(disc.Info().tracks.size(), 2u);
  EXPECT_EQ(disc.Info().tracks[1].lba, 190u);
  EXPECT_EQ(Slurp(blankR + "/sectors.bin"), Slurp(twin + "/sectors.bin"));
  // The drive's temporary sector file must be gone once the session is closed.
  EXPECT_FALSE(std::filesystem::exists(blankR + "/sectors.bin.writing"));
}

// READ CD: formatted Q and corrected R-W besides raw P-W, and only sectors of the kind asked for.
TEST_F(MmcWrite, ReadCdSubChannelsAndSectorKinds) {
  std::mt19937 rng(31);
  const discfix::FixtureDisc fixture = TwoTracks(rng, true);
  ASSERT_TRUE(discfix::WriteFixtureDisc(Case("cdg"), fixture));
  discfix::FixtureDisc mixed = TwoTracks(rng, false);
  // Control 4 marks track 2 as a data track, for the sector-kind rows below.
  mixed.tracks[1].control = 4;
  ASSERT_TRUE(discfix::WriteFixtureDisc(Case("mixed"), mixed));
  // The expected sector type goes in bits 4-2 of byte 1. Only the low 16 bits of lba reach bytes
  // 4-5, enough for these fixtures. Byte 8 is the count, byte 9 the main-channel selection and
  // byte 10 the sub-channel.
  auto readCd = [](uint8_t type, uint32_t lba, uint8_t count, uint8_t main, uint8_t sub) {
    return std::vector<uint8_t>{0xBE, static_cast<uint8_t>(type << 2), 0, 0, static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba),
                                0, 0, count, main, sub, 0};
  };
  EmulatedMmcDrive drive(Case("cdg"));
  std::vector<uint8_t> raw = In(30 * 2448), q = In(30 * 16), rw = In(30 * 96);
  // Reads track 2's 30 sectors three ways: raw P-W (1), formatted Q (2, 16 bytes a sector) and
  // de-interleaved, corrected R-W (4, 96 bytes).
  ASSERT_EQ(SenseOf(Send(drive, readCd(0, 60, 30, 0xF8, 1), Direction::In, &raw)), "GOOD");
  ASSERT_EQ(SenseOf(Send(drive, readCd(1, 60, 30, 0, 2), Direction::In, &q)), "GOOD");
  ASSERT_EQ(SenseOf(Send(drive, readCd(1, 60, 30, 0, 4), Direction::In, &rw)), "GOOD");
  const auto cdg = discfix::PacksOf(fixture.tracks[1].cdg);
  for (size_t s = 0; s < 30; ++s) {
    const std::array<uint8_t, 12> expected = QOf(raw.data() + s * 2448 + 2352);
    // Formatted Q is the 12 Q bytes of the raw P-W followed by 4 zero bytes.
    EXPECT_EQ(std::vector<uint8_t>(q.begin() + s * 16, q.begin() + s * 16 + 12), std::vector<uint8_t>(expected.begin(), expected.end())) << s;
    EXPECT_EQ(std::vector<uint8_t>(q.begin() + s * 16 + 12, q.begin() + s * 16 + 16), std::vector<uint8_t>(4, 0)) << s;
    // The last two sectors of the disc lose symbols to the lead-out.
    for (size_t k = 0; k < 4 && s < 28; ++k) {
      discfix::Pack pack;
      std::copy(rw.begin() + s * 96 + k * 24, rw.begin() + s * 96 + k * 24 + 24, pack.begin());
      EXPECT_TRUE(discfix::ParityOk(pack)) << s << "/" << k;
      // Track 2's graphics begin at LBA 60, where this read starts. So the 24-byte pack k of read
      // sector s is graphics pack s × 4 + k.
      EXPECT_TRUE(discfix::SameData(pack, cdg[s * 4 + k])) << "the packs of the sector, de-interleaved: " << s << "/" << k;
    }
  }

  struct Row {
    std::vector<uint8_t> cdb;
    std::string sense;
  } rows[] = {
      {readCd(1, 10, 1, 0xF8, 0), "GOOD"},      // CD-DA of audio
      {readCd(2, 10, 1, 0xF8, 0), "05/64/00"},  // mode 1 of audio
      {readCd(1, 60, 1, 0xF8, 0), "05/64/00"},  // CD-DA of data
      {readCd(2, 60, 1, 0xF8, 0), "GOOD"},      // mode 1 of data
      {readCd(1, 59, 2, 0xF8, 0), "05/64/00"},  // into the data track
      {readCd(0, 59, 2, 0xF8, 0), "GOOD"},      // any kind
      {readCd(0, 10, 1, 0xF8, 3), "05/24/00"},  // no such sub-channel selection
      {readCd(6, 10, 1, 0xF8, 0), "05/24/00"},  // no such sector type
  };
  EmulatedMmcDrive mixedDrive(Case("mixed"));
  for (const Row& row : rows) {
    std::vector<uint8_t> d = In(2 * 2448);
    // The label gives the sector type and the low byte of the LBA.
    EXPECT_EQ(SenseOf(Send(mixedDrive, row.cdb, Direction::In, &d)), row.sense) << int(row.cdb[1] >> 2) << " at " << int(row.cdb[5]);
  }
}

// Page 2Ah tells what GET CONFIGURATION and page 05h tell: the tray, eject and lock, buffer
// under-run protection as the drive has it, the buffer that READ BUFFER CAPACITY reports.
TEST_F(MmcWrite, CapabilitiesAgreeWithTheFeatures) {
  for (bool protection : {true, false}) {
    SCOPED_TRACE(protection);
    EmulatedMmcDrive drive(blankR, WriteOffer{true, true, protection});
    std::vector<uint8_t> caps = In(192), config = In(512), changeable = In(64), capacity = In(12);
    // MODE SENSE page 2Ah with room for 192 bytes. 0x45 below asks for page 05h's changeable
    // values (page control 1).
    ASSERT_TRUE(Send(drive, {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 0xC0, 0}, Direction::In, &caps).ok);
    ASSERT_TRUE(Send(drive, kConfig, Direction::In, &config).ok);
    ASSERT_TRUE(Send(drive, {0x5A, 0x08, 0x45, 0, 0, 0, 0, 0, 64, 0}, Direction::In, &changeable).ok);
    // READ BUFFER CAPACITY: bytes 4-7 are the buffer's length and bytes 8-11 its blank length.
    ASSERT_TRUE(Send(drive, {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, Direction::In, &capacity).ok);
    const uint8_t* p = &caps[8];
    ASSERT_EQ(p[0] & 0x3F, 0x2A);
    const uint8_t *removable = Feature(config, 0x0003), *tao = Feature(config, 0x002D), *sao = Feature(config, 0x002E);
    ASSERT_TRUE(removable && tao && sao);
    // The 0xE9 mask keeps the loading mechanism (bits 7-5), eject (bit 3) and lock (bit 0) from
    // both the page and the Removable Medium feature.
    EXPECT_EQ(p[6] & 0xE9, removable[4] & 0xE9) << "loading mechanism, eject, lock";
    EXPECT_EQ(p[6] & 0xE9, 0x29) << "a tray that ejects and locks";
    EXPECT_EQ(p[5] & 0x80, 0) << "byte 5 bit 7 is Read Bar Code, which the drive does not do";
    EXPECT_EQ(p[5] & 0x0C, 0x0C) << "R-W, and R-W de-interleaved and corrected";
    const uint8_t buf = protection ? 0x80 : 0;
    EXPECT_EQ(p[4] & 0x80, buf) << "BUF";
    // BUF is bit 6 of byte 4 in each feature. Shifting it left one puts it where bit 7 of page
    // byte 4 holds it.
    EXPECT_EQ((tao[4] & 0x40) << 1, buf);
    EXPECT_EQ((sao[4] & 0x40) << 1, buf);
    EXPECT_EQ((changeable[8 + 2] & 0x40) << 1, buf) << "BUF of page 05h changeable only when the drive has it";
    // The page states the buffer in kB, so the byte count is rounded down to whole kB before
    // comparing.
    EXPECT_EQ((p[12] << 8 | p[13]) * 1024u, Be32(&capacity[4]) / 1024 * 1024) << "the buffer in kB";
    EXPECT_GT(p[12] << 8 | p[13], 0);
    EXPECT_EQ(Be32(&capacity[8]), Be32(&capacity[4])) << "empty before a write";
    const size_t speeds = static_cast<size_t>(p[30] << 8 | p[31]);
    ASSERT_GT(speeds, 0u);
    // Byte 1 counts the bytes after it: 32 bytes of page up to the descriptors, then 4 per write
    // speed descriptor.
    EXPECT_EQ(p[1] + 2u, 32 + 4 * speeds) << "the page holds its write speed descriptors";
    EXPECT_EQ(p[32 + 2] << 8 | p[32 + 3], p[18] << 8 | p[19]) << "the fastest first";
    // After PREVENT, bit 1 of page byte 6 must show the lock.
    Send(drive, {0x1E, 0, 0, 0, 0x01, 0});
    ASSERT_TRUE(Send(drive, {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 0xC0, 0}, Direction::In, &caps).ok);
    EXPECT_EQ(caps[8 + 6] & 0x02, 0x02) << "lock state";
  }
}

// The full TOC: the first and last track and the lead-out (points A0h-A2h), then each track, times
// from 00:00:00.
TEST_F(MmcWrite, FullToc) {
  EmulatedMmcDrive drive(complete);
  std::vector<uint8_t> d = In(512);
  // Byte 1 = 0x02 asks for MSF times, byte 2 = 2 asks for the full TOC, and up to 0x0200 bytes may
  // come back.
  ASSERT_EQ(SenseOf(Send(drive, {0x43, 0x02, 0x02, 0, 0, 0, 0, 0x02, 0x00, 0}, Direction::In, &d)), "GOOD");
  // The length counts bytes after bytes 0-1: a 4-byte header and five 11-byte descriptors, for
  // A0h, A1h, A2h and two tracks.
  EXPECT_EQ((d[0] << 8 | d[1]) + 2, 4 + 11 * 5);
  EXPECT_EQ(d[2], 1);
  EXPECT_EQ(d[3], 1);
  std::map<int, std::vector<int>> points;
  for (int k = 0; k < 5; ++k) {
    const uint8_t* e = &d[4 + 11 * k];
    EXPECT_EQ(e[0], 1) << "session";
    EXPECT_EQ(e[1], 0x10) << "ADR 1, audio";
    // Byte 3 of each descriptor is the point, and bytes 8-10 are its PMIN, PSEC and PFRAME.
    points[e[3]] = {e[8], e[9], e[10]};
  }
  EXPECT_EQ(points[0xA0][0], 1);
  EXPECT_EQ(points[0xA1][0], 2);
  EXPECT_EQ(points[0xA2], (std::vector<int>{0, 3, 15})) << "lead-out at 90 + 150";
  // Track 1 starts at 150 frames, which is 0:02:00. Track 2 starts at 60 + 150 = 210 frames, which
  // is 0:02:60.
  EXPECT_EQ(points[1], (std::vector<int>{0, 2, 0}));
  EXPECT_EQ(points[2], (std::vector<int>{0, 2, 60}));
}

// The write buffer: it fills, the drive says so, and once the host stops feeding it the drive
// writes it empty; without buffer under-run protection that spoils the disc.
TEST_F(MmcWrite, BufferFullAndUnderRun) {
  for (bool protection : {true, false}) {
    SCOPED_TRACE(protection);
    const std::string folder = Case(protection ? "protected" : "unprotected");
    ASSERT_TRUE(discfix::WriteBlankDisc(folder, "cd-r"));
    std::mt19937 rng(37);
    BurnPlan plan;
    plan.bufferUnderrunFree = protection;
    // One track of 2400 sectors, long enough that the buffer fills well before the lead-out.
    plan.tracks.push_back({0, RandomBytes(rng, 2352 * 2400), {}, 0});
    EmulatedMmcDrive drive(folder, WriteOffer{true, true, protection});
    Burner burner(drive, plan);
    ASSERT_EQ(SenseOf(burner.SelectWriteParameters()), "GOOD");
    ASSERT_EQ(SenseOf(burner.SendCueSheet()), "GOOD");
    std::vector<uint8_t> capacity = In(12);
    // Bytes 8-11 of READ BUFFER CAPACITY are the blank, free bytes.
    auto freeBytes = [&] {
      Send(drive, {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, Direction::In, &capacity);
      return Be32(&capacity[8]);
    };
    // Fed as fast as it goes, the buffer fills before the disc has taken the data.
    std::vector<uint8_t> chunk(27 * 2352);
    // Writes 27 audio sectors per command from -150. The loop stops at the first answer other than
    // GOOD or once past LBA 2200.
    int64_t lba = -150;
    std::string sense;
    while (lba < 2200 && (sense = SenseOf(Send(drive, Cdb10(0x2A, 0, static_cast<uint32_t>(lba), 27), Direction::Out, &chunk))) == "GOOD")
      lba += 27;
    ASSERT_EQ(sense, "02/04/08") << "buffer full";
    // When full, the buffer must lack room for another 27-sector chunk, counted at 2448 bytes a
    // sector.
    EXPECT_LT(freeBytes(), 27u * 2448);
    // The host stops: the drive writes on until its buffer is empty.
    ASSERT_TRUE(testenv::WaitUntil([&] { return freeBytes() == Be32(&capacity[4]); }, 30000, 5));
    // The next chunk goes at the LBA the loop stopped on, the one that was refused as buffer full.
    const ScsiResult next = Send(drive, Cdb10(0x2A, 0, static_cast<uint32_t>(lba), 27), Direction::Out, &chunk);
    if (protection) {
      EXPECT_EQ(SenseOf(next), "GOOD") << "the drive waited for the host";
    } else {
      EXPECT_EQ(SenseOf(next), "03/0C/09") << "buffer under-run";
      EXPECT_EQ(vd::VirtualDisc::Open(folder).Info().state, vd::DiscState::Unusable);
      EXPECT_EQ(SenseOf(Send(drive, Cdb10(0x2A, 0, static_cast<uint32_t>(lba), 27), Direction::Out, &chunk)), "05/2C/00")
          << "the write is over";
    }
  }
  // A host that keeps the drive fed burns a whole disc on a drive without protection.
  std::mt19937 rng(41);
  // Run keeps the drive fed, so even without protection the disc completes.
  BurnPlan plan;
  plan.bufferUnderrunFree = false;
  plan.tracks.push_back({0, RandomBytes(rng, 2352 * 2400), {}, 0});
  EmulatedMmcDrive drive(blankR, WriteOffer{true, true, false});
  ASSERT_EQ(SenseOf(Burner(drive, plan).Run()), "GOOD");
  EXPECT_EQ(vd::VirtualDisc::Open(blankR).Info().state, vd::DiscState::Complete);
}

// A drive held for a burn is held across processes: a second burner in another process cannot
// take it while the first holds it.
TEST_F(MmcWrite, HoldAcrossProcesses) {
  // The node names the blank CD-R folder as an emulated drive, with a root name that
  // OpenMachineDrive is given.
  platform::scsi::DriveNode node;
  node.root = "vcd0";
  node.devicePath = blankR;
  node.emulated = true;
  // Another process, started before any hold is taken, tries to hold the drive once told to; its
  // exit status says whether it could (0) or not (3).
  struct Other {
    pid_t pid;
    int go;
  };
  // Forks before any hold is taken, and the child blocks on the pipe. Exit 2 means the pipe closed
  // with no byte; otherwise it exits 0 if its own hold succeeded and 3 if not.
  auto start = [&] {
    int go[2];
    EXPECT_EQ(::pipe(go), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      ::close(go[1]);
      char c;
      const bool told = ::read(go[0], &c, 1) == 1;
      std::string error;
      ::_exit(!told ? 2 : platform::scsi::OpenMachineDrive(node, true, &error) ? 0 : 3);
    }
    ::close(go[0]);
    return Other{pid, go[1]};
  };
  // Writes the go byte and closes the pipe, then waits for the child. It returns the exit status,
  // or -1 if the write failed or the child did not exit normally.
  auto tryNow = [](Other other) {
    const bool told = ::write(other.go, "g", 1) == 1;
    ::close(other.go);
    int status = 0;
    EXPECT_TRUE(testenv::WaitUntil([&] { return ::waitpid(other.pid, &status, WNOHANG) == other.pid; }, 30000));
    return told && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  {
    const Other other = start();
    std::string error;
    auto held = platform::scsi::OpenMachineDrive(node, true, &error);
    auto again = platform::scsi::OpenMachineDrive(node, true, &error);
    // 3 is expected only when this process holds the drive; a failed hold shows up as a mismatch.
    EXPECT_EQ(tryNow(other), held ? 3 : -1) << "held by this process";
    EXPECT_TRUE(held);
    EXPECT_FALSE(again) << "nor twice in this process";
  }
  // Both results went out of scope with the block, so a new child can hold the drive.
  EXPECT_EQ(tryNow(start()), 0) << "free once the hold ends";
}

// The page and the cue sheet a host sends follow their commands; the data of other commands
// (sectors) stays out of the trace.
TEST(ScsiTrace, ParameterListsOfModeSelectAndCueSheet) {
  using platform::scsi::TraceDataLine;
  const uint8_t cue[8] = {0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xAB};
  const std::vector<uint8_t> send = Cdb10(0x5D, 0, 0, 8), select = Cdb10(0x55, 0x10, 0, 8), write = Cdb10(0x2A, 0, 0, 1);
  // A cue sheet after SEND CUE SHEET prints as two spaces, "data" and its bytes in lowercase hex.
  EXPECT_EQ(TraceDataLine(send.data(), send.size(), cue, 8), "  data 01000001000000ab\n");
  // Only the given count of bytes is printed, here 2 of the 8.
  EXPECT_EQ(TraceDataLine(select.data(), select.size(), cue, 2), "  data 0100\n");
  // Data after WRITE(10), and a null buffer, give no line at all.
  EXPECT_EQ(TraceDataLine(write.data(), write.size(), cue, 8), "");
  EXPECT_EQ(TraceDataLine(send.data(), send.size(), nullptr, 0), "");
}

TEST(ScsiTrace, OneLinePerCommandAppended) {
  const std::string trace = Case("trace.txt"), folder = Case("blank");
  ASSERT_TRUE(discfix::WriteBlankDisc(folder));
  { std::ofstream(trace) << "earlier line\n"; }
  // The trace path comes from the environment variable. The earlier line must survive, so the
  // trace appends.
  ASSERT_EQ(::setenv(platform::scsi::kScsiTraceVariable, trace.c_str(), 1), 0);
  {
    EmulatedMmcDrive drive(folder);
    std::vector<uint8_t> one(2448);
    Send(drive, kTur);
    // A write with no cue sheet traces as CHECK 05/2C/00. The CDB is printed in spaced uppercase
    // hex, with -150 as FF FF FF 6A.
    Send(drive, Cdb10(0x2A, 0, static_cast<uint32_t>(-150), 1), Direction::Out, &one);
    // A drive on a folder that was never created answers 02/3A/00 and traces like any other.
    EmulatedMmcDrive empty(Case("nothing"));
    Send(empty, kTur);
  }
  ::unsetenv(platform::scsi::kScsiTraceVariable);
  {
    // Once the variable is unset, this drive adds no line to the trace.
    EmulatedMmcDrive drive(folder);
    Send(drive, kTur);
  }
  EXPECT_EQ(Slurp(trace),
            "earlier line\n"
            "00 00 00 00 00 00 -> GOOD\n"
            "2A 00 FF FF FF 6A 00 00 01 00 -> CHECK 05/2C/00\n"
            "00 00 00 00 00 00 -> CHECK 02/3A/00\n");
}

}  // namespace
