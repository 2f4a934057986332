// The track files and the cue sheet of a disc write.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "discops/DiscFiles.h"
#include "discops/TrackFiles.h"
#include "platform/fs/Fs.h"
#include "platform/sync/Event.h"
#include "platform/audio/PcmFormat.h"
#include "tests/discops/DiscopsTestSupport.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestEnv.h"

using namespace discopstest;

namespace {

// Reads a stored expected text from tests/discops/golden in the source tree and returns its bytes
// as a string, so it can be compared byte for byte with what CueSheetText returns.
std::string Golden(const std::string& name) {
  auto bytes = Slurp(testenv::SourcePath("tests/discops/golden/" + name));
  return std::string(bytes.begin(), bytes.end());
}

// Fills n bytes from a linear congruential step and keeps bits 16 to 23 of each new state. The
// same seed always gives the same bytes, and different seeds give contents that tests use to tell
// two songs apart.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

// The per-case temp folder. It ends in a slash, so callers append file names directly, as in
// Temp() + "cuesheet.inf".
std::string Temp() { return Case("temp/"); }

// Runs one preparation into Temp(). A null abort means nothing can cancel it, and karaoke defaults
// to true, so callers pass false only to ask for an audio disc.
DiscFilesResult Prepare(const std::vector<std::string>& songs, bool karaoke = true, platform::Event* abort = nullptr) {
  DiscFilesRequest r;
  r.songs = songs;
  r.karaoke = karaoke;
  r.tempFolder = Temp();
  return PrepareDiscFiles(r, abort, nullptr);
}

TEST(CueSheet, GoldenTextsOfAKaraokeAndAnAudioDisc) {
  // The first text is made with both flags set and the second with both cleared. Each must match
  // its golden file exactly, line endings included.
  EXPECT_EQ(CueSheetText({"/songs/one.wav", "/temp/02-two.mp3", "/temp/tmpfil03.mp3"}, true, true), Golden("karaoke.inf"));
  EXPECT_EQ(CueSheetText({"/songs/one.wav", "/songs/two.mp3"}, false, false), Golden("audio.inf"));
  // One track has no gap before it, pre-gaps or not.
  EXPECT_NE(CueSheetText({"/a.wav"}, true, true).find("[TRACK00]\nPathName = /a.wav\nCtrl = 2\nIndex00 = 0\n"),
            std::string::npos);
}

TEST(TrackFiles, RawSectorsBecomeAWavAndACdgPaddedToWholeSectors) {
  EXPECT_TRUE(platform::fs::CreateFolders(Case("songs/")));
  // 20 sectors and a half: the last sector is completed with zeros.
  std::vector<uint8_t> raw = Pattern(20 * 2448 + 1224, 7);
  const std::string song = Case("songs/Track01.bin");
  ASSERT_TRUE(songfix::WriteBytes(song, raw));
  DiscFilesResult r = Prepare({song});
  // Streaming r.error makes a failed preparation print its own reason.
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.trackFiles.size(), 1u);
  const auto wav = Slurp(r.trackFiles[0]);
  // The .cdg sits beside the track under the same base name that TrackBase builds from the song,
  // its position and the temp folder.
  const auto cdg = Slurp(trackfiles::TrackBase(song, 0, Temp()) + ".cdg");
  // 44 header bytes plus 21 * 2352 = 49392 audio bytes gives 49436.
  ASSERT_EQ(wav.size(), 44u + 21 * 2352);
  // Each of the 21 sectors gives 96 graphics bytes, which is 2016.
  ASSERT_EQ(cdg.size(), 21u * 96);
  const auto header = pcm::CdWavHeader(21 * 2352);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), wav.begin()));
  // A copy of the input padded with zeros to whole sectors, so the 21st sector can be compared
  // like the others.
  std::vector<uint8_t> padded = raw;
  padded.resize(21 * 2448, 0);
  // Each 2448-byte raw sector splits in two: its first 2352 bytes go into the WAV after the
  // header, and the next 96 go into the .cdg at s * 96.
  for (size_t s = 0; s < 21; ++s) {
    ASSERT_EQ(std::memcmp(wav.data() + 44 + s * 2352, padded.data() + s * 2448, 2352), 0) << s;
    ASSERT_EQ(std::memcmp(cdg.data() + s * 96, padded.data() + s * 2448 + 2352, 96), 0) << s;
  }
  // Only the length of the written sheet is compared with the text for karaoke and no pre-gaps,
  // not its contents.
  EXPECT_EQ(Slurp(r.cueSheet).size(), CueSheetText(r.trackFiles, true, false).size());
}

TEST(TrackFiles, SongsOfOneNameInTwoFoldersKeepTheirOwnTrackFiles) {
  EXPECT_TRUE(platform::fs::CreateFolders(Case("x/")));
  EXPECT_TRUE(platform::fs::CreateFolders(Case("y/")));
  // The seeds differ, so the two songs hold different bytes even though their file names are
  // equal.
  const auto a = Pattern(5 * 2448, 1), b = Pattern(5 * 2448, 2);
  ASSERT_TRUE(songfix::WriteBytes(Case("x/Track01.bin"), a));
  ASSERT_TRUE(songfix::WriteBytes(Case("y/Track01.bin"), b));
  DiscFilesResult r = Prepare({Case("x/Track01.bin"), Case("y/Track01.bin")});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.trackFiles.size(), 2u);
  // The track files must differ: had one overwritten the other, the first-sector checks below
  // would fail.
  EXPECT_NE(r.trackFiles[0], r.trackFiles[1]);
  const auto w0 = Slurp(r.trackFiles[0]), w1 = Slurp(r.trackFiles[1]);
  ASSERT_EQ(w0.size(), 44u + 5 * 2352);
  // Only the first sector is compared, which is enough to tell which song went into which file.
  EXPECT_EQ(std::memcmp(w0.data() + 44, a.data(), 2352), 0);
  EXPECT_EQ(std::memcmp(w1.data() + 44, b.data(), 2352), 0);
}

TEST(TrackFiles, KmaContainersSplitIntoAudioAndCdg) {
  EXPECT_TRUE(platform::fs::CreateFolders(Case("songs/")));
  const auto audio = Pattern(70000, 3), cdg = Pattern(40000, 4);
  // The marker straddles the first 32768-byte block behind the header.
  std::vector<uint8_t> straddling(Pattern(32768 - 4, 5));
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<uint8_t> audio, cdg;
    // The track's expected extension: ".wma" for chunk and marker-less files, ".mp3" for the
    // marker bodies.
    const char* ext;
  } cases[] = {
      {"chunks.kma", songfix::ChunkContainer(audio, cdg), audio, cdg, ".wma"},
      {"marker.kma", songfix::HdFile(5, songfix::MarkerBody(audio, cdg)), audio, cdg, ".mp3"},
      {"straddle.kma", songfix::HdFile(5, songfix::MarkerBody(straddling, cdg)), straddling, cdg, ".mp3"},
      {"nomarker.kma", songfix::HdFile(3, audio), audio, {}, ".wma"},
  };
  // Each case gets its own position, so every case writes to its own base name and none reads
  // another case's files.
  int position = 0;
  for (const auto& c : cases) {
    const std::string song = Case(std::string("songs/") + c.name);
    ASSERT_TRUE(songfix::WriteBytes(song, c.file));
    std::string track, error;
    ASSERT_TRUE(trackfiles::MakeTrackFile(song, position, Temp(), nullptr, &track, &error)) << c.name << error;
    const std::string base = trackfiles::TrackBase(song, position, Temp());
    EXPECT_EQ(track, base + c.ext) << c.name;
    EXPECT_TRUE(Slurp(track) == c.audio) << c.name;
    EXPECT_TRUE(Slurp(base + ".cdg") == c.cdg) << c.name;
    ++position;
  }
}

TEST(TrackFiles, ContainerCountsAreBoundedByTheFile) {
  EXPECT_TRUE(platform::fs::CreateFolders(Case("songs/")));
  songfix::HeaderFields f;
  f.kindMarker = 0;
  // The counts are set far beyond the 40000 bytes that follow the header.
  f.audioCount = "99999999";
  f.cdgCount = "99999999";
  auto header = songfix::Header(f);
  // Counts far beyond the file: what the file holds is split, nothing more is made up.
  auto big = header;
  const auto body = Pattern(40000, 6);
  big.insert(big.end(), body.begin(), body.end());
  const std::string song = Case("songs/big.kma");
  ASSERT_TRUE(songfix::WriteBytes(song, big));
  std::string track, error;
  ASSERT_TRUE(trackfiles::MakeTrackFile(song, 0, Temp(), nullptr, &track, &error)) << error;
  const std::string base = trackfiles::TrackBase(song, 0, Temp());
  const auto cdg = Slurp(base + ".cdg");
  EXPECT_LE(cdg.size(), body.size());
  // Here the first 31824 body bytes become the .cdg and the rest becomes the track. Nothing past
  // the end of the file is invented or read.
  EXPECT_TRUE(std::equal(body.begin(), body.begin() + 31824, cdg.begin()));
  EXPECT_TRUE(Slurp(track) == std::vector<uint8_t>(body.begin() + 31824, body.end()));

  // Ten bytes of body hold no audio: that is no track, whatever the header claims.
  auto tiny = header;
  // Pads or cuts the header to 266 bytes in all, filled with 0x55.
  tiny.resize(266, 0x55);
  const std::string small = Case("songs/tiny.kma");
  ASSERT_TRUE(songfix::WriteBytes(small, tiny));
  EXPECT_FALSE(trackfiles::MakeTrackFile(small, 1, Temp(), nullptr, &track, &error));
  EXPECT_EQ(error, "the container holds no audio");
  // Even when the track fails, a .cdg may be left, but it holds no more than those ten bytes.
  EXPECT_LE(Slurp(trackfiles::TrackBase(small, 1, Temp()) + ".cdg").size(), 10u);
}

TEST(TrackFiles, AnAudioContainerIsDecodedToACdWav) {
  EXPECT_TRUE(platform::fs::CreateFolders(Case("songs/")));
  const std::string wav = Case("songs/src.wav"), mp3 = Case("songs/src.mp3");
  ASSERT_TRUE(fixtures::WriteWav(wav, fixtures::Tone(1.5, 44100, 2, {440.0, 660.0}), 44100, 2));
  ASSERT_TRUE(fixtures::MakeMp3(wav, mp3));
  const std::string song = Case("songs/aud.kma");
  ASSERT_TRUE(songfix::WriteBytes(song, songfix::HdFile(7, Slurp(mp3))));
  std::string track, error;
  ASSERT_TRUE(trackfiles::MakeTrackFile(song, 0, Temp(), nullptr, &track, &error)) << error;
  const std::string base = trackfiles::TrackBase(song, 0, Temp());
  EXPECT_EQ(track, base + ".wav");
  const auto bytes = Slurp(track);
  ASSERT_GT(bytes.size(), 44u);
  // The header is rebuilt from the decoded length, so it must state exactly the PCM bytes that
  // follow it.
  const auto header = pcm::CdWavHeader(static_cast<uint32_t>(bytes.size() - 44));
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
  const auto reference = fixtures::FfmpegDecode(mp3);
  // Samples may differ from the ffmpeg decode of the same MP3 by at most 1.
  EXPECT_LE(fixtures::MaxDifference(fixtures::ToSamples(std::vector<uint8_t>(bytes.begin() + 44, bytes.end())), reference), 1);
  // A song with no graphics still gets a .cdg, holding a single zero byte.
  EXPECT_EQ(Slurp(base + ".cdg"), std::vector<uint8_t>(1, 0));
}

TEST(TrackFiles, ZipArchivesAreExtractedByPosition) {
  EXPECT_TRUE(platform::fs::CreateFolders(Case("songs/")));
  const auto mp3 = Pattern(5000, 8), cdg = Pattern(960, 9);
  ASSERT_TRUE(songfix::WriteZip(Case("songs/song.zip"), {{"song.mp3", mp3}, {"song.cdg", cdg}}));
  std::string track, error;
  // Position 2 is passed, not 0, to check the naming of archive tracks by position.
  ASSERT_TRUE(trackfiles::MakeTrackFile(Case("songs/song.zip"), 2, Temp(), nullptr, &track, &error)) << error;
  // Position 2 gives "tmpfil03": the number is the position plus one, written with two digits.
  EXPECT_EQ(track, Temp() + "tmpfil03.mp3");
  EXPECT_TRUE(Slurp(track) == mp3);
  EXPECT_TRUE(Slurp(Temp() + "tmpfil03.cdg") == cdg);
}

TEST(DiscFiles, AFailedSongStopsTheWriteNamingTheSong) {
  EXPECT_TRUE(platform::fs::CreateFolders(Case("songs/")));
  const std::string good = Case("songs/good.bin"), bad = Case("songs/bad.zip");
  ASSERT_TRUE(songfix::WriteBytes(good, Pattern(3 * 2448, 1)));
  // The bytes are a pattern with no archive structure, so extracting the ZIP fails.
  ASSERT_TRUE(songfix::WriteBytes(bad, Pattern(3000, 2)));  // no archive
  DiscFilesResult r = Prepare({good, bad});
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.cancelled);
  // The error must name the failing song's full path, not just say that a song failed.
  EXPECT_NE(r.error.find(bad), std::string::npos) << r.error;
  // No cue sheet is written when any song fails, even though the song before it succeeded.
  EXPECT_FALSE(platform::fs::FileExists(Temp() + "cuesheet.inf"));
  // A song that is gone is no track either.
  r = Prepare({Case("songs/gone.mp3")});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("gone.mp3"), std::string::npos);
}

// A temp folder on a full disk: the write stops naming the disk, the folder and the song, and
// no track file of this preparation is left, not even those of the songs before.
TEST(DiscFiles, AFullDiskIsNamedAndNoTrackFileIsLeft) {
  EXPECT_TRUE(platform::fs::CreateFolders(Case("songs/")));
  // A 768 KiB disk mounted over the temp folder. Where it cannot be mounted the test is skipped
  // rather than failed.
  testenv::SmallDisk disk(Temp(), 768 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string small = Case("songs/small.bin");
  // 40 * 2448 = 97920 bytes, small enough to fit on the disk.
  ASSERT_TRUE(songfix::WriteBytes(small, Pattern(40 * 2448, 1)));
  const auto audio = Pattern(900000, 3), cdg = Pattern(30000, 4);
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } bigSongs[] = {
      {"big.bin", Pattern(400 * 2448, 2)},
      {"chunks.kma", songfix::ChunkContainer(audio, cdg)},
      {"marker.kma", songfix::HdFile(5, songfix::MarkerBody(audio, cdg))},
  };
  std::vector<std::string> songs;
  for (const auto& b : bigSongs) {
    const std::string big = Case(std::string("songs/") + b.name);
    ASSERT_TRUE(songfix::WriteBytes(big, b.file));
    songs.push_back(big);
  }
  ASSERT_TRUE(songfix::WriteZip(Case("songs/song.zip"), {{"song.mp3", audio}, {"song.cdg", cdg}}));
  songs.push_back(Case("songs/song.zip"));
  for (const std::string& big : songs) {
    SCOPED_TRACE(big);
    // The small song is prepared first, so every run has a finished track file that the failure
    // must remove.
    DiscFilesResult r = Prepare({small, big});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.cancelled);
    // The error must begin with the disk's type and its mount path. That path is the temp folder
    // without its trailing slash.
    EXPECT_EQ(r.error.rfind("The disk tmpfs at " + Temp().substr(0, Temp().size() - 1) + " is full", 0), 0u)
        << r.error;
    EXPECT_NE(r.error.find("for the folder\n" + Temp()), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("could not be prepared for the disc:\n\n" + big), std::string::npos) << r.error;
    // An empty folder proves the small song's track file was also removed, not just the big one's
    // partial file.
    EXPECT_EQ(platform::fs::ListFolder(Temp()), std::vector<std::string>{}) << "a track file is left";
  }
  // The songs that fit are prepared as ever.
  DiscFilesResult r = Prepare({small});
  EXPECT_TRUE(r.ok) << r.error;
}

TEST(DiscFiles, PathsWithControlCharactersNeverReachTheCueSheet) {
  EXPECT_TRUE(platform::fs::CreateFolders(Case("songs/")));
  // A newline, a tab and an escape character in the file names. The sheet is line-based "key =
  // value" text, as the expected text above shows.
  for (const char* name : {"songs/two\nlines.wav", "songs/tab\there.wav", "songs/esc\x1b.wav"}) {
    const std::string song = Case(name);
    ASSERT_TRUE(songfix::WriteBytes(song, Pattern(100, 1)));
    DiscFilesResult r = Prepare({song});
    EXPECT_FALSE(r.ok) << name;
    EXPECT_NE(r.error.find("control character"), std::string::npos) << r.error;
    // The song is refused before any sheet is written.
    EXPECT_FALSE(platform::fs::FileExists(Temp() + "cuesheet.inf"));
  }
}

TEST(DiscFiles, ACueSheetThatCannotBeWrittenFailsTheWrite) {
  EXPECT_TRUE(platform::fs::CreateFolders(Case("songs/")));
  const std::string song = Case("songs/a.wav");
  ASSERT_TRUE(songfix::WriteBytes(song, Pattern(100, 1)));
  // With a folder at the sheet's path, writing the file fails, and the whole preparation must fail
  // with it.
  EXPECT_TRUE(platform::fs::CreateFolders(Temp() + "cuesheet.inf/"));  // a folder in its place
  DiscFilesResult r = Prepare({song});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("cue sheet could not be written"), std::string::npos) << r.error;
}

// On a karaoke disc a song's CD+G graphics go with it, or nothing is written: a .cdg the disc
// writer cannot read stops the write, naming it and why. An audio disc takes no graphics, and a
// song without any is an audio song.
TEST(DiscFiles, GraphicsThatCannotBeReadStopTheKaraokeDisc) {
  namespace stdfs = std::filesystem;
  EXPECT_TRUE(platform::fs::CreateFolders(Case("songs/")));
  const std::string good = Case("songs/good.bin"), song = Case("songs/pair.wav");
  ASSERT_TRUE(songfix::WriteBytes(good, Pattern(3 * 2448, 1)));
  ASSERT_TRUE(songfix::WriteBytes(song, Pattern(100, 2)));
  const std::string cdg = Case("songs/pair.cdg");
  struct Unreadable {
    const char* what;
    std::function<void()> make;
    std::string named, why;
  };
  const std::vector<Unreadable> cases = {
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(cdg.c_str(), 0600), 0); }, cdg, "it is not a file"},
      {"a device", [&] { stdfs::create_symlink("/dev/zero", cdg); }, cdg, "it is not a file"},
      {"a folder", [&] { stdfs::create_directory(cdg); }, cdg, "it is a folder"},
      {"a link to nothing", [&] { stdfs::create_symlink(Case("songs/gone.cdg"), cdg); }, cdg,
       "No such file or directory"},
      {"another case", [&] { songfix::WriteBytes(Case("songs/pair.Cdg"), Pattern(96, 3)); }, Case("songs/pair.Cdg"),
       "the disc writer reads them only as \"pair.cdg\""},
  };
  for (const Unreadable& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    DiscFilesResult r = Prepare({good, song});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.cancelled);
    // The error must begin with the reason in brackets and the unreadable path, followed by a
    // newline.
    EXPECT_EQ(r.error.rfind("The CD+G graphics of a song cannot be read (" + c.why + "):\n\n" + c.named + "\n", 0), 0u)
        << r.error;
    EXPECT_NE(r.error.find(song), std::string::npos) << r.error;
    // The first song's finished track file must be gone too.
    EXPECT_TRUE(platform::fs::ListFolder(Temp()).empty()) << "a track file is left";
    // The same songs on an audio disc succeed, because the .cdg is never opened.
    EXPECT_TRUE(Prepare({good, song}, false).ok) << "an audio disc takes no graphics";
    // Clears the temp folder and both .cdg variants, so each case starts from the same clean
    // state.
    stdfs::remove_all(Temp());
    EXPECT_TRUE(platform::fs::CreateFolders(Temp()));
    stdfs::remove(cdg);
    stdfs::remove(Case("songs/pair.Cdg"));
  }
  // Graphics that can be read, and none at all.
  EXPECT_TRUE(Prepare({good, song}).ok);
  // A readable 96-byte .cdg also succeeds.
  ASSERT_TRUE(songfix::WriteBytes(cdg, Pattern(96, 4)));
  EXPECT_TRUE(Prepare({good, song}).ok);
}

TEST(DiscFiles, AnAbortStopsBeforeAnythingIsMade) {
  EXPECT_TRUE(platform::fs::CreateFolders(Case("songs/")));
  const std::string song = Case("songs/a.bin");
  ASSERT_TRUE(songfix::WriteBytes(song, Pattern(40 * 2448, 1)));
  // The second argument, true, creates the event already set, so the abort is seen before the
  // first song.
  platform::Event abort(platform::Event::Reset::Manual, true);
  DiscFilesResult r = Prepare({song}, true, &abort);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.cancelled);
  // A cancel is reported only through cancelled, with an empty error, so callers do not show it as
  // a failure.
  EXPECT_TRUE(r.error.empty());
  // Nothing was created in the temp folder, not even the first song's files.
  EXPECT_TRUE(platform::fs::ListFolder(Temp()).empty());
}

}  // namespace
