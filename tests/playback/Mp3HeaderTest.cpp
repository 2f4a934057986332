#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/fs/Fs.h"
#include "playback/audio/AudioSongReader.h"
#include "playback/songs/Mp3Header.h"
#include "shell/Util.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/Id3Tags.h"
#include "tests/support/TestEnv.h"
#include "tests/support/SongReaderUtil.h"

namespace {

testenv::Registrar resetProcessObjects([] { DeleteUtil(); });

using namespace id3fix;

// The duration ffprobe gives a file, in microseconds; -1 when it cannot read it.
int64_t FfProbeUs(const std::string& path) {
  std::string out;
  if (testenv::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}, &out) != 0 ||
      out.empty() || out[0] < '0' || out[0] > '9')
    return -1;
  return std::llround(std::atof(out.c_str()) * 1e6);
}

class Mp3HeaderTest : public ::testing::Test {
 protected:
  // lame's MP3 of a tone, with the extra arguments.
  Bytes Lame(double seconds, const std::vector<std::string>& args, int rate = 44100, int channels = 2) {
    const std::string wav = testenv::CaseDir() + "src.wav", mp3 = testenv::CaseDir() + "src.mp3";
    EXPECT_TRUE(fixtures::WriteWav(wav, fixtures::Tone(seconds, rate, channels, {440.0}), rate, channels));
    EXPECT_TRUE(fixtures::MakeMp3(wav, mp3, {}, args));
    auto bytes = platform::fs::ReadWholeFile(mp3);
    return bytes ? *bytes : Bytes();
  }
};

TEST_F(Mp3HeaderTest, ReadsWhatTheDecoderReadsOrLeavesItToTheDecoder) {
  const Bytes cbr = Lame(2.5, {"-t", "-b", "128"});       // no Xing header
  const Bytes info = Lame(2.5, {"-b", "128"});            // constant rate with an Info header
  const Bytes vbr = Lame(3.7, {"-V", "2"});               // Xing header
  const Bytes abr = Lame(3.7, {"-t", "--abr", "100"});    // varying rate, no header
  const Bytes mono22 = Lame(2.3, {"-t", "-b", "32", "-m", "m"}, 22050, 1);  // MPEG-2
  const Bytes longVbr = Lame(10.0, {"-V", "2"});
  ASSERT_FALSE(cbr.empty() || info.empty() || vbr.empty() || abr.empty() || mono22.empty() || longVbr.empty());
  const Bytes bigPicture = Frame("APIC", Bytes("\0image/png\0\x03\0", 14) + Bytes(300000, 'p'));

  struct Case {
    const char* name;
    Bytes file;
    bool sure;  // read without the decoder
  };
  const Case cases[] = {
      {"plain constant rate", cbr, true},
      {"Info header", info, true},
      {"Xing header", vbr, true},
      {"MPEG-2 mono", mono22, true},
      {"varying rate without a header", abr, false},
      {"ID3v2.3 of every field, ID3v1 beside it",
       Tag(Frame("TIT2", Utf16(u"T\u00eftle \U0001F3A4")) + Frame("TPE1", Latin1("\xC4rtist")) +
           Frame("TPE2", Latin1("Band")) + Frame("TALB", Latin1("Album")) + Frame("TRCK", Latin1("3/12")) +
           Frame("TPUB", Latin1("Label"))) +
           cbr + V1("Old Title", "Old Artist"),
       true},
      {"ID3v2.4 in UTF-8 with padding",
       Tag(Frame("TIT2", "\x03" "Tï 2.4", 4) + Frame("TPE1", "\x03" "Ar", 4), 4, 0, 500) + vbr, true},
      {"a large picture before the title", Tag(bigPicture + Frame("TIT2", Latin1("After"))) + info, true},
      {"the first of two titles", Tag(Frame("TIT2", Latin1("One")) + Frame("TIT2", Latin1("Two"))) + cbr, true},
      {"ID3v1 alone, blanks and a Latin-1 letter", cbr + V1("Caf\xE9  ", "Zo\xEB"), true},
      {"an empty title lets ID3v1 speak", Tag(Frame("TIT2", Latin1(""))) + cbr + V1("V1 Title", "V1 Artist"), true},
      {"a text frame without even its encoding byte", Tag(Frame("TIT2", "") + Frame("TPE1", Latin1("After"))) + cbr,
       true},
      // Files joined end to end: the first one's frame count is not the whole file's. Within a
      // sixteenth of the bytes its header counts, the decoder still takes the count.
      {"two songs with Xing headers joined", vbr + longVbr, false},
      {"two songs with Info headers joined", info + info, false},
      {"a Xing song with a little more after it", vbr + Bytes(vbr.size() / 20, '\0'), true},
      {"a tag of other frames with ID3v1", Tag(Frame("COMM", Bytes("\0eng\0x", 6))) + cbr + V1("T", "A"), false},
      {"a user text named like a field", Tag(Frame("TXXX", Bytes("\0Artist\0Zed", 11))) + cbr, false},
      {"an unsynchronised tag", Tag(Frame("TIT2", Latin1("U")), 3, '\x80') + cbr, false},
      {"a compressed frame", Tag(Frame("TIT2", Latin1("C"), 3, '\x80')) + cbr, false},
      {"an ID3v2.2 tag", Bytes("ID3\x02\0\0", 6) + SyncSafe(10) + Bytes("TT2\0\0\x04\0Old", 10) + cbr, false},
      {"junk between the tag and the audio", Tag(Frame("TIT2", Latin1("J"))) + Bytes(7, 'j') + cbr, false},
      {"an APE tag at the end", cbr + Bytes("APETAGEX", 8) + Bytes(24, '\0'), false},
      {"a tag larger than the file", Tag(Frame("TIT2", Latin1("T"))).substr(0, 12), false},
      {"not audio", Bytes(5000, 'x'), false},
  };
  SongMediaReader* reader = testparts::UtilWithSongReader()->MediaReader();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = testenv::CaseDir() + "case" + std::to_string(n++) + ".mp3";
    // A copy under another extension is read by the decoder alone, as every MP3 was before.
    const std::string decoderCopy = path + ".decoder";
    ASSERT_TRUE(platform::fs::WriteFileAtomically(path, c.file, 0644));
    ASSERT_TRUE(platform::fs::WriteFileAtomically(decoderCopy, c.file, 0644));
    SongMediaReader::Tags want;
    const bool opens = reader->ReadHeaderInfo(decoderCopy, want);
    const long long wantMs = reader->DurationMs(decoderCopy);
    const int64_t probedUs = FfProbeUs(path);
    EXPECT_EQ(opens, probedUs >= 0);

    // What the song list shows is what FFmpeg's own prober says.
    if (probedUs >= 0) EXPECT_NEAR(static_cast<double>(reader->DurationMs(path)), probedUs / 1000.0, 1.0);

    mp3header::Info fast;
    const bool sure = mp3header::ReadFile(path, fast);
    EXPECT_EQ(sure, c.sure);
    if (sure) {
      EXPECT_NEAR(static_cast<double>(fast.durationUs), static_cast<double>(probedUs), 1.0);
      EXPECT_EQ(fast.albumArtist, want.albumArtist);
      EXPECT_EQ(fast.album, want.albumTitle);
    }
    // Either way the program's reader answers as the decoder does.
    SongMediaReader::Tags tags;
    EXPECT_EQ(reader->ReadHeaderInfo(path, tags), opens);
    EXPECT_EQ(reader->DurationMs(path), wantMs);
    EXPECT_EQ(tags.title, want.title);
    EXPECT_EQ(tags.author, want.author);
    EXPECT_EQ(tags.albumArtist, want.albumArtist);
    EXPECT_EQ(tags.albumTitle, want.albumTitle);
    EXPECT_EQ(tags.track, want.track);
    EXPECT_EQ(tags.trackNumber, want.trackNumber);
  }
}

// The reader never reads past what a file holds, however its sizes lie.
TEST_F(Mp3HeaderTest, CutFilesAreLeftToTheDecoder) {
  const Bytes whole = Tag(Frame("TIT2", Latin1("Title")) + Frame("TPE1", Latin1("Artist"))) + Lame(1.0, {"-b", "128"});
  int sure = 0;
  for (size_t cut : {size_t{0}, size_t{3}, size_t{10}, size_t{25}, size_t{40}, size_t{200}, whole.size() / 2}) {
    const Bytes part = whole.substr(0, cut);
    mp3header::Info info;
    const bool read = mp3header::Parse(
        [&](uint64_t at, void* buf, size_t n) {
          if (at >= part.size()) return size_t{0};
          const size_t k = std::min<size_t>(n, part.size() - static_cast<size_t>(at));
          std::memcpy(buf, part.data() + at, k);
          return k;
        },
        part.size(), info);
    // Only a cut within the audio still reads as a song of constant rate (of fewer bytes).
    if (read) {
      ++sure;
      EXPECT_EQ(info.title, "Title") << cut;
    }
  }
  EXPECT_EQ(sure, 1);
}

}  // namespace
