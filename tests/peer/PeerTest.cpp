// Programs of other projects drive the emulated drive as they drive a real writer: the sg3
// utilities and cdrskin read its identity, features, capabilities, ATIP and TOC; cdrdao and cdrskin
// burn a 12-track karaoke disc onto a blank CD-R; cdrdao reads back a disc the program burnt. What
// they leave and what they print is checked against the virtual disc with the tests' own reader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/fixtures/DiscFixtures.h"
#include "tests/peer/PeerAlbum.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDevice = "/dev/sg11";

std::string Case(const std::string& rel) { return testenv::CaseDir() + rel; }

struct Ran {
  int status = -1;
  std::string out, err;
  std::string All() const { return out + err; }
};

// Runs a program with the preloaded library making kDevice the emulated drive over `disc`.
Ran RunPeer(const std::string& disc, const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            int timeoutMs = 120000) {
  std::vector<std::string> argv = {"env", "LD_PRELOAD=" MELODANE_PEER_SHIM, std::string("MELODANE_PEER_DEVICE=") + kDevice,
                                   "MELODANE_PEER_DISC=" + disc};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.insert(argv.end(), args.begin(), args.end());
  Ran r;
  r.status = testenv::Run(argv, &r.out, timeoutMs, &r.err);
  return r;
}

bool WriteDisc(const std::string& folder, const std::string& lines) {
  fs::create_directories(folder);
  std::ofstream out(folder + "/disc.txt");
  out << "melodane-virtual-disc 1\n" << lines;
  return bool(out);
}

// The bytes of the first page of a hex dump as sg_modes prints it (" 00     2a 1c 03 ...").
std::vector<uint8_t> HexDump(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::istringstream in(text);
  std::string line;
  static const std::regex row(R"(^ ([0-9a-f]{2})\s+((?:[0-9a-f]{2}\s*)+)$)");
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    std::istringstream hex(m[2].str());
    std::string b;
    while (hex >> b) bytes.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
  }
  return bytes;
}

class Peer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"cdrdao", "cdrskin", "sg_inq", "sg_get_config", "sg_modes"})
      ASSERT_TRUE(testenv::HaveProgram(program)) << program << " is installed by scripts/install-deps";
  }
};

TEST_F(Peer, Sg3UtilitiesReadIdentityProfilesFeaturesAndCapabilities) {
  const std::string blank = Case("blank");
  ASSERT_TRUE(WriteDisc(blank, "state blank\nmedium cd-r\n"));

  Ran inq = RunPeer(blank, {"sg_inq", kDevice});
  ASSERT_EQ(inq.status, 0) << inq.All();
  for (const char* line : {"Vendor identification: MELODANE", "Product identification: EMULATED CD-RW",
                           "Product revision level: 1.0", "Peripheral device type: cd/dvd"})
    EXPECT_NE(inq.out.find(line), std::string::npos) << line << " in\n" << inq.out;

  Ran config = RunPeer(blank, {"sg_get_config", kDevice});
  ASSERT_EQ(config.status, 0) << config.All();
  for (const char* line : {"Current profile: CD-R\n", "profile: CD-RW , currentP=0", "profile: CD-R , currentP=1",
                           "profile: CD-ROM , currentP=0", "Loading mechanism: Tray type", "Eject=1", "Lock=1",
                           "CD track-at-once feature", "CD mastering (session at once) feature", "SAO=1",
                           "BUF=1"})
    EXPECT_NE(config.out.find(line), std::string::npos) << line << " in\n" << config.out;

  // A finished disc is a CD-R still, and nothing on it is writable.
  const std::string complete = Case("complete");
  discfix::FixtureDisc fixture;
  fixture.tracks.push_back({std::vector<uint8_t>(2352 * 300, 1), {}, 0, 0});
  ASSERT_TRUE(discfix::WriteFixtureDisc(complete, fixture));
  Ran burnt = RunPeer(complete, {"sg_get_config", "-c", kDevice});
  ASSERT_EQ(burnt.status, 0) << burnt.All();
  EXPECT_NE(burnt.out.find("Current profile: CD-R\n"), std::string::npos) << burnt.out;
  EXPECT_EQ(burnt.out.find("CD mastering"), std::string::npos) << burnt.out;

  // The capabilities page says what GET CONFIGURATION says: a tray that ejects and locks, buffer
  // under-run protection, R-W read; and the drive has a buffer.
  Ran modes = RunPeer(blank, {"sg_modes", "-p", "0x2a", kDevice});
  ASSERT_EQ(modes.status, 0) << modes.All();
  const std::vector<uint8_t> p = HexDump(modes.out);
  ASSERT_GE(p.size(), 22u) << modes.out;
  EXPECT_EQ(p[0] & 0x3F, 0x2A);
  EXPECT_EQ(p[2] & 0x03, 0x03) << "reads CD-R and CD-RW";
  EXPECT_EQ(p[3] & 0x07, 0x07) << "writes CD-R and CD-RW, test write";
  EXPECT_TRUE(p[4] & 0x80) << "buffer under-run protection (BUF)";
  EXPECT_FALSE(p[5] & 0x80) << "reads no bar code";
  EXPECT_TRUE(p[5] & 0x04) << "reads R-W";
  EXPECT_EQ(p[6] >> 5, 1) << "tray";
  EXPECT_TRUE(p[6] & 0x08) << "eject";
  EXPECT_TRUE(p[6] & 0x01) << "lock";
  EXPECT_GT(p[12] << 8 | p[13], 0) << "buffer size";
}

TEST_F(Peer, CdrskinReadsAtipAndToc) {
  const std::string blank = Case("blank");
  ASSERT_TRUE(WriteDisc(blank, "state blank\nmedium cd-rw\ncapacity 333000\n"));
  Ran atip = RunPeer(blank, {"cdrskin", std::string("dev=") + kDevice, "-atip"});
  ASSERT_EQ(atip.status, 0) << atip.All();
  for (const char* line : {"Vendor_info    : 'MELODANE'", "Identifikation : 'EMULATED CD-RW'", "Is erasable",
                           "ATIP start of lead in:  -11634 (97:26/66)", "ATIP start of lead out: 333000"})
    EXPECT_NE(atip.out.find(line), std::string::npos) << line << " in\n" << atip.All();

  // Three tracks, the later ones after pre-gaps.
  const std::string complete = Case("complete");
  discfix::FixtureDisc fixture;
  fixture.tracks.push_back({std::vector<uint8_t>(2352 * 300, 1), {}, 0, 0});
  fixture.tracks.push_back({std::vector<uint8_t>(2352 * 310, 2), {}, 150, 0});
  fixture.tracks.push_back({std::vector<uint8_t>(2352 * 320, 3), {}, 75, 0});
  ASSERT_TRUE(discfix::WriteFixtureDisc(complete, fixture));
  const std::vector<uint32_t> starts = {0, 450, 835};
  const uint32_t leadout = 1155;

  Ran toc = RunPeer(complete, {"cdrskin", std::string("dev=") + kDevice, "-toc"});
  ASSERT_EQ(toc.status, 0) << toc.All();
  std::vector<uint32_t> listed;
  static const std::regex track(R"(track:\s*(\d+)\s+lba:\s*(\d+))"), lout(R"(track:lout\s+lba:\s*(\d+))");
  for (std::sregex_iterator it(toc.out.begin(), toc.out.end(), track), end; it != end; ++it)
    listed.push_back(static_cast<uint32_t>(std::stoul((*it)[2].str())));
  EXPECT_EQ(listed, starts) << toc.All();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(toc.out, m, lout)) << toc.All();
  EXPECT_EQ(std::stoul(m[1].str()), leadout);

  Ran minfo = RunPeer(complete, {"cdrskin", std::string("dev=") + kDevice, "-minfo"});
  ASSERT_EQ(minfo.status, 0) << minfo.All();
  EXPECT_NE(minfo.out.find("disk status:              complete"), std::string::npos) << minfo.All();
  listed.clear();
  static const std::regex row(R"(\n\s+(\d+)\s+1\s+Audio\s+(\d+)\s+(\d+)\s+(\d+))");
  std::vector<uint32_t> sizes;
  for (std::sregex_iterator it(minfo.out.begin(), minfo.out.end(), row), end; it != end; ++it) {
    listed.push_back(static_cast<uint32_t>(std::stoul((*it)[2].str())));
    sizes.push_back(static_cast<uint32_t>(std::stoul((*it)[4].str())));
  }
  EXPECT_EQ(listed, starts) << minfo.All();
  EXPECT_EQ(sizes, (std::vector<uint32_t>{450, 385, 320})) << minfo.All();
}

struct CdrdaoBurn {
  const char* name;
  bool cdText;
  bool rw;
  uint32_t index2;
};

TEST_F(Peer, CdrdaoBurnsTwelveTracks) {
  const peer::Album album = peer::MakeAlbum(31);
  const std::string songs = Case("songs");
  peer::WriteTrackFiles(album, songs);
  for (const CdrdaoBurn& row : {CdrdaoBurn{"with CD-Text", true, true, 150}, CdrdaoBurn{"without CD-Text", false, true, 0}}) {
    SCOPED_TRACE(row.name);
    const std::string disc = Case(std::string("disc-") + (row.cdText ? "text" : "plain"));
    ASSERT_TRUE(WriteDisc(disc, "state blank\nmedium cd-r\n"));
    const std::string toc = peer::CdrdaoToc(album, songs, row.cdText, row.rw, row.index2);
    Ran burn = RunPeer(disc, {"cdrdao", "write", "--device", kDevice, "--driver", "generic-mmc", "-n", toc});
    ASSERT_EQ(burn.status, 0) << burn.All();
    peer::ExpectBurnt(disc, album, {row.cdText, row.rw, true, row.index2, true});
  }
}

TEST_F(Peer, CdrskinBurnsTwelveTracksSessionAtOnce) {
  const peer::Album album = peer::MakeAlbum(32);
  const std::string songs = Case("songs");
  fs::create_directories(songs);
  const std::string cue = peer::CdrskinCue(album, songs);
  const std::string disc = Case("disc");
  ASSERT_TRUE(WriteDisc(disc, "state blank\nmedium cd-r\n"));
  Ran burn = RunPeer(disc, {"cdrskin", std::string("dev=") + kDevice, "-sao", "-text", "cuefile=" + cue});
  ASSERT_EQ(burn.status, 0) << burn.All();
  peer::ExpectBurnt(disc, album, {true, false, true, 0, true});
}

TEST_F(Peer, CdrskinBurnsTwelveTracksTrackAtOnce) {
  const peer::Album album = peer::MakeAlbum(33);
  const std::string songs = Case("songs");
  peer::WriteTrackFiles(album, songs);
  const std::string disc = Case("disc");
  ASSERT_TRUE(WriteDisc(disc, "state blank\nmedium cd-r\n"));
  std::vector<std::string> args = {"cdrskin", std::string("dev=") + kDevice, "-tao", "-audio", "mcn=" + album.upc};
  for (size_t t = 0; t < album.tracks.size(); ++t) {
    args.push_back("isrc=" + album.tracks[t].isrc);
    args.push_back(peer::WavPath(songs, t));
  }
  Ran burn = RunPeer(disc, args);
  ASSERT_EQ(burn.status, 0) << burn.All();
  peer::ExpectBurnt(disc, album, {false, false, true, 0, false});
}

}  // namespace

namespace {

// What `cdrdao read-toc` wrote of a disc of the album: its catalogue number, each track's ISRC
// (read from Q), texts, pre-gap (START, found from Q's index 0) and length, and an index 2.
void ExpectCdrdaoToc(const std::string& toc, const peer::Album& album, bool cdText, uint32_t index2) {
  EXPECT_NE(toc.find("CATALOG \"" + album.upc + "\""), std::string::npos) << toc;
  std::vector<std::string> sections;
  for (size_t at = 0, next; at != std::string::npos; at = next) {
    next = toc.find("\n// Track ", at + 1);
    sections.push_back(toc.substr(at, next == std::string::npos ? next : next - at));
  }
  ASSERT_EQ(sections.size(), album.tracks.size() + 1) << toc;
  if (cdText) {
    EXPECT_NE(sections[0].find("TITLE \"" + album.title + "\""), std::string::npos) << sections[0];
    EXPECT_NE(sections[0].find("PERFORMER \"" + album.performer + "\""), std::string::npos) << sections[0];
  }
  static const std::regex file(R"((?:FILE|DATAFILE) "[^"]*"(?: \S+)? (\d\d:\d\d:\d\d))");
  for (size_t t = 0; t < album.tracks.size(); ++t) {
    const std::string& s = sections[t + 1];
    const peer::AlbumTrack& track = album.tracks[t];
    EXPECT_EQ(s.rfind("\n// Track " + std::to_string(t + 1) + "\n", 0), 0u) << s;
    std::vector<std::string> lines = {"ISRC \"" + track.isrc + "\""};
    if (cdText) {
      lines.push_back("TITLE \"" + track.title + "\"");
      lines.push_back("PERFORMER \"" + track.performer + "\"");
    }
    if (t > 0) lines.push_back("START " + peer::Msf(peer::kPregap));
    if (t == 2 && index2) lines.push_back("INDEX " + peer::Msf(index2));
    for (const std::string& line : lines) EXPECT_NE(s.find(line + "\n"), std::string::npos) << line << " in" << s;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(s, m, file)) << s;
    EXPECT_EQ(m[1].str(), peer::Msf(peer::kTrackSectors + (t > 0 ? peer::kPregap : 0))) << s;
  }
}

// Burns the album onto a blank CD-R in `disc` the way the program burns: its disc-access library
// over the emulated drive, from its own cue sheet.
void MelodaneBurn(const peer::Album& album, const std::string& songs, const std::string& disc,
                  const std::string& trace = "") {
  peer::WriteTrackFiles(album, songs);
  const std::string cue = peer::MelodaneCue(album, songs);
  ASSERT_TRUE(WriteDisc(disc, "state blank\nmedium cd-r\n"));
  fs::create_directories(Case("image"));
  std::vector<std::string> argv = {"env", "MELODANE_EMULATED_DRIVES=" + disc,
                                   "MELODANE_IMAGE_PATH=" + Case("image/IMAGE.CDI"),
                                   "MELODANE_SCSI_TRACE=" + trace,
                                   testenv::BuiltProgram("tools/zav-probe"), "write", cue, "--device", "1"};
  std::string out, err;
  ASSERT_EQ(testenv::Run(argv, &out, 120000, &err), 0) << out << err;
}

TEST_F(Peer, CdrdaoReadsBackAMelodaneDisc) {
  const peer::Album album = peer::MakeAlbum(34);
  const std::string disc = Case("disc");
  ASSERT_NO_FATAL_FAILURE(MelodaneBurn(album, Case("songs"), disc));
  peer::ExpectBurnt(disc, album, {true, true, true, 0, true});

  Ran toc = RunPeer(disc, {"cdrdao", "read-toc", "--device", kDevice, "--driver", "generic-mmc", Case("read.toc")});
  ASSERT_EQ(toc.status, 0) << toc.All();
  ExpectCdrdaoToc(peer::ReadText(Case("read.toc")), album, true, 0);

  Ran cd = RunPeer(disc, {"cdrdao", "read-cd", "--device", kDevice, "--driver", "generic-mmc", "--read-subchan", "rw_raw",
                          "--datafile", Case("data.bin"), Case("cd.toc")});
  ASSERT_EQ(cd.status, 0) << cd.All();
  ExpectCdrdaoToc(peer::ReadText(Case("cd.toc")), album, true, 0);

  // The whole disc from LBA 0: the audio, and the R-W of every sector as the disc carries it. The
  // packs de-interleaved from it are the .cdg's from the graphics track's first sector on.
  const std::vector<uint8_t> data = peer::ReadBytes(Case("data.bin"));
  ASSERT_EQ(data.size(), static_cast<size_t>(album.Leadout()) * 2448);
  std::vector<discfix::Pack> raw(album.Leadout() * 4);
  for (size_t p = 0; p < raw.size(); ++p)
    for (int i = 0; i < 24; ++i) raw[p][i] = data[p / 4 * 2448 + 2352 + p % 4 * 24 + i] & 0x3F;
  // cdrdao's files hold audio big-endian.
  for (size_t t = 0; t < album.tracks.size(); ++t) {
    const auto& pcm = album.tracks[t].pcm;
    for (uint32_t s = 0; s < peer::kTrackSectors; ++s) {
      const uint8_t* sector = data.data() + (album.Lba(t) + s) * 2448;
      for (size_t b = 0; b < 2352; b += 2)
        ASSERT_TRUE(sector[b] == pcm[s * 2352 + b + 1] && sector[b + 1] == pcm[s * 2352 + b])
            << "audio of track " << t + 1 << " sector " << s;
    }
  }
  const std::vector<discfix::Pack> packs = discfix::Deinterleave(raw);
  const auto cdg = discfix::PacksOf(album.tracks[album.cdgTrack].cdg);
  const size_t first = album.Lba(album.cdgTrack) * 4;
  for (size_t k = 0; k < cdg.size(); ++k) {
    ASSERT_TRUE(discfix::ParityOk(packs[first + k])) << "pack " << k;
    ASSERT_TRUE(discfix::SameData(packs[first + k], cdg[k])) << "pack " << k << " of the graphics track";
  }
}

}  // namespace
