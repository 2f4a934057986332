// Programs of other projects drive the emulated drive as they drive a real writer: the sg3
// utilities and cdrskin read its identity, features, capabilities, ATIP and TOC; cdrdao and cdrskin
// burn a 12-track karaoke disc onto a blank CD-R; cdrdao reads back a disc the program burnt. What
// they leave and what they print is checked against the virtual disc with the tests' own reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

void ExpectCdrdaoToc(const std::string& toc, const peer::Album& album, bool cdText, uint32_t index2, bool pregaps,
                     bool isrc = true);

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
  const char* driver;  // option 0x10 writes CD-Text
  bool cdText;
  peer::RwTracks rw;
  uint32_t index2;
};

TEST_F(Peer, CdrdaoBurnsTwelveTracks) {
  const peer::Album album = peer::MakeAlbum(31);
  const std::string songs = Case("songs");
  peer::WriteTrackFiles(album, songs);
  // cdrdao sends the packs as they are (packed R-W), for the drive to encode and interleave.
  auto burn = [&](const CdrdaoBurn& row, const std::string& disc) {
    ASSERT_TRUE(WriteDisc(disc, "state blank\nmedium cd-r\n"));
    const std::string toc = peer::CdrdaoToc(album, songs, row.cdText, row.rw, row.index2);
    Ran write = RunPeer(disc, {"cdrdao", "write", "--device", kDevice, "--driver", row.driver, "-n", toc});
    ASSERT_EQ(write.status, 0) << write.All();
    peer::ExpectBurnt(disc, album, {row.cdText, true, true, row.index2, true});
    // Read back by cdrdao: the codes and the index 2 from Q.
    Ran read = RunPeer(disc, {"cdrdao", "read-toc", "--device", kDevice, "--driver", "generic-mmc", disc + ".toc"});
    ASSERT_EQ(read.status, 0) << read.All();
    ExpectCdrdaoToc(peer::ReadText(disc + ".toc"), album, row.cdText, row.index2, true);
  };
  using peer::RwTracks;
  int n = 0;
  for (const CdrdaoBurn& row : {CdrdaoBurn{"with CD-Text, R-W on the graphics track", "generic-mmc:0x10", true, RwTracks::Graphics, 150},
                                CdrdaoBurn{"without CD-Text, R-W on every track", "generic-mmc", false, RwTracks::All, 0}}) {
    SCOPED_TRACE(row.name);
    burn(row, Case("disc" + std::to_string(++n)));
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
// (read from Q), texts, and with `pregaps` each pre-gap (START, found from Q's index 0), length and
// an index 2.
void ExpectCdrdaoToc(const std::string& toc, const peer::Album& album, bool cdText, uint32_t index2, bool pregaps,
                     bool isrc) {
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
    std::vector<std::string> lines;
    if (isrc) lines.push_back("ISRC \"" + track.isrc + "\"");
    if (cdText) {
      lines.push_back("TITLE \"" + track.title + "\"");
      lines.push_back("PERFORMER \"" + track.performer + "\"");
    }
    if (t > 0 && pregaps) lines.push_back("START " + peer::Msf(peer::kPregap));
    if (t == 2 && index2) lines.push_back("INDEX " + peer::Msf(index2));
    for (const std::string& line : lines) EXPECT_NE(s.find(line + "\n"), std::string::npos) << line << " in" << s;
    if (!pregaps) continue;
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
  ExpectCdrdaoToc(peer::ReadText(Case("read.toc")), album, true, 0, true);

  Ran cd = RunPeer(disc, {"cdrdao", "read-cd", "--device", kDevice, "--driver", "generic-mmc", "--read-subchan", "rw_raw",
                          "--datafile", Case("data.bin"), Case("cd.toc")});
  ASSERT_EQ(cd.status, 0) << cd.All();
  // The image's toc leaves each pre-gap with the track before it, and the ISRCs out.
  ExpectCdrdaoToc(peer::ReadText(Case("cd.toc")), album, true, 0, false, false);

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

// What a burn sent, from its command trace: the write parameters pages and the cue sheet the drive
// took, and the sectors written, as runs of consecutive LBAs.
struct SentBurn {
  struct Page {
    int writeType, testWrite, trackMode, dataBlockType, sessionFormat;
    bool operator==(const Page&) const = default;
  };
  std::vector<Page> pages;  // each change of the fields, in order
  std::vector<uint8_t> cue;
  std::vector<std::pair<int64_t, int64_t>> runs;  // [first, end)
};

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

SentBurn ParseTrace(const std::string& trace) {
  SentBurn burn;
  std::istringstream in(trace);
  std::string line, previous;
  while (std::getline(in, line)) {
    const bool good = line.find("-> GOOD") != std::string::npos;
    if (line.rfind("  data ", 0) == 0) {
      const std::vector<uint8_t> data = FromHex(line.substr(7));
      if (previous.find("-> GOOD") == std::string::npos) continue;
      if (previous.rfind("55 ", 0) == 0 && data.size() >= 8) {
        const size_t at = 8 + (data[6] << 8 | data[7]);
        if (at + 9 > data.size() || (data[at] & 0x3F) != 0x05) continue;
        SentBurn::Page page{data[at + 2] & 0x0F, data[at + 2] >> 4 & 1, data[at + 3] & 0x0F, data[at + 4] & 0x0F,
                            data[at + 8]};
        if (burn.pages.empty() || !(burn.pages.back() == page)) burn.pages.push_back(page);
      } else if (previous.rfind("5D ", 0) == 0) {
        burn.cue = data;
      }
      continue;
    }
    previous = line;
    if (good && line.rfind("2A ", 0) == 0) {
      const std::vector<uint8_t> cdb = FromHex([&] {
        std::string hex;
        for (char c : line.substr(0, line.find(" ->")))
          if (c != ' ') hex += c;
        return hex;
      }());
      const int64_t lba = static_cast<int32_t>(cdb[2] << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5]);
      const int64_t count = cdb[7] << 8 | cdb[8];
      if (!burn.runs.empty() && burn.runs.back().second == lba)
        burn.runs.back().second += count;
      else
        burn.runs.push_back({lba, lba + count});
    }
  }
  return burn;
}

// A cue sheet set out for comparing: its position entries as they are, and its catalogue and ISRC
// entries (which MMC lets a host place where it likes) in order of their bytes. Of a track's R-W
// only that it carries them counts: whether the host sends them raw (01b) or packed for the drive
// to encode (11b) is the host's choice among what the drive offers. The lead-in entry's time is
// 00:00:00 or the ATIP's lead-in start, as hosts give it (cdrdao tries both).
std::vector<std::string> CueEntries(const std::vector<uint8_t>& cue) {
  std::vector<std::string> positions, codes;
  for (size_t at = 0; at + 8 <= cue.size(); at += 8) {
    const bool position = (cue[at] & 0x0F) == 1;
    const bool track = position && cue[at + 1] >= 1 && cue[at + 1] <= 99;
    const bool leadIn = position && cue[at + 1] == 0;
    const int form = track && (cue[at + 3] & 0xC0) ? (cue[at + 3] & 0x3F) | 0x40 : cue[at + 3];
    char text[80];
    std::snprintf(text, sizeof text, "ctl/adr %02x tno %02x index %02x form %02x scms %02x msf %02x:%02x:%02x", cue[at],
                  cue[at + 1], cue[at + 2], form, cue[at + 4], leadIn ? 0 : cue[at + 5], leadIn ? 0 : cue[at + 6],
                  leadIn ? 0 : cue[at + 7]);
    (position ? positions : codes).push_back(text);
  }
  std::sort(codes.begin(), codes.end());
  positions.insert(positions.end(), codes.begin(), codes.end());
  return positions;
}

TEST_F(Peer, CdrdaoAndMelodaneSendTheSameBurn) {
  const peer::Album album = peer::MakeAlbum(35);
  const std::string songs = Case("songs");
  const std::string ours = Case("melodane.trace"), theirs = Case("cdrdao.trace");
  ASSERT_NO_FATAL_FAILURE(MelodaneBurn(album, songs, Case("melodane"), ours));

  const std::string disc = Case("cdrdao");
  ASSERT_TRUE(WriteDisc(disc, "state blank\nmedium cd-r\n"));
  const std::string toc = peer::CdrdaoToc(album, songs, true, peer::RwTracks::All, 0);
  Ran burn = RunPeer(disc, {"cdrdao", "write", "--device", kDevice, "--driver", "generic-mmc:0x10", "-n", toc},
                     {"MELODANE_SCSI_TRACE=" + theirs});
  ASSERT_EQ(burn.status, 0) << burn.All();

  const SentBurn a = ParseTrace(peer::ReadText(ours)), b = ParseTrace(peer::ReadText(theirs));
  ASSERT_FALSE(a.pages.empty());
  ASSERT_EQ(a.pages.size(), b.pages.size());
  for (size_t k = 0; k < a.pages.size(); ++k) {
    SCOPED_TRACE("page " + std::to_string(k));
    EXPECT_EQ(a.pages[k].writeType, b.pages[k].writeType);
    EXPECT_EQ(a.pages[k].testWrite, b.pages[k].testWrite);
    EXPECT_EQ(a.pages[k].trackMode, b.pages[k].trackMode);
    // In session at once the cue sheet gives the blocks; a host may leave the page's type at 0.
    if (a.pages[k].dataBlockType && b.pages[k].dataBlockType)
      EXPECT_EQ(a.pages[k].dataBlockType, b.pages[k].dataBlockType);
    EXPECT_EQ(a.pages[k].sessionFormat, b.pages[k].sessionFormat);
  }
  ASSERT_FALSE(a.cue.empty());
  EXPECT_EQ(CueEntries(a.cue), CueEntries(b.cue));
  // From the CD-Text lead-in through the last sector in one run.
  auto text = [](const SentBurn& burn) {
    std::string t;
    for (const auto& [first, end] : burn.runs) t += std::to_string(first) + ".." + std::to_string(end) + " ";
    return t;
  };
  EXPECT_EQ(text(a), text(b));
  ASSERT_FALSE(a.runs.empty());
  EXPECT_EQ(a.runs.front().first, -11634);
  EXPECT_EQ(a.runs.back().second, static_cast<int64_t>(album.Leadout()));
  // The same disc: its description (texts and codes) and every sector.
  EXPECT_EQ(peer::ReadText(Case("melodane/disc.txt")), peer::ReadText(disc + "/disc.txt"));
  EXPECT_TRUE(peer::ReadBytes(Case("melodane/sectors.bin")) == peer::ReadBytes(disc + "/sectors.bin"));
}

}  // namespace
