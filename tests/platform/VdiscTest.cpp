// Virtual discs: the drive list, disc.txt, sector reading and the burner, checked against the
// tests' own subcode encoder and decoder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/vdisc/DiscInfo.h"
#include "platform/vdisc/DiscWriter.h"
#include "platform/vdisc/EmulatedDrives.h"
#include "platform/vdisc/RwCodec.h"
#include "platform/vdisc/VirtualDisc.h"
#include "tests/fixtures/DiscFixtures.h"
#include "tests/support/TestEnv.h"

namespace vd = platform::vdisc;

namespace {

// rel is appended to the case folder with no separator added.
std::string Case(const std::string& rel) { return testenv::CaseDir() + rel; }

std::string Slurp(const std::string& path) {
  // Reads the file as raw bytes; a missing file yields an empty string rather than an error.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

vd::WriteTrack Track(int control, uint32_t pregap, uint32_t length) {
  vd::WriteTrack t;
  t.control = control;
  t.pregap = pregap;
  t.length = length;
  return t;
}

vd::WriteLayout Layout(std::vector<vd::WriteTrack> tracks) {
  vd::WriteLayout l;
  l.tracks = std::move(tracks);
  return l;
}

vd::Pack RandomPack(std::mt19937& rng) {
  vd::Pack p{};
  // rng() & 63 keeps each symbol within six bits, 0 to 63.
  for (auto& s : p) s = static_cast<uint8_t>(rng() & 63);
  return p;
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// The drive layer's de-interleave as the reader runs it: swap, then each symbol column through
// a ten-pack history.
struct StreamingDeinterleave {
  // history[k][i] holds symbol i as it was k packs ago; it starts zeroed, so the first outputs
  // come from packs never pushed.
  uint8_t history[10][24] = {};
  vd::Pack Push(vd::Pack pack) {
    // The swaps come before the delays, so each delay line below carries the already swapped
    // column.
    std::swap(pack[1], pack[18]);
    std::swap(pack[2], pack[5]);
    std::swap(pack[3], pack[23]);
    for (int i = 0; i < 24; ++i) {
      // Shifts column i down one pack, dropping the oldest of the ten, then stores the new symbol
      // at row 0.
      for (int k = 9; k > 0; --k) history[k][i] = history[k - 1][i];
      history[0][i] = pack[i];
      // Row 0 is the pack just pushed, so 1 + kReaderDelay[i] reads the symbol that many packs
      // back; the ten rows bound that offset at 9.
      pack[i] = history[1 + discfix::kReaderDelay[i]][i];
    }
    return pack;
  }
};

// Over 500 random packs, the first all zeros, the product's parity must equal the tests' own
// encoder exactly, pass its check, and leave the data symbols as they were.
TEST(VdiscCodec, ParityAgreesWithTheTestsOwnCode) {
  std::mt19937 rng(7);
  for (int n = 0; n < 500; ++n) {
    vd::Pack pack = RandomPack(rng);
    if (n == 0) pack.fill(0);
    vd::Pack product = pack;
    vd::AddPackParity(product);
    EXPECT_EQ(product, discfix::WithParity(pack)) << n;
    EXPECT_TRUE(discfix::ParityOk(product)) << n;
    // Data symbols are kept.
    EXPECT_TRUE(discfix::SameData(product, pack));
  }
  vd::Pack zero{};
  vd::AddPackParity(zero);
  // An all-zero pack gets all-zero parity.
  EXPECT_EQ(zero, vd::Pack{});
  // High bits are dropped before encoding.
  vd::Pack high{};
  high.fill(0xC0);
  vd::AddPackParity(high);
  // Symbols holding only the two high bits (0xC0) must come out all zero, parity included, so the
  // masking reaches the data symbols too.
  EXPECT_EQ(high, vd::Pack{});
}

TEST(VdiscCodec, ASingleWrongSymbolBreaksTheChecks) {
  std::mt19937 rng(11);
  vd::Pack good = RandomPack(rng);
  vd::AddPackParity(good);
  for (int s = 0; s < 24; ++s) {
    vd::Pack bad = good;
    // 1 + rng() % 63 lies between 1 and 63, so the symbol always changes and stays within six
    // bits.
    bad[s] ^= 1 + (rng() % 63);
    EXPECT_FALSE(discfix::PParityOk(bad)) << s;
    // P breaks for a change in any of the 24 symbols; Q breaks only for a change among symbols 0
    // to 3, so it covers those four alone.
    EXPECT_EQ(discfix::QParityOk(bad), s >= 4) << s;
  }
}

TEST(VdiscCodec, InterleaveMatchesAndTheReaderGetsPacksEightLater) {
  std::mt19937 rng(3);
  std::vector<vd::Pack> logical;
  for (int n = 0; n < 200; ++n) {
    vd::Pack p = RandomPack(rng);
    vd::AddPackParity(p);
    logical.push_back(p);
  }
  vd::RwInterleaver interleaver;
  std::vector<vd::Pack> disc;
  for (const auto& p : logical) disc.push_back(interleaver.Push(p));
  // The interleaved output must match the tests' own interleave pack for pack.
  EXPECT_EQ(disc, discfix::Interleave(logical));
  auto back = discfix::Deinterleave(disc);
  // The tests' de-interleave gives back every pack but the last seven, which still sit in the
  // delays when the input ends.
  for (size_t p = 0; p + 7 < logical.size(); ++p) ASSERT_EQ(back[p], logical[p]) << p;

  StreamingDeinterleave reader;
  for (size_t t = 0; t < disc.size(); ++t) {
    vd::Pack out = reader.Push(disc[t]);
    // The streaming reader lags eight packs: its output at t is the pack pushed at t - 8; earlier
    // outputs come from the zeroed history and are skipped.
    if (t >= 8) {
      ASSERT_EQ(out, logical[t - 8]) << t;
    }
  }
}

TEST(VdiscCodec, QPositionAndCrc) {
  // The catalogued check value of this CRC (poly 1021h, init 0, inverted) over "123456789".
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(vd::QCrc(check, 9), 0xCE3C);

  struct Row {
    int control, track, index;
    uint32_t rel, abs;
  } rows[] = {{0, 1, 1, 0, 150}, {0, 2, 0, 149, 20000}, {4, 99, 1, 4499 * 75 + 74, 359999},
              {0, 10, 1, 75 * 60 + 1, 300000}};
  // Each row is control, track, index, relative and absolute position in frames at 75 a second;
  // 4499 * 75 + 74 is 337499 and 75 * 60 + 1 is 4501, one minute and one frame.
  for (const Row& r : rows) {
    auto q = vd::MakeQMode1({r.control, r.track, r.index, r.rel, r.abs});
    // The product's Q must equal the tests' encoder bit for bit.
    EXPECT_EQ(q, discfix::EncodeQ(r.control, r.track, r.index, r.rel, r.abs)) << r.track;
    uint8_t sub[96];
    // Composes the 96 subcode bytes with no R–W packs, then decodes Q back from them and checks
    // every field and the CRC.
    vd::ComposeSubcode({}, q, false, sub);
    discfix::QFrame f = discfix::DecodeQ(sub);
    EXPECT_TRUE(f.crcOk);
    EXPECT_EQ(f.adr, 1);
    EXPECT_EQ(f.control, r.control);
    EXPECT_EQ(f.track, r.track);
    EXPECT_EQ(f.index, r.index);
    EXPECT_EQ(f.relative, r.rel);
    EXPECT_EQ(f.absolute, r.abs);
    // 0x40 is the Q bit of a subcode byte, so this flips a single Q bit, which the CRC must catch.
    sub[40] ^= 0x40;
    EXPECT_FALSE(discfix::DecodeQ(sub).crcOk);
  }
}

TEST(VdiscDrives, ListFromTheEnvironment) {
  unsetenv(vd::kEmulatedDrivesVariable);
  // With the variable unset there is no list at all, which is not the same as an empty one.
  EXPECT_FALSE(vd::EmulatedDriveFolders());
  struct Row {
    const char* value;
    std::vector<std::string> folders;
  } rows[] = {{"", {}},
              {"/a", {"/a"}},
              {"/a:/b/c:rel", {"/a", "/b/c", "rel"}},
              {":/a::/b:", {"/a", "/b"}}};
  // The value splits at ':', empty entries are dropped and relative entries are kept as written;
  // an empty value gives an empty list, not nullopt.
  for (const Row& r : rows) {
    setenv(vd::kEmulatedDrivesVariable, r.value, 1);
    auto got = vd::EmulatedDriveFolders();
    ASSERT_TRUE(got) << r.value;
    EXPECT_EQ(*got, r.folders) << r.value;
  }
  unsetenv(vd::kEmulatedDrivesVariable);
}

TEST(VdiscInfo, ParseAndFormat) {
  // Comments, a blank line, an indented comment, a CRLF line end, an unknown key and a double
  // space inside the title share one text; the unknown key is ignored and the title keeps its two
  // spaces.
  const std::string text =
      "# a comment\n\nmelodane-virtual-disc 1\nstate complete\r\nmedium cd-rw\n"
      "future-key 1 2 3\ntrack 1 0 0\n  # indented comment\ntrack 2 1000 4\nleadout 2500\n"
      "upc 0123456789012\nisrc 2 USABC0000001\ntitle Two  words\nperformer Someone\n"
      "track-title 1 First song\ntrack-performer 2 Other One\n";
  std::string error;
  auto info = vd::ParseDiscInfo(text, &error);
  ASSERT_TRUE(info) << error;
  EXPECT_EQ(info->state, vd::DiscState::Complete);
  EXPECT_EQ(info->medium, vd::Medium::CdRw);
  ASSERT_EQ(info->tracks.size(), 2u);
  EXPECT_EQ(info->tracks[1], (vd::TrackEntry{2, 1000, 4}));
  EXPECT_EQ(info->leadout, 2500u);
  // A track's length runs to the next track's start or to the lead-out: 1000 - 0 = 1000 and 2500 -
  // 1000 = 1500.
  EXPECT_EQ(info->TrackLength(0), 1000u);
  EXPECT_EQ(info->TrackLength(1), 1500u);
  EXPECT_EQ(info->upc, "0123456789012");
  EXPECT_EQ(info->isrc.at(2), "USABC0000001");
  EXPECT_EQ(info->title, "Two  words");
  EXPECT_EQ(info->performer, "Someone");
  EXPECT_EQ(info->trackTitle.at(1), "First song");
  EXPECT_EQ(info->trackPerformer.at(2), "Other One");
  // Formatting and parsing again must give an equal description.
  auto again = vd::ParseDiscInfo(vd::FormatDiscInfo(*info), &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(*again, *info);

  auto blank = vd::ParseDiscInfo("melodane-virtual-disc 1\nstate blank\nmedium cd-r\n");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->state, vd::DiscState::Blank);
  EXPECT_TRUE(blank->tracks.empty());
  // A blank disc with no capacity line gets 359849 sectors.
  EXPECT_EQ(blank->Capacity(), 359849u) << "an 80-minute disc";

  auto spoilt = vd::ParseDiscInfo("melodane-virtual-disc 1\nstate unusable\nmedium cd-rw\ncapacity 332850\n");
  ASSERT_TRUE(spoilt);
  EXPECT_EQ(spoilt->state, vd::DiscState::Unusable);
  // A capacity line overrides that default and survives formatting.
  EXPECT_EQ(spoilt->Capacity(), 332850u);
  EXPECT_EQ(vd::ParseDiscInfo(vd::FormatDiscInfo(*spoilt)), spoilt);
}

TEST(VdiscInfo, MalformedDescriptionsAreRefused) {
  const char* bad[] = {
      "",
      "melodane-virtual-disc 2\n",
      "state blank\nmelodane-virtual-disc 1\n",
      "melodane-virtual-disc 1\nstate full\n",
      "melodane-virtual-disc 1\nmedium floppy\n",
      "melodane-virtual-disc 1\ntrack 2 0 0\nleadout 10\n",
      "melodane-virtual-disc 1\ntrack 1 0 0\ntrack 2 0 0\nleadout 10\n",
      "melodane-virtual-disc 1\ntrack 1 5 0\nleadout 10\n",
      "melodane-virtual-disc 1\ntrack 1 0 0\n",
      "melodane-virtual-disc 1\ntrack 1 0 0\nleadout 0\n",
      "melodane-virtual-disc 1\ntrack 1 0 -4\nleadout 10\n",
      "melodane-virtual-disc 1\ntrack 1 0\nleadout 10\n",
      "melodane-virtual-disc 1\ntrack 1 0 0\nleadout 99999999999\n",
      // Sectors past any disc, and track numbers of no track.
      "melodane-virtual-disc 1\ntrack 1 0 0\nleadout 4294967295\n",
      "melodane-virtual-disc 1\ntrack 1 0 0\ntrack 2 4294967290 0\nleadout 4294967295\n",
      "melodane-virtual-disc 1\ntrack 1 0 0\nleadout 450001\n",
      "melodane-virtual-disc 1\ntrack 1 0 0\nleadout 10\nisrc 2147483648 USABC1234567\n",
      "melodane-virtual-disc 1\ntrack 1 0 0\nleadout 10\ntrack-title 4294967295 Name\n",
      "melodane-virtual-disc 1\ntrack 1 0 0\nleadout 10\ntrack-performer 0 Name\n",
      "melodane-virtual-disc 1\ntrack 1 0 0\nleadout 10\ntrack-title 100 Name\n",
      // A medium of no sectors, or of more than any disc holds.
      "melodane-virtual-disc 1\nstate blank\ncapacity 0\n",
      "melodane-virtual-disc 1\nstate blank\ncapacity 450001\n",
      "melodane-virtual-disc 1\nstate blank\ncapacity 74min\n",
  };
  // Each text must fail with a non-empty error: a missing or late header, an unknown version,
  // state or medium, a first track that is not 1 or not at sector 0, two tracks at one sector, a
  // missing, zero, negative, too large or non-numeric field, and track numbers outside 1 to 99.
  for (const char* text : bad) {
    std::string error;
    EXPECT_FALSE(vd::ParseDiscInfo(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

discfix::FixtureDisc TwoTrackFixture(std::mt19937& rng) {
  discfix::FixtureDisc disc;
  // Track 1 is 40 sectors of audio with no .cdg and no pre-gap; track 2 is 30 sectors and 100
  // bytes, so 31 sectors with a short last one, with 30 sectors of .cdg at 96 bytes each and a
  // 20-sector pre-gap, making 40 + 20 + 31 = 91 sectors.
  disc.tracks.push_back({RandomBytes(rng, 2352 * 40), {}, 0, 0});
  disc.tracks.push_back({RandomBytes(rng, 2352 * 30 + 100), RandomBytes(rng, 96 * 30), 20, 0});
  return disc;
}

TEST(VdiscRead, ReadsTheTestsDiscs) {
  std::mt19937 rng(5);
  auto fixture = TwoTrackFixture(rng);
  // Sectors 50, 51 and 52 are marked unreadable.
  fixture.unreadable = {{50, 3}};
  const std::string folder = Case("disc");
  ASSERT_TRUE(discfix::WriteFixtureDisc(folder, fixture));

  vd::VirtualDisc disc = vd::VirtualDisc::Open(folder);
  ASSERT_TRUE(disc.HasDisc()) << disc.Error();
  const vd::DiscInfo& info = disc.Info();
  ASSERT_EQ(info.tracks.size(), 2u);
  // Track 2 starts after track 1's 40 sectors and its own 20-sector pre-gap, at 60; the lead-out
  // is 91.
  EXPECT_EQ(info.tracks[1].lba, 60u);
  EXPECT_EQ(info.leadout, 91u);
  EXPECT_EQ(disc.Unreadable(), (std::vector<vd::UnreadableRange>{{50, 3}}));

  const std::string raw = Slurp(folder + "/sectors.bin");
  std::vector<uint8_t> buf(vd::kSectorBytes * 10);
  ASSERT_EQ(disc.ReadSectors(0, 10, buf.data()), vd::ReadStatus::Ok);
  // Reads give the bytes of sectors.bin unchanged, at the start and at the last ten sectors, 81 to
  // 90.
  EXPECT_EQ(0, memcmp(buf.data(), raw.data(), buf.size()));
  ASSERT_EQ(disc.ReadSectors(81, 10, buf.data()), vd::ReadStatus::Ok);
  EXPECT_EQ(0, memcmp(buf.data(), raw.data() + 81 * vd::kSectorBytes, buf.size()));

  struct Row {
    uint32_t lba, count;
    vd::ReadStatus status;
  } rows[] = {{45, 5, vd::ReadStatus::Ok},          {45, 6, vd::ReadStatus::Unreadable},
              {52, 1, vd::ReadStatus::Unreadable},  {53, 4, vd::ReadStatus::Ok},
              {90, 1, vd::ReadStatus::Ok},          {90, 2, vd::ReadStatus::OutOfRange},
              {0xFFFFFFFF, 2, vd::ReadStatus::OutOfRange}};
  // 45 + 5 ends at 49 and reads, 45 + 6 reaches 50 and fails; 90 is the last sector and 90 + 2
  // passes the lead-out; 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and must still be out of range.
  for (const Row& r : rows) EXPECT_EQ(disc.ReadSectors(r.lba, r.count, buf.data()), r.status) << r.lba;

  // Cut short: an I/O error, not garbage.
  std::filesystem::resize_file(folder + "/sectors.bin", 80 * vd::kSectorBytes);
  // Sector 80 lies within the lead-out but is missing from the shortened file.
  EXPECT_EQ(disc.ReadSectors(79, 2, buf.data()), vd::ReadStatus::IoError);
}

TEST(VdiscRead, FaultsOfTheGeneratorHitOnlyTheirPacks) {
  std::mt19937 rng(17);
  auto fixture = TwoTrackFixture(rng);
  // Each fault is a pack, a symbol and a value XORed into it; pack 300 gets two.
  fixture.faults = {{250, 7, 0x15}, {300, 2, 1}, {300, 19, 0x3F}, {10, 23, 4}};
  ASSERT_TRUE(discfix::WriteFixtureDisc(Case("scratched"), fixture));
  auto d = discfix::DecodeDisc(Case("scratched"));
  ASSERT_TRUE(d);
  for (size_t p = 0; p < d->wholePacks; ++p) {
    bool hit = p == 250 || p == 300 || p == 10;
    // Only the three packs hit fail parity and every other pack checks, so a fault reaches no
    // neighbour.
    EXPECT_EQ(discfix::ParityOk(d->packs[p]), !hit) << p;
  }
  EXPECT_TRUE(discfix::QParityOk(d->packs[250]));
  // Pack 250's fault is at symbol 7, outside Q's four symbols; pack 300's at symbol 2 is inside.
  EXPECT_FALSE(discfix::QParityOk(d->packs[300]));
  auto cdg = discfix::PacksOf(fixture.tracks[1].cdg);
  // Track 2 starts at sector 60, four packs a sector, so .cdg pack 10 is disc pack 250.
  EXPECT_EQ(d->packs[250][7], (cdg[10][7] ^ 0x15));
}

TEST(VdiscRead, EmptyTraysAndBrokenDescriptions) {
  EXPECT_FALSE(vd::VirtualDisc::Open(Case("missing")).HasDisc());
  std::filesystem::create_directories(Case("empty"));
  // A missing folder and an empty one are both empty trays.
  EXPECT_FALSE(vd::VirtualDisc::Open(Case("empty")).HasDisc());
  std::filesystem::create_directories(Case("broken"));
  std::ofstream(Case("broken/disc.txt")) << "something else\n";
  vd::VirtualDisc broken = vd::VirtualDisc::Open(Case("broken"));
  EXPECT_FALSE(broken.HasDisc());
  // A disc.txt that does not parse is an empty tray with an error to show.
  EXPECT_FALSE(broken.Error().empty());
  ASSERT_TRUE(discfix::WriteBlankDisc(Case("blank")));
  vd::VirtualDisc blank = vd::VirtualDisc::Open(Case("blank"));
  EXPECT_TRUE(blank.HasDisc());
  uint8_t buf[vd::kSectorBytes];
  // A blank disc is present but has no sectors to read.
  EXPECT_EQ(blank.ReadSectors(0, 1, buf), vd::ReadStatus::NoDisc);

  // A pipe or a device in the place of disc.txt is an empty tray at once, never a wait.
  std::filesystem::create_directories(Case("fifo"));
  // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends.
  ASSERT_EQ(::mkfifo(Case("fifo/disc.txt").c_str(), 0600), 0);
  std::filesystem::create_directories(Case("zero"));
  std::filesystem::create_symlink("/dev/zero", Case("zero/disc.txt"));
  for (const char* folder : {"fifo", "zero"}) {
    std::atomic<int> has{-1};
    // Opening runs on another thread, so a hang shows as a failed 10 s wait instead of stopping
    // the test.
    std::thread t([&] { has = vd::VirtualDisc::Open(Case(folder)).HasDisc() ? 1 : 0; });
    const bool answered = testenv::WaitUntil([&] { return has >= 0; }, 10000);
    // If the open hung on the FIFO, a non-blocking open for writing gives the blocked reader its
    // writer, so the join below returns.
    if (!answered) ::close(::open(Case("fifo/disc.txt").c_str(), O_WRONLY | O_NONBLOCK));
    t.join();
    EXPECT_TRUE(answered) << folder;
    EXPECT_EQ(has, 0) << folder;
  }
}

// Burns the two-track fixture's content through the product writer.
void Burn(vd::DiscWriter& w, const discfix::FixtureDisc& f) {
  for (const auto& t : f.tracks) {
    // Pre-gap sectors are written without audio or packs.
    for (uint32_t g = 0; g < t.pregap; ++g) ASSERT_TRUE(w.WriteSector(nullptr, nullptr));
    // Rounds up: 30 * 2352 + 100 bytes make 31 sectors.
    size_t sectors = (t.audio.size() + 2351) / 2352;
    for (size_t s = 0; s < sectors; ++s) {
      std::vector<uint8_t> audio(2352, 0);
      std::copy(t.audio.begin() + s * 2352,
                t.audio.begin() + std::min(t.audio.size(), (s + 1) * 2352), audio.begin());
      std::array<vd::Pack, 4> packs{};
      // Packs go with a sector only if all 96 of its .cdg bytes exist, as four packs of 24
      // symbols; track 2's 31st sector has none.
      bool cdg = (s + 1) * 96 <= t.cdg.size();
      for (int k = 0; cdg && k < 4; ++k)
        for (int i = 0; i < 24; ++i) packs[k][i] = t.cdg[s * 96 + k * 24 + i];
      ASSERT_TRUE(w.WriteSector(audio.data(), cdg ? &packs : nullptr));
    }
  }
}

vd::WriteLayout LayoutOf(const discfix::FixtureDisc& f) {
  vd::WriteLayout layout;
  for (const auto& t : f.tracks)
    layout.tracks.push_back(Track(t.control, t.pregap, static_cast<uint32_t>((t.audio.size() + 2351) / 2352)));
  return layout;
}

TEST(VdiscWrite, BurnDecodesWithTheTestsDecoder) {
  std::mt19937 rng(9);
  auto fixture = TwoTrackFixture(rng);
  const std::string folder = Case("drive");
  ASSERT_TRUE(discfix::WriteBlankDisc(folder, "cd-r"));
  vd::DiscWriter writer;
  std::string error;
  ASSERT_EQ(writer.Begin(folder, LayoutOf(fixture), false, &error), vd::WriteCheck::Ok) << error;
  // 40 + 20 + 31 = 91.
  EXPECT_EQ(writer.TotalSectors(), 91u);
  Burn(writer, fixture);
  ASSERT_TRUE(writer.Finish(&error)) << error;

  std::string why;
  auto d = discfix::DecodeDisc(folder, &why);
  ASSERT_TRUE(d) << why;
  EXPECT_EQ(d->state, "complete");
  EXPECT_EQ(d->medium, "cd-r");
  ASSERT_EQ(d->tracks.size(), 2u);
  EXPECT_EQ(d->tracks[0].lba, 0u);
  EXPECT_EQ(d->tracks[1].lba, 60u);
  EXPECT_EQ(d->leadout, 91u);
  EXPECT_EQ(d->sectors, 91u);

  // Audio sector for sector, the short last sector padded with silence.
  EXPECT_TRUE(std::equal(fixture.tracks[0].audio.begin(), fixture.tracks[0].audio.end(),
                         d->audio.begin()));
  // The 20 pre-gap sectors, 40 to 59, are silent.
  EXPECT_TRUE(std::all_of(d->audio.begin() + 40 * 2352, d->audio.begin() + 60 * 2352,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(fixture.tracks[1].audio.begin(), fixture.tracks[1].audio.end(),
                         d->audio.begin() + 60 * 2352));
  // The tail of the short last sector is zero.
  EXPECT_TRUE(std::all_of(d->audio.begin() + 60 * 2352 + fixture.tracks[1].audio.size(),
                          d->audio.end(), [](uint8_t b) { return b == 0; }));

  // Every whole pack has correct parity; the .cdg packs come back with the track's sectors.
  for (size_t p = 0; p < d->wholePacks; ++p) ASSERT_TRUE(discfix::ParityOk(d->packs[p])) << p;
  // Track 2's .cdg starts at pack 240, sector 60 times four packs; the bound skips packs the
  // decoder did not count as whole.
  auto cdg = discfix::PacksOf(fixture.tracks[1].cdg);
  for (size_t k = 0; k < cdg.size() && 240 + k < d->wholePacks; ++k)
    ASSERT_TRUE(discfix::SameData(d->packs[240 + k], cdg[k])) << k;
  // Track 1 and the pre-gap carry no .cdg, so their packs are all zero.
  for (size_t p = 0; p < 240; ++p) ASSERT_EQ(d->packs[p], discfix::Pack{}) << p;

  // Q positions with good CRCs; P only over the pre-gap of track 2.
  for (uint32_t s = 0; s < d->sectors; ++s) {
    const auto& q = d->q[s];
    ASSERT_TRUE(q.crcOk) << s;
    // Absolute positions start at 150 frames; relative counts down through the pre-gap, from 20 at
    // sector 40 to 1 at 59, and up again from 0 at sector 60.
    EXPECT_EQ(q.absolute, s + 150) << s;
    EXPECT_EQ(q.track, s < 40 ? 1 : 2) << s;
    EXPECT_EQ(q.index, s >= 40 && s < 60 ? 0 : 1) << s;
    EXPECT_EQ(q.relative, s < 40 ? s : s < 60 ? 60 - s : s - 60) << s;
    bool inGap = s >= 40 && s < 60;
    // P is set exactly over the pre-gap and clear everywhere else.
    EXPECT_EQ(d->pAllSet[s], inGap) << s;
    EXPECT_EQ(d->pAllClear[s], !inGap) << s;
  }

  // The product's writer and the tests' generator make the same disc.
  const std::string twin = Case("twin");
  ASSERT_TRUE(discfix::WriteFixtureDisc(twin, fixture));
  // Both writers must give a byte-identical sectors.bin.
  EXPECT_EQ(Slurp(twin + "/sectors.bin"), Slurp(folder + "/sectors.bin"));

  // A finished CD-R takes no second write.
  vd::DiscWriter again;
  EXPECT_EQ(again.Begin(folder, LayoutOf(fixture), false), vd::WriteCheck::NotBlank);
}

TEST(VdiscWrite, TestWriteAbortAndFailureLeaveTheDiscAsItWas) {
  std::mt19937 rng(13);
  auto fixture = TwoTrackFixture(rng);
  const std::string folder = Case("drive");
  ASSERT_TRUE(discfix::WriteBlankDisc(folder, "cd-r"));
  const std::string before = Slurp(folder + "/disc.txt");
  // Counts folder entries, to show no file is left beside disc.txt.
  auto entries = [&] { return std::distance(std::filesystem::directory_iterator(folder), {}); };

  {  // test write
    vd::DiscWriter w;
    // A test write (true) runs a whole burn and finishes without changing the disc.
    ASSERT_EQ(w.Begin(folder, LayoutOf(fixture), true), vd::WriteCheck::Ok);
    Burn(w, fixture);
    EXPECT_TRUE(w.Finish());
  }
  {  // abort half way
    vd::DiscWriter w;
    ASSERT_EQ(w.Begin(folder, LayoutOf(fixture), false), vd::WriteCheck::Ok);
    // Half of the 91 sectors, then Abort; later writes are refused.
    for (int s = 0; s < 45; ++s) ASSERT_TRUE(w.WriteSector(nullptr, nullptr));
    w.Abort();
    EXPECT_FALSE(w.WriteSector(nullptr, nullptr));
  }
  {  // finish before the last sector
    vd::DiscWriter w;
    ASSERT_EQ(w.Begin(folder, LayoutOf(fixture), false), vd::WriteCheck::Ok);
    // PadTo(90) stops one sector short, so Finish fails and names the count.
    ASSERT_TRUE(w.PadTo(90));
    std::string error;
    EXPECT_FALSE(w.Finish(&error));
    EXPECT_NE(error.find("90 of 91"), std::string::npos) << error;
  }
  {  // dropped without finishing
    vd::DiscWriter w;
    ASSERT_EQ(w.Begin(folder, LayoutOf(fixture), false), vd::WriteCheck::Ok);
    ASSERT_TRUE(w.PadTo(91));
    // After all 91 sectors one more is refused; the writer is then dropped without Finish.
    EXPECT_FALSE(w.WriteSector(nullptr, nullptr));  // past the lead-out
  }
  EXPECT_EQ(Slurp(folder + "/disc.txt"), before);
  // After all four cases, disc.txt is unchanged and is the only file.
  EXPECT_EQ(entries(), 1);
}

// A burn killed on the way leaves the sectors it wrote so far beside the disc: the next burn of
// that disc removes them, a test burn too, and leaves the disc as it was.
TEST(VdiscWrite, TheSectorsOfAKilledBurnGoWithTheNextBurn) {
  std::mt19937 rng(17);
  auto fixture = TwoTrackFixture(rng);
  const std::string folder = Case("drive");
  ASSERT_TRUE(discfix::WriteBlankDisc(folder, "cd-r"));
  const std::string before = Slurp(folder + "/disc.txt");
  auto names = [&] {
    std::vector<std::string> n;
    for (const auto& e : std::filesystem::directory_iterator(folder)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  };
  // The folder as a kill half way would leave it: what the burn had written then, kept aside
  // before the writer could remove it.
  std::string partial, leftover;
  {
    vd::DiscWriter w;
    ASSERT_EQ(w.Begin(folder, LayoutOf(fixture), false), vd::WriteCheck::Ok);
    // With 45 sectors written, the one file beside disc.txt is the burn's partial output; its name
    // and bytes are kept before the writer's end removes it.
    ASSERT_TRUE(w.PadTo(45));
    for (const std::string& name : names())
      if (name != "disc.txt") partial = name;
    ASSERT_FALSE(partial.empty()) << "the burn writes nothing beside the disc";
    leftover = Slurp(folder + "/" + partial);
  }
  {
    // Puts the partial file back, as a killed burn would have left it.
    std::ofstream out(folder + "/" + partial, std::ios::binary);
    out << leftover;
  }
  ASSERT_EQ(names(), (std::vector<std::string>{"disc.txt", partial}));

  vd::DiscWriter w;
  // A test burn of the same disc must remove it too.
  ASSERT_EQ(w.Begin(folder, LayoutOf(fixture), true), vd::WriteCheck::Ok);
  Burn(w, fixture);
  EXPECT_TRUE(w.Finish());
  EXPECT_EQ(names(), std::vector<std::string>{"disc.txt"});
  EXPECT_EQ(Slurp(folder + "/disc.txt"), before);
}

TEST(VdiscWrite, WhatCanBeWritten) {
  vd::WriteLayout one;
  one.tracks.push_back(Track(0, 0, 300));
  ASSERT_TRUE(discfix::WriteBlankDisc(Case("rom"), "cd-rom"));
  ASSERT_TRUE(discfix::WriteBlankDisc(Case("dvd"), "dvd"));
  ASSERT_TRUE(discfix::WriteBlankDisc(Case("blank")));
  std::mt19937 rng(1);
  auto finishedRw = TwoTrackFixture(rng);
  finishedRw.medium = "cd-rw";
  ASSERT_TRUE(discfix::WriteFixtureDisc(Case("rw"), finishedRw));

  struct Row {
    std::string folder;
    vd::WriteLayout layout;
    vd::WriteCheck check;
  } rows[] = {
      {Case("missing"), one, vd::WriteCheck::NoDisc},
      {Case("rom"), one, vd::WriteCheck::NotWritable},
      {Case("dvd"), one, vd::WriteCheck::NotWritable},
      {Case("rw"), one, vd::WriteCheck::NotBlank},
      {Case("blank"), Layout({}), vd::WriteCheck::BadLayout},
      {Case("blank"), Layout({Track(0, 0, 0)}), vd::WriteCheck::BadLayout},
      {Case("blank"), Layout({Track(0, 150, 10)}), vd::WriteCheck::BadLayout},
      {Case("blank"), Layout(std::vector<vd::WriteTrack>(100, Track(0, 0, 1))), vd::WriteCheck::BadLayout},
      {Case("blank"), Layout({Track(0, 0, 400000), Track(0, 150, 100000)}), vd::WriteCheck::BadLayout},
      {Case("blank"), Layout(std::vector<vd::WriteTrack>(99, Track(0, 0, 1))), vd::WriteCheck::Ok},
  };
  // Rows cover a missing disc folder, CD-ROM and DVD media, a finished CD-RW, an empty layout, a
  // zero-length track, a pre-gap before the first track, 100 tracks where 99 pass, and 400000 +
  // 150 + 100000 sectors, more than the disc holds.
  for (const Row& r : rows) {
    vd::DiscWriter w;
    EXPECT_EQ(w.Begin(r.folder, r.layout, false), r.check) << r.folder;
  }

  // A finished CD-RW can be blanked and written again; a CD-R cannot be blanked.
  EXPECT_EQ(vd::BlankDisc(Case("blank")), vd::WriteCheck::NotWritable);
  // Blanking works only on a CD-RW: the blank CD-R is refused, while the finished CD-RW loses its
  // sectors.bin and takes a new burn.
  ASSERT_EQ(vd::BlankDisc(Case("rw")), vd::WriteCheck::Ok);
  EXPECT_FALSE(std::filesystem::exists(Case("rw/sectors.bin")));
  vd::DiscWriter w;
  ASSERT_EQ(w.Begin(Case("rw"), one, false), vd::WriteCheck::Ok);
  ASSERT_TRUE(w.PadTo(300));
  ASSERT_TRUE(w.Finish());
  vd::VirtualDisc rw = vd::VirtualDisc::Open(Case("rw"));
  EXPECT_EQ(rw.Info().medium, vd::Medium::CdRw);
  // Rewriting keeps the medium and sets the lead-out to the new 300 sectors.
  EXPECT_EQ(rw.Info().leadout, 300u);
}

TEST(VdiscWrite, CdTextGoesIntoTheDescription) {
  ASSERT_TRUE(discfix::WriteBlankDisc(Case("d")));
  vd::WriteLayout layout;
  layout.title = "Album name";
  layout.performer = "The Band";
  layout.upc = "1234567890123";
  layout.tracks.push_back(Track(0, 0, 10));
  layout.tracks.back().isrc = "GBAAA0000001";
  layout.tracks.back().title = "Song one";
  layout.tracks.back().performer = "Singer";
  // Track 2's 150-sector pre-gap puts its start at 10 + 150 = 160, and PadTo(170) fills all 10 +
  // 150 + 10 sectors.
  layout.tracks.push_back(Track(0, 150, 10));
  layout.tracks.back().title = "Song two";
  vd::DiscWriter w;
  ASSERT_EQ(w.Begin(Case("d"), layout, false), vd::WriteCheck::Ok);
  ASSERT_TRUE(w.PadTo(170));
  ASSERT_TRUE(w.Finish());
  auto info = vd::ReadDiscInfo(Case("d"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, "Album name");
  EXPECT_EQ(info->performer, "The Band");
  EXPECT_EQ(info->upc, "1234567890123");
  // Only the values given appear: the ISRC and the performer for track 1 alone.
  EXPECT_EQ(info->isrc, (std::map<int, std::string>{{1, "GBAAA0000001"}}));
  EXPECT_EQ(info->trackTitle, (std::map<int, std::string>{{1, "Song one"}, {2, "Song two"}}));
  EXPECT_EQ(info->trackPerformer, (std::map<int, std::string>{{1, "Singer"}}));
  EXPECT_EQ(info->tracks[1].lba, 160u);
}

}  // namespace
