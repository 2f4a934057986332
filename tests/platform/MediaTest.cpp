#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/media/Reader.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/support/TestEnv.h"

using namespace platform::media;
using platform::audio::WaveFormat;

namespace {

struct Delivered {
  // Start time and duration in 100 ns units, and the sample's length in bytes.
  int64_t time, duration;
  uint32_t bytes;
};

// Records what the reader reports; in decode mode it lets all time through at the start, as the
// audio player does. Declared before the reader it watches: the reader's worker may report to it
// until the reader is gone.
class Recorder : public ReaderCallback {
 public:
  // The reader whose time it lets through in decode mode (see deliverAllOnStart).
  void Watch(Reader& reader) { reader_ = &reader; }

  // The reader is called before lock_ is taken, so the lock is never held across a call into the
  // reader. Delivering the largest time lets every sample through at once.
  void OnStatus(WmtStatus status, HRESULT hr) override {
    if (status == WMT_STARTED && deliverAllOnStart) reader_->DeliverTime(std::numeric_limits<int64_t>::max());
    std::lock_guard<std::mutex> g(lock_);
    statuses.push_back({status, hr});
    if (status == WMT_STOPPED) stopSeen = true;
    changed_.notify_all();
  }
  HRESULT OnSample(uint32_t output, int64_t time, int64_t duration, uint32_t, uint8_t* data,
                   uint32_t length) override {
    // Sleeps outside the lock and only before the first sample is recorded. This stalls the worker
    // as a slow listener would, while waiters can still read what was recorded.
    if (holdFirstMs > 0 && samples.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(holdFirstMs));
    std::lock_guard<std::mutex> g(lock_);
    EXPECT_EQ(output, 0u);
    pcm.insert(pcm.end(), data, data + length);
    samples.push_back({time, duration, length});
    // Counts samples that arrive after WMT_STOPPED was recorded; StopEndsTheSamples expects none.
    samplesAfterStop += stopSeen ? 1 : 0;
    changed_.notify_all();
    return S_OK;
  }
  void OnTime(int64_t time) override {
    std::lock_guard<std::mutex> g(lock_);
    times.push_back(time);
    changed_.notify_all();
  }

  // Waits for the n-th report of `status` (counting from 1); returns its HRESULT.
  HRESULT WaitFor(WmtStatus status, int n = 1, int ms = 20000) {
    std::unique_lock<std::mutex> g(lock_);
    HRESULT hr = E_FAIL;
    // The predicate rescans every status on each wake, so the n-th report is found even if several
    // arrived at once. A timeout fails the test and returns E_FAIL.
    bool ok = changed_.wait_for(g, std::chrono::milliseconds(ms), [&] {
      int seen = 0;
      for (auto& [s, h] : statuses)
        if (s == status && ++seen == n) {
          hr = h;
          return true;
        }
      return false;
    });
    EXPECT_TRUE(ok) << "no status " << status;
    return ok ? hr : E_FAIL;
  }
  template <typename Pred>
  bool WaitUntil(Pred pred, int ms = 20000) {
    std::unique_lock<std::mutex> g(lock_);
    // The predicate runs with lock_ held, so it may read the recorded vectors directly. A timeout
    // returns false and does not fail the test.
    return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return pred(); });
  }
  std::vector<WmtStatus> StatusCodes() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<WmtStatus> s;
    for (auto& p : statuses) s.push_back(p.first);
    return s;
  }

  bool deliverAllOnStart = false;
  int holdFirstMs = 0;
  std::vector<std::pair<WmtStatus, HRESULT>> statuses;
  std::vector<uint8_t> pcm;
  std::vector<Delivered> samples;
  std::vector<int64_t> times;
  bool stopSeen = false;
  int samplesAfterStop = 0;
  // Public so that tests can hold it while reading or clearing the recorded vectors as the worker
  // keeps reporting.
  std::mutex lock_;

 private:
  Reader* reader_ = nullptr;
  std::condition_variable changed_;
};

std::string Dir() { return testenv::CaseDir(); }

// A stereo tone with a different pitch on each side, so a swapped or lost channel shows.
std::string MakeWav(const std::string& name, double seconds, int rate, int channels) {
  const std::string path = Dir() + name;
  // 440 Hz and 660 Hz are passed as the tone's two pitches.
  EXPECT_TRUE(fixtures::WriteWav(path, fixtures::Tone(seconds, rate, channels, {440.0, 660.0}), rate, channels));
  return path;
}

std::string MakeSong(const std::string& kind, const fixtures::Tags& tags = {}, int rate = 44100,
                     int channels = 2, double seconds = 1.5) {
  // Each call rewrites src.wav and song.mp3 or song.wma in the case folder, so a later call
  // replaces an earlier song of the same type.
  const std::string wav = MakeWav("src.wav", seconds, rate, channels);
  const std::string out = Dir() + "song." + (kind == "mp3" ? "mp3" : "wma");
  // Any kind other than "mp3" is passed to MakeWma as the codec, for example "wmav1" or "wmav2".
  bool made = kind == "mp3" ? fixtures::MakeMp3(wav, out, tags) : fixtures::MakeWma(wav, out, kind, tags);
  EXPECT_TRUE(made) << kind;
  return out;
}

// Times are stamped in 100 ns from the start, each buffer beginning where the last one ended.
void ExpectContiguous(const std::vector<Delivered>& samples, int64_t first, uint32_t rate, uint32_t blockAlign) {
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples.front().time, first);
  uint64_t frames = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(samples[i].time, samples[i - 1].time + samples[i - 1].duration) << i;
    }
    // Every buffer holds whole frames; a blockAlign of 4 is one 16-bit stereo frame.
    EXPECT_EQ(samples[i].bytes % blockAlign, 0u);
    frames += samples[i].bytes / blockAlign;
  }
  const int64_t end = samples.back().time + samples.back().duration;
  // The time covered by the stamps must match the frames counted. For example, 44100 frames at
  // 44100 Hz span kUnitsPerSecond, and a tolerance of one unit allows for rounding.
  EXPECT_NEAR(static_cast<double>(end - first), static_cast<double>(frames) * kUnitsPerSecond / rate, 1.0);
}

class DecodeTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DecodeTest, DecodesLikeFfmpegWithTheStatusSequence) {
  const std::string song = MakeSong(GetParam());
  const auto reference = fixtures::FfmpegDecode(song);
  // More than 44100 16-bit values, which is over half a second of 44100 Hz stereo.
  ASSERT_GT(reference.size(), 44100u);

  Recorder rec;
  Reader reader;
  rec.Watch(reader);
  // With the user clock on and all time delivered at WMT_STARTED, decoding runs as fast as it can
  // instead of in real time.
  rec.deliverAllOnStart = true;
  ASSERT_EQ(reader.Open(song, &rec), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_OPENED), S_OK);
  uint32_t outputs = 0;
  ASSERT_EQ(reader.GetOutputCount(&outputs), S_OK);
  ASSERT_EQ(outputs, 1u);
  OutputProps props;
  ASSERT_EQ(reader.GetOutputProps(0, &props), S_OK);
  EXPECT_EQ(props.majorType, kMajorTypeAudio);
  // These songs are encoded at 44100 Hz stereo by default, and the native format reported equals
  // CdAudio.
  EXPECT_EQ(props.format, WaveFormat::CdAudio());
  ASSERT_EQ(reader.SetUserProvidedClock(true), S_OK);
  ASSERT_EQ(reader.Start(0, 0, 1.0f), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_EOF), S_OK);
  ASSERT_EQ(reader.Close(), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_CLOSED), S_OK);
  // The sequence must match exactly: no WMT_STOPPED or other extra status comes in between.
  EXPECT_EQ(rec.StatusCodes(), (std::vector<WmtStatus>{WMT_OPENED, WMT_STARTED, WMT_EOF, WMT_CLOSED}));

  // No decoded 16-bit value may differ from FFmpeg's by more than one.
  EXPECT_LE(fixtures::MaxDifference(fixtures::ToSamples(rec.pcm), reference), 1);
  ExpectContiguous(rec.samples, 0, 44100, 4);
  // Once the reader is closed, a second Close is refused.
  EXPECT_EQ(reader.Close(), NS_E_INVALID_REQUEST);
}

TEST_P(DecodeTest, PlaysAPartAndAgainFromTheStart) {
  const std::string song = MakeSong(GetParam());
  const auto reference = fixtures::FfmpegDecode(song);
  Recorder rec;
  Reader reader;
  rec.Watch(reader);
  rec.deliverAllOnStart = true;
  ASSERT_EQ(reader.Open(song, &rec), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_OPENED), S_OK);
  ASSERT_EQ(reader.SetUserProvidedClock(true), S_OK);
  // From 0.25 s for 0.5 s: exactly those frames.
  ASSERT_EQ(reader.Start(kUnitsPerSecond / 4, kUnitsPerSecond / 2, 1.0f), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_EOF), S_OK);
  // 0.25 s at 44100 Hz is frame 11025, and 0.5 s is 22050 frames. Doubling both for interleaved
  // stereo gives the index range [22050, 66150) of reference.
  const std::vector<int16_t> part(reference.begin() + 2 * 11025, reference.begin() + 2 * (11025 + 22050));
  EXPECT_LE(fixtures::MaxDifference(fixtures::ToSamples(rec.pcm), part), 1);
  ExpectContiguous(rec.samples, kUnitsPerSecond / 4, 44100, 4);

  // Started again, the whole song from its beginning.
  {
    // The lock is needed because the worker could still be reporting.
    std::lock_guard<std::mutex> g(rec.lock_);
    rec.pcm.clear();
    rec.samples.clear();
  }
  ASSERT_EQ(reader.Start(0, 0, 1.0f), S_OK);
  // The first run's WMT_EOF is still recorded, so this waits for the second one.
  ASSERT_EQ(rec.WaitFor(WMT_EOF, 2), S_OK);
  EXPECT_LE(fixtures::MaxDifference(fixtures::ToSamples(rec.pcm), reference), 1);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DecodeTest, ::testing::Values("mp3", "wmav1", "wmav2"));

TEST(MediaTest, PlaybackConvertsTo44100StereoInRealTime) {
  // 22050 Hz mono: the native format is reported; playback asks for 44100 Hz stereo.
  const std::string song = MakeSong("mp3", {}, 22050, 1, 1.5);
  const auto reference = fixtures::FfmpegDecode(song);
  Recorder rec;
  Reader reader;
  rec.Watch(reader);
  // The first sample is held as the audio player holds it until the song may start.
  rec.holdFirstMs = 400;
  ASSERT_EQ(reader.Open(song, &rec), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_OPENED), S_OK);
  OutputProps props;
  ASSERT_EQ(reader.GetOutputProps(0, &props), S_OK);
  EXPECT_EQ(props.format, WaveFormat::Pcm(22050, 1, 16));
  // A 32-bit output format is refused with E_INVALIDARG; CD audio is accepted next.
  EXPECT_EQ(reader.SetOutputProps(0, WaveFormat::Pcm(44100, 2, 32)), E_INVALIDARG);
  ASSERT_EQ(reader.SetOutputProps(0, WaveFormat::CdAudio()), S_OK);
  ASSERT_EQ(reader.GetOutputProps(0, &props), S_OK);
  EXPECT_EQ(props.format, WaveFormat::CdAudio());

  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(reader.Start(0, 0, 1.0f), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_EOF), S_OK);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Delivered in real time from the first sample on: no sooner than the hold and the song's
  // length less the half second of lead.
  EXPECT_GE(took, 0.4 + 1.5 - 0.5 - 0.15);
  EXPECT_LE(fixtures::MaxDifference(fixtures::ToSamples(rec.pcm), reference), 1);
  // The converted output is still stamped from 0 and runs without gaps at 44100 Hz stereo.
  ExpectContiguous(rec.samples, 0, 44100, 4);
}

TEST(MediaTest, UserClockHoldsSamplesUntilTimeIsDelivered) {
  const std::string song = MakeSong("wmav2");
  Recorder rec;
  Reader reader;
  rec.Watch(reader);
  ASSERT_EQ(reader.Open(song, &rec), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_OPENED), S_OK);
  ASSERT_EQ(reader.SetUserProvidedClock(true), S_OK);
  ASSERT_EQ(reader.Start(0, 0, 1.0f), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_STARTED), S_OK);
  const int64_t half = kUnitsPerSecond / 2;
  // Gives time up to half a second only.
  ASSERT_EQ(reader.DeliverTime(half), S_OK);
  ASSERT_TRUE(rec.WaitUntil([&] { return !rec.times.empty(); }));
  {
    std::lock_guard<std::mutex> g(rec.lock_);
    EXPECT_EQ(rec.times.front(), half);
    ASSERT_FALSE(rec.samples.empty());
    // Samples stop at the given time: the last one begins before it and reaches or passes it.
    EXPECT_LT(rec.samples.back().time, half);
    EXPECT_GE(rec.samples.back().time + rec.samples.back().duration, half);
  }
  // Nothing more comes until more time is given: a sample or a second time report would end
  // this wait at once.
  size_t held;
  {
    std::lock_guard<std::mutex> g(rec.lock_);
    held = rec.samples.size();
  }
  // 100 ms with no new sample and no second time report counts as held; this wait is expected to
  // time out.
  EXPECT_FALSE(rec.WaitUntil([&] { return rec.samples.size() > held || rec.times.size() > 1; }, 100));
  // The largest time releases the rest of the song, up to WMT_EOF.
  ASSERT_EQ(reader.DeliverTime(std::numeric_limits<int64_t>::max()), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_EOF), S_OK);
  EXPECT_GT(rec.samples.size(), held);
}

TEST(MediaTest, StopEndsTheSamples) {
  const std::string song = MakeSong("mp3");
  Recorder rec;
  Reader reader;
  rec.Watch(reader);
  ASSERT_EQ(reader.Open(song, &rec), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_OPENED), S_OK);
  // With no user clock, samples flow in real time, so the song is still playing when Stop is
  // called.
  ASSERT_EQ(reader.Start(0, 0, 1.0f), S_OK);
  ASSERT_TRUE(rec.WaitUntil([&] { return !rec.samples.empty(); }));
  ASSERT_EQ(reader.Stop(), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_STOPPED), S_OK);
  // The worker reports in order: a sample sent after the stop would come before the close.
  ASSERT_EQ(reader.Close(), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_CLOSED), S_OK);
  EXPECT_EQ(rec.samplesAfterStop, 0);
  EXPECT_EQ(rec.StatusCodes(), (std::vector<WmtStatus>{WMT_OPENED, WMT_STARTED, WMT_STOPPED, WMT_CLOSED}));
}

TEST(MediaTest, StopOrCloseWhileOpeningAnswersInOrder) {
  const std::string song = MakeSong("mp3");
  Recorder rec, next;
  Reader reader;
  rec.Watch(reader);
  // next watches the same reader and is given to the Open that follows the Close.
  next.Watch(reader);
  ASSERT_EQ(reader.Open(song, &rec), S_OK);
  // Stop and Close are called before WMT_OPENED has been seen, yet the reports still come in call
  // order.
  ASSERT_EQ(reader.Stop(), S_OK);
  ASSERT_EQ(reader.Close(), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_CLOSED), S_OK);
  EXPECT_EQ(rec.StatusCodes(), (std::vector<WmtStatus>{WMT_OPENED, WMT_STOPPED, WMT_CLOSED}));
  // Closed, the reader opens the next file.
  ASSERT_EQ(reader.Open(song, &next), S_OK);
  EXPECT_EQ(next.WaitFor(WMT_OPENED), S_OK);
  // The reader holds a file again, so a further Open is refused at once.
  EXPECT_EQ(reader.Open(song, &next), NS_E_INVALID_REQUEST);
}

TEST(MediaTest, HeaderAttributesByTheirWindowsMediaNames) {
  // The title carries an é in UTF-8 and the track is given as "3/12".
  fixtures::Tags tags{"Caf\xC3\xA9 Song", "The Singer", "Various", "Best Of", "Label", "3/12"};
  for (const std::string kind : {"mp3", "wmav2"}) {
    SCOPED_TRACE(kind);
    const std::string song = MakeSong(kind, tags);
    Recorder rec;
    Reader reader;
    rec.Watch(reader);
    ASSERT_EQ(reader.Open(song, &rec), S_OK);
    ASSERT_EQ(rec.WaitFor(WMT_OPENED), S_OK);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Title", tags.title},        {"Author", tags.artist},       {"WM/AlbumArtist", tags.albumArtist},
        {"WM/AlbumTitle", tags.album}, {"WM/Publisher", tags.publisher}, {"WM/TrackNumber", "3"}};
    for (auto& [name, value] : expected) {
      HeaderAttribute a;
      ASSERT_EQ(reader.GetAttributeByName(name, &a), S_OK) << name;
      EXPECT_EQ(a.text, value) << name;
    }
    HeaderAttribute track;
    ASSERT_EQ(reader.GetAttributeByName("WM/TrackNumber", &track), S_OK);
    // The track number also comes as a Dword, and Duration as a Qword in 100 ns units.
    EXPECT_EQ(track.type, HeaderAttrType::Dword);
    EXPECT_EQ(track.number, 3u);
    HeaderAttribute duration;
    ASSERT_EQ(reader.GetAttributeByName("Duration", &duration), S_OK);
    EXPECT_EQ(duration.type, HeaderAttrType::Qword);
    EXPECT_NEAR(static_cast<double>(duration.number) / kUnitsPerSecond, 1.5, 0.1);
    HeaderAttribute none;
    // A shorter name that begins a real one is not matched.
    EXPECT_EQ(reader.GetAttributeByName("WM/Track", &none), ASF_E_NOTFOUND);
  }
  // Tags a file does not carry are not found.
  const std::string bare = MakeSong("mp3");
  Recorder rec;
  Reader reader;
  rec.Watch(reader);
  ASSERT_EQ(reader.Open(bare, &rec), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_OPENED), S_OK);
  HeaderAttribute a;
  EXPECT_EQ(reader.GetAttributeByName("Title", &a), ASF_E_NOTFOUND);
  EXPECT_EQ(reader.GetAttributeByName("WM/AlbumArtist", &a), ASF_E_NOTFOUND);
}

TEST(MediaTest, HttpStreamIsLocatedAndDecoded) {
  const std::string song = MakeSong("mp3", {}, 44100, 2, 1.0);
  const auto reference = fixtures::FfmpegDecode(song);
  // Serves the song's bytes to the reader over HTTP from a local server.
  fixtures::LoopbackHttp server(fixtures::ReadFile(song));
  Recorder rec;
  Reader reader;
  rec.Watch(reader);
  rec.deliverAllOnStart = true;
  ASSERT_EQ(reader.Open(server.Url("song.mp3"), &rec), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_OPENED), S_OK);
  ASSERT_EQ(reader.SetUserProvidedClock(true), S_OK);
  ASSERT_EQ(reader.Start(0, 0, 1.0f), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_EOF), S_OK);
  auto codes = rec.StatusCodes();
  ASSERT_GE(codes.size(), 2u);
  // A URL reports WMT_LOCATING before WMT_OPENED.
  EXPECT_EQ(codes[0], WMT_LOCATING);
  EXPECT_EQ(codes[1], WMT_OPENED);
  EXPECT_LE(fixtures::MaxDifference(fixtures::ToSamples(rec.pcm), reference), 1);
}

TEST(MediaTest, ACutOffFileDecodesWhatItHoldsAndEnds) {
  for (const std::string kind : {"mp3", "wmav2"}) {
    SCOPED_TRACE(kind);
    const std::string song = MakeSong(kind, {}, 44100, 2, 2.0);
    auto bytes = fixtures::ReadFile(song);
    // Keeps half the bytes plus 77, so that the cut ends inside a frame rather than on a frame
    // boundary.
    bytes.resize(bytes.size() / 2 + 77);  // cut inside a frame
    const std::string cut = Dir() + "cut." + (kind == "mp3" ? "mp3" : "wma");
    FILE* f = fopen(cut.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    Recorder rec;
    Reader reader;
    rec.Watch(reader);
    rec.deliverAllOnStart = true;
    ASSERT_EQ(reader.Open(cut, &rec), S_OK);
    ASSERT_EQ(rec.WaitFor(WMT_OPENED), S_OK);
    ASSERT_EQ(reader.SetUserProvidedClock(true), S_OK);
    ASSERT_EQ(reader.Start(0, 0, 1.0f), S_OK);
    ASSERT_EQ(rec.WaitFor(WMT_EOF), S_OK);
    // 176400 bytes are one second of output: 44100 frames × 2 channels × 2 bytes. Half of a 2 s
    // file gives about 1 s, and anything between 0.7 and 1.3 s is accepted.
    const double seconds = static_cast<double>(rec.pcm.size()) / 176400.0;
    EXPECT_GT(seconds, 0.7);
    EXPECT_LT(seconds, 1.3);
  }
}

TEST(MediaTest, FilesThatCannotBeOpened) {
  const std::string garbage = Dir() + "noise.mp3";
  {
    std::vector<char> junk(5000);
    // Fills the file with a repeatable pattern of byte values from 0 to 250 that forms no known
    // header.
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7919) % 251);
    FILE* f = fopen(garbage.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(junk.data(), 1, junk.size(), f);
    fclose(f);
  }
  const std::string pcmOnly = MakeWav("plain.wav", 0.2, 44100, 2);
  struct Case {
    std::string path;
    bool opens;
    HRESULT hr;
  };
  const std::vector<Case> cases = {
      {Dir() + "missing.mp3", false, E_FILE_NOT_FOUND},
      // Names that FFmpeg would take for a protocol stay file names.
      {"pipe:0", false, E_FILE_NOT_FOUND},
      {"concat:" + pcmOnly + "|" + pcmOnly, false, E_FILE_NOT_FOUND},
      {garbage, false, 0},
      {pcmOnly, true, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Recorder rec;
    Reader reader;
    rec.Watch(reader);
    // Open returns S_OK at once for any non-empty path with a callback. The result of the open
    // arrives later, as the HRESULT of WMT_OPENED.
    ASSERT_EQ(reader.Open(c.path, &rec), S_OK);
    const HRESULT hr = rec.WaitFor(WMT_OPENED);
    if (c.opens) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(reader.Close(), S_OK);
    } else {
      EXPECT_TRUE(FAILED(hr));
      if (c.hr != 0) {
        EXPECT_EQ(hr, c.hr);
      }
      // Nothing is open: the calls that need a file are refused at once.
      EXPECT_EQ(reader.Start(0, 0, 1.0f), NS_E_INVALID_REQUEST);
      EXPECT_EQ(reader.Close(), NS_E_INVALID_REQUEST);
    }
  }
  Recorder rec;
  Reader reader;
  rec.Watch(reader);
  // An empty path and a null callback are refused at once with E_INVALIDARG, and nothing is
  // opened, so Start is refused as well.
  EXPECT_EQ(reader.Open("", &rec), E_INVALIDARG);
  EXPECT_EQ(reader.Open(pcmOnly, nullptr), E_INVALIDARG);
  EXPECT_EQ(reader.Start(0, 0, 1.0f), NS_E_INVALID_REQUEST);
}

// A stream that claims a rate or a channel count no song has is damaged, and refused when it is
// opened: converting it to CD audio would take minutes and gigabytes.
TEST(MediaTest, RatesAndChannelCountsOfNoSongAreRefused) {
  namespace pf = fixtures::pcm;
  struct Case {
    uint32_t rate;
    uint16_t channels;
    bool opens;
  } cases[] = {{1280000000, 2, false}, {44100, 64, false}, {4000, 2, false}, {400000, 1, false},
               {8000, 1, true}, {192000, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    const std::string path = Dir() + "odd.wav";
    // 16-bit samples take 2 bytes per channel in each frame; the data chunk holds 9 frames.
    const uint16_t block = static_cast<uint16_t>(2 * c.channels);
    ASSERT_TRUE(pf::WriteBytes(
        path, pf::RiffFile("WAVE", {{"fmt ", pf::FmtBody(1, c.channels, c.rate, 16)},
                                    {"data", std::vector<uint8_t>(static_cast<size_t>(block) * 9, 0x11)}})));
    Recorder rec;
    Reader reader;
    rec.Watch(reader);
    ASSERT_EQ(reader.Open(path, &rec), S_OK);
    const HRESULT hr = rec.WaitFor(WMT_OPENED);
    if (c.opens) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(reader.Close(), S_OK);
    } else {
      EXPECT_EQ(hr, E_INVALID_DATA);
      EXPECT_EQ(reader.Start(0, 0, 1.0f), NS_E_INVALID_REQUEST);
    }
  }
}

// A path that names no regular file is refused at once: opening a pipe would wait for a writer
// for ever.
TEST(MediaTest, OnlyRegularFilesAreOpened) {
  // A FIFO named like a song, so the name alone does not show what it is.
  const std::string fifo = Dir() + "song.mp3";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = Dir() + "folder.mp3/";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // A "file:" prefix is treated as the same path and refused the same way.
  for (const std::string& path : {fifo, "file:" + fifo, folder, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    Recorder rec;
    Reader reader;
    rec.Watch(reader);
    ASSERT_EQ(reader.Open(path, &rec), S_OK);
    // A 5 s limit on the wait, because opening a pipe would block while it waits for a writer.
    EXPECT_EQ(rec.WaitFor(WMT_OPENED, 1, 5000), E_BAD_FILE_TYPE);
    EXPECT_EQ(reader.Start(0, 0, 1.0f), NS_E_INVALID_REQUEST);
  }
}

// A server that takes the connection and never answers: the open ends at its deadline.
TEST(MediaTest, OpenOfASilentServerEndsAtItsDeadline) {
  const std::string song = MakeSong("mp3", {}, 44100, 2, 0.5);
  fixtures::LoopbackHttp silent(fixtures::ReadFile(song), 60000);
  Recorder rec;
  Reader reader;
  rec.Watch(reader);
  // A 300 ms open deadline, which this silent server will miss.
  reader.SetOpenTimeout(std::chrono::milliseconds(300));
  ASSERT_EQ(reader.Open(silent.Url("song.mp3"), &rec), S_OK);
  EXPECT_EQ(rec.WaitFor(WMT_OPENED, 1, 10000), E_TIMEOUT);
  EXPECT_EQ(reader.Close(), NS_E_INVALID_REQUEST) << "nothing stays open";

  // The same reader opens an answering server within a deadline that the slow one missed.
  fixtures::LoopbackHttp server(fixtures::ReadFile(song), 100);
  reader.SetOpenTimeout(std::chrono::milliseconds(10000));
  ASSERT_EQ(reader.Open(server.Url("song.mp3"), &rec), S_OK);
  // The timed-out report is still recorded in rec, so this waits for the second WMT_OPENED.
  EXPECT_EQ(rec.WaitFor(WMT_OPENED, 2), S_OK);
}

// A server that stops sending part way and keeps the connection open: the read ends at its
// deadline, with what came before it delivered, as an error.
TEST(MediaTest, AStreamThatStopsSendingEndsAtItsDeadline) {
  const std::string song = MakeSong("mp3", {}, 44100, 2, 6.0);
  const auto body = fixtures::ReadFile(song);
  fixtures::LoopbackHttp server(body, 0, body.size() / 2, true);
  Recorder rec;
  Reader reader;
  rec.Watch(reader);
  rec.deliverAllOnStart = true;
  // A 500 ms stall deadline, which ends the read once the server stops sending.
  reader.SetStallTimeout(std::chrono::milliseconds(500));
  ASSERT_EQ(reader.Open(server.Url("song.mp3"), &rec), S_OK);
  ASSERT_EQ(rec.WaitFor(WMT_OPENED), S_OK);
  ASSERT_EQ(reader.SetUserProvidedClock(true), S_OK);
  ASSERT_EQ(reader.Start(0, 0, 1.0f), S_OK);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(rec.WaitFor(WMT_ERROR, 1, 10000), E_TIMEOUT);
  // The stall ends the read well before five seconds have passed.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  // 4 × 44100 bytes is just over one second of output at 176400 bytes per second.
  EXPECT_GT(rec.pcm.size(), 4u * 44100) << "what came before the stall was delivered";
  // A stall is reported as an error and never as the end of the file.
  for (WmtStatus s : rec.StatusCodes()) EXPECT_NE(s, WMT_EOF);
  reader.Close();
  EXPECT_EQ(rec.WaitFor(WMT_CLOSED), S_OK);
}

}  // namespace
