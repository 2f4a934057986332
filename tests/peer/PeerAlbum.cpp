/*
 * Builds a repeatable twelve-track test album from a seed and writes it in the forms several
 * burning tools take: a WAV per track, a cdrdao TOC with raw sub-channel files, a CUE sheet over
 * one binary file, and an INF-style cue sheet. The writers lay the tracks out from the same
 * kTrackSectors and kPregap, putting a pre-gap before every track but the first. ExpectBurnt then
 * reads a burnt disc's text summary and its decoding, and checks codes, CD-Text, layout, audio, Q
 * frames and the graphics track's packs against the album.
 */
#include "tests/peer/PeerAlbum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/fixtures/CdgStream.h"

namespace peer {

std::string Msf(uint32_t sectors) {
  char text[16];
  // Sectors to minutes:seconds:frames at 75 sectors a second, 4500 a minute: 150 gives 00:02:00
  // and 4649 gives 01:01:74.
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", sectors / 4500, sectors / 75 % 60, sectors % 75);
  return text;
}

namespace {

void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 44-byte CD audio header: PCM format 1, 2 channels, 44100 Hz, 176400 bytes a second, 4-byte
// frames of 16-bit samples; the RIFF size is 36 plus the data because it counts everything after
// its first 8 bytes.
std::vector<uint8_t> Wav(const std::vector<uint8_t>& pcm) {
  std::vector<uint8_t> w(44, 0);
  std::memcpy(w.data(), "RIFF", 4);
  PutLe32(w, 4, static_cast<uint32_t>(36 + pcm.size()));
  std::memcpy(w.data() + 8, "WAVEfmt ", 8);
  PutLe32(w, 16, 16);
  w[20] = 1;
  w[22] = 2;
  PutLe32(w, 24, 44100);
  PutLe32(w, 28, 44100 * 4);
  w[32] = 4;
  w[34] = 16;
  std::memcpy(w.data() + 36, "data", 4);
  PutLe32(w, 40, static_cast<uint32_t>(pcm.size()));
  w.insert(w.end(), pcm.begin(), pcm.end());
  return w;
}

// The track's WAV path with .wav replaced by .cdg.
std::string CdgPath(const std::string& folder, size_t track) {
  std::string wav = WavPath(folder, track);
  return wav.substr(0, wav.size() - 4) + ".cdg";
}

}  // namespace

Album MakeAlbum(uint32_t seed) {
  // One generator drives the audio bytes, and the seed also drives the CD+G stream, so a seed
  // always yields the same album.
  std::mt19937 rng(seed);
  Album album;
  for (size_t t = 0; t < 12; ++t) {
    AlbumTrack track;
    // Each track is kTrackSectors sectors of 2352 bytes of random audio.
    track.pcm.resize(kTrackSectors * 2352);
    for (auto& b : track.pcm) b = static_cast<uint8_t>(rng());
    const std::string n = std::to_string(t + 1);
    // Track 7's title is long so that its CD-Text runs over several packs.
    track.title = "Song " + n + (t == 6 ? ", a title long enough to take several packs" : "");
    track.performer = "Singer " + n;
    char isrc[16];
    // ISRCs run from USABC2600100 up, one for each track.
    std::snprintf(isrc, sizeof isrc, "USABC26%05zu", 100 + t);
    track.isrc = isrc;
    if (t == album.cdgTrack)
      track.cdg = cdgfix::RandomStream(seed, kTrackSectors * 4).PadTo(kTrackSectors * 4).Bytes();
    album.tracks.push_back(std::move(track));
  }
  return album;
}

std::string WavPath(const std::string& folder, size_t track) {
  char name[32];
  // One-based and two digits: track index 0 is /track01.wav.
  std::snprintf(name, sizeof name, "/track%02zu.wav", track + 1);
  return folder + name;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // True only if the file opened and all the bytes were written.
  return bool(out);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteTrackFiles(const Album& album, const std::string& folder) {
  std::filesystem::create_directories(folder);
  for (size_t t = 0; t < album.tracks.size(); ++t) {
    // An ASSERT here returns from this helper only; the caller's test goes on unless it checks for
    // a fatal failure.
    ASSERT_TRUE(WriteBytes(WavPath(folder, t), Wav(album.tracks[t].pcm)));
    if (!album.tracks[t].cdg.empty()) ASSERT_TRUE(WriteBytes(CdgPath(folder, t), album.tracks[t].cdg));
  }
}

std::string CdrdaoToc(const Album& album, const std::string& folder, bool cdText, RwTracks rw, uint32_t index2) {
  std::ostringstream toc;
  toc << "CD_DA\nCATALOG \"" << album.upc << "\"\n";
  if (cdText)
    toc << "CD_TEXT {\n  LANGUAGE_MAP { 0 : EN }\n  LANGUAGE 0 {\n    TITLE \"" << album.title
        << "\"\n    PERFORMER \"" << album.performer << "\"\n  }\n}\n";
  for (size_t t = 0; t < album.tracks.size(); ++t) {
    const AlbumTrack& track = album.tracks[t];
    // With RwTracks::All every track carries sub-channel data; otherwise only the track with a
    // .cdg does.
    const bool graphics = rw == RwTracks::All || !track.cdg.empty();
    toc << "TRACK AUDIO" << (graphics ? " RW" : "") << "\nISRC \"" << track.isrc << "\"\n";
    if (cdText)
      toc << "CD_TEXT {\n  LANGUAGE 0 {\n    TITLE \"" << track.title << "\"\n    PERFORMER \"" << track.performer
          << "\"\n  }\n}\n";
    // Plain tracks after the first get their pre-gap as a PREGAP of silence; graphics tracks carry
    // theirs in the data file instead.
    if (t > 0 && !graphics) toc << "PREGAP " << Msf(kPregap) << "\n";
    if (graphics) {
      // A track with sub-channel data is a data file to cdrdao: blocks of big-endian audio (as
      // cdrdao takes raw audio), then 96 bytes of packs.
      // Its pre-gap is silence with empty packs at the front of the file.
      std::vector<uint8_t> blocks(t > 0 ? kPregap * 2448 : 0, 0);
      // Each block is 2352 bytes of audio and 96 of packs, 2448 in all, after the pre-gap's
      // blocks.
      blocks.reserve(blocks.size() + kTrackSectors * 2448);
      for (uint32_t s = 0; s < kTrackSectors; ++s) {
        for (size_t b = 0; b < 2352; b += 2) {
          // Swaps the two bytes of each 16-bit sample, turning the WAV's little-endian audio into
          // big-endian.
          blocks.push_back(track.pcm[s * 2352 + b + 1]);
          blocks.push_back(track.pcm[s * 2352 + b]);
        }
        // A track without a .cdg gets 96 zero bytes, so every block stays 2448 bytes long.
        if (track.cdg.empty())
          blocks.resize(blocks.size() + 96, 0);
        else
          blocks.insert(blocks.end(), track.cdg.begin() + s * 96, track.cdg.begin() + (s + 1) * 96);
      }
      char name[32];
      std::snprintf(name, sizeof name, "/track%02zu.raw", t + 1);
      const std::string raw = folder + name;
      EXPECT_TRUE(WriteBytes(raw, blocks));
      toc << "DATAFILE \"" << raw << "\"\n";
      // START marks where the pre-gap inside the data file ends and the track proper begins.
      if (t > 0) toc << "START " << Msf(kPregap) << "\n";
    } else {
      toc << "FILE \"" << WavPath(folder, t) << "\" 0\n";
    }
    // Only the third track gets an index 2, index2 sectors into it; an index2 of 0 writes none.
    if (t == 2 && index2) toc << "INDEX " << Msf(index2) << "\n";
  }
  const std::string path = folder + "/disc.toc";
  // The temporary stream is flushed and closed at the end of this statement, before the path is
  // handed back.
  std::ofstream(path) << toc.str();
  return path;
}

std::string CdrskinCue(const Album& album, const std::string& folder) {
  std::vector<uint8_t> session;
  std::ostringstream cue;
  // Every track lives in one binary file, session.bin, which is written once the sheet is built.
  cue << "CATALOG " << album.upc << "\nTITLE \"" << album.title << "\"\nPERFORMER \"" << album.performer
      << "\"\nFILE \"" << folder << "/session.bin\" BINARY\n";
  for (size_t t = 0; t < album.tracks.size(); ++t) {
    const AlbumTrack& track = album.tracks[t];
    char number[8];
    std::snprintf(number, sizeof number, "%02zu", t + 1);
    cue << "  TRACK " << number << " AUDIO\n    TITLE \"" << track.title << "\"\n    PERFORMER \"" << track.performer
        << "\"\n    ISRC " << track.isrc << "\n";
    if (t > 0) {
      // Positions are the bin's length in sectors so far: track 2 has INDEX 00 at kTrackSectors
      // and INDEX 01 kPregap sectors later, after its silent pre-gap.
      cue << "    INDEX 00 " << Msf(static_cast<uint32_t>(session.size() / 2352)) << "\n";
      session.resize(session.size() + kPregap * 2352, 0);
    }
    cue << "    INDEX 01 " << Msf(static_cast<uint32_t>(session.size() / 2352)) << "\n";
    session.insert(session.end(), track.pcm.begin(), track.pcm.end());
  }
  EXPECT_TRUE(WriteBytes(folder + "/session.bin", session));
  const std::string path = folder + "/session.cue";
  std::ofstream(path) << cue.str();
  return path;
}

std::string MelodaneCue(const Album& album, const std::string& folder) {
  std::ostringstream cue;
  cue << "[ROVEroZizaz]\nCDG=1\nUPC=" << album.upc << "\nCDTEXT_Enable=1\nCDTEXT_Title=" << album.title
      << "\nCDTEXT_Artist=" << album.performer << "\n";
  for (size_t t = 0; t < album.tracks.size(); ++t) {
    const AlbumTrack& track = album.tracks[t];
    char section[16];
    // Sections are numbered from 00, unlike the one-based WAV names they point to.
    std::snprintf(section, sizeof section, "[TRACK%02zu]", t);
    // Index00 gives the pre-gap as a plain sector count, not as minutes:seconds:frames.
    cue << section << "\nPathName=" << WavPath(folder, t) << "\nIndex00=" << kPregap << "\nCDTEXT_Title="
        << track.title << "\nCDTEXT_Artist=" << track.performer << "\nISRC=" << track.isrc << "\n";
  }
  const std::string path = folder + "/cuesheet.inf";
  std::ofstream(path) << cue.str();
  return path;
}

void ExpectBurnt(const std::string& disc, const Album& album, const Expect& expect) {
  const std::string text = ReadText(disc + "/disc.txt");
  std::vector<std::string> lines;
  // Each expected line must appear whole, with its newline, somewhere in disc.txt; their order is
  // not checked.
  if (expect.codes) {
    lines.push_back("upc " + album.upc);
    for (size_t t = 0; t < album.tracks.size(); ++t)
      lines.push_back("isrc " + std::to_string(t + 1) + " " + album.tracks[t].isrc);
  }
  if (expect.cdText) {
    lines.push_back("title " + album.title);
    lines.push_back("performer " + album.performer);
    for (size_t t = 0; t < album.tracks.size(); ++t) {
      lines.push_back("track-title " + std::to_string(t + 1) + " " + album.tracks[t].title);
      lines.push_back("track-performer " + std::to_string(t + 1) + " " + album.tracks[t].performer);
    }
  }
  for (const std::string& line : lines) EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << " in\n" << text;

  std::string error;
  auto d = discfix::DecodeDisc(disc, &error);
  ASSERT_TRUE(d) << error << "\n" << text;
  EXPECT_EQ(d->state, "complete");
  ASSERT_EQ(d->tracks.size(), album.tracks.size()) << text;
  // Layout is checked only when asked for; the audio and Q checks below go by each track's decoded
  // start instead.
  if (expect.layout) {
    for (size_t t = 0; t < album.tracks.size(); ++t) EXPECT_EQ(d->tracks[t].lba, album.Lba(t)) << "track " << t + 1;
    EXPECT_EQ(d->leadout, album.Leadout());
  }
  for (size_t t = 0; t < album.tracks.size(); ++t) {
    const uint32_t lba = d->tracks[t].lba;
    // Bounds first, so the compare cannot read past the decoded audio.
    ASSERT_LE((lba + kTrackSectors) * 2352, d->audio.size()) << "track " << t + 1;
    EXPECT_TRUE(std::equal(album.tracks[t].pcm.begin(), album.tracks[t].pcm.end(), d->audio.begin() + lba * 2352))
        << "audio of track " << t + 1;
  }

  // Q: every frame whole; position frames name the track and its index (0 in the pre-gap, 2 from
  // an index 2 on).
  for (uint32_t s = 0; s < d->sectors; ++s) {
    const discfix::QFrame& q = d->q[s];
    ASSERT_TRUE(q.crcOk) << "Q of sector " << s;
    // Only position frames name track and index; other frames are checked for their CRC alone.
    if (q.adr != 1) continue;
    // A track's pre-gap begins where the audio of the one before it ends.
    size_t t = 0;
    while (t + 1 < d->tracks.size() && d->tracks[t].lba + kTrackSectors <= s) ++t;
    // The loop above picks the first track whose audio has not ended by s, so a sector between
    // track t's audio and the next start falls in the next track's pre-gap.
    const bool pregap = s < d->tracks[t].lba;
    int index = pregap ? 0 : 1;
    // The index 2 is counted from the third track's start, as CdrdaoToc writes it.
    if (expect.index2 && t == 2 && s >= d->tracks[t].lba + expect.index2) index = 2;
    ASSERT_EQ(q.track, static_cast<int>(t + 1)) << "Q of sector " << s;
    ASSERT_EQ(q.index, index) << "Q of sector " << s;
    // Absolute time runs 150 sectors, two seconds, ahead of the address, as sector 0 is absolute
    // 00:02:00.
    ASSERT_EQ(q.absolute, s + 150) << "Q of sector " << s;
  }

  // The graphics track's packs, de-interleaved by the tests' own reader, are the .cdg's from its
  // first sector on, with good parity.
  if (expect.graphics) {
    const auto cdg = discfix::PacksOf(album.tracks[album.cdgTrack].cdg);
    // Four packs a sector, so the track's first pack is its start sector times four.
    const size_t first = d->tracks[album.cdgTrack].lba * 4;
    // Stops at whichever runs out first, the .cdg's packs or the whole packs decoded from the
    // disc.
    for (size_t k = 0; k < cdg.size() && first + k < d->wholePacks; ++k) {
      ASSERT_TRUE(discfix::ParityOk(d->packs[first + k])) << "pack " << k;
      ASSERT_TRUE(discfix::SameData(d->packs[first + k], cdg[k])) << "pack " << k << " of the graphics track";
    }
  }
}

}  // namespace peer
