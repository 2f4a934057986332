// The road a new user takes through the program's window: a song folder of every kind, listed,
// searched, sorted, put into the Play List and played with the lyrics screen. Every step goes
// through the X server as a user's keys and mouse would.
#include <gtest/gtest.h>

#include <QApplication>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/Fs.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"
#include "tests/e2e/RoadFixtures.h"
#include "tests/e2e/UiDriver.h"
#include "tests/e2e/WindowFixture.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/Signal.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

using e2e::Program;
using e2e::Snapshot;
using e2e::Widget;

class RoadTest : public e2e::WindowFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowFixture::SetUp());
    catalogue_ = road::MakeSongFolder(songs_, road::kSongSeconds);
    ASSERT_FALSE(catalogue_.empty()) << "the song folder could not be made";
    ASSERT_TRUE(songfix::WriteBytes(Program::MicrophoneFile(), fixtures::ToBytes(road::MicrophoneSound(60))));
  }

  inline static const std::string kSearch = Ctl(IDC_SEARCH_TEXT);

  std::vector<std::vector<std::string>> MySongs(const Snapshot& s) { return s.Rows(*s.Named(kMySongs)); }
  std::vector<std::vector<std::string>> PlayList(const Snapshot& s) { return s.Rows(*s.Named(kPlayList)); }

  // The row showing a title, or -1. Blanks around the title do not matter here: the listing's
  // own test checks the names.
  static int RowOf(const std::vector<std::vector<std::string>>& rows, const std::string& title, int column = 1) {
    auto trimmed = [](std::string t) {
      t.erase(0, t.find_first_not_of(' '));
      t.erase(t.find_last_not_of(' ') + 1);
      return t;
    };
    for (size_t r = 0; r < rows.size(); ++r)
      if (rows[r].size() > static_cast<size_t>(column) && trimmed(rows[r][column]) == title)
        return static_cast<int>(r);
    return -1;
  }

  // The middle of a list's cell; fails the test when the row is not there.
  static void CellCentre(const Snapshot& s, const std::string& view, int row, int column, e2e::Point* at) {
    const Widget* list = s.Named(view);
    ASSERT_TRUE(list) << view;
    const e2e::Item* cell = row >= 0 ? s.Cell(*list, row, column) : nullptr;
    ASSERT_TRUE(cell) << "no row " << row << " in " << view << "\n" << Program::Describe(s);
    *at = cell->rect.Center();
  }
  // The My Songs cell of a song by its title.
  void SongCell(const Snapshot& s, const std::string& title, e2e::Point* at) {
    CellCentre(s, kMySongs, RowOf(MySongs(s), title), 1, at);
  }

  const road::Song& SongTitled(const std::string& title) const {
    for (const auto& song : catalogue_)
      if (song.title == title) return song;
    return catalogue_.front();
  }
  std::vector<road::Song> Karaoke() const {
    std::vector<road::Song> out;
    for (const auto& song : catalogue_)
      if (song.karaoke) out.push_back(song);
    return out;
  }

  static int PlayListRow(const Snapshot& s, const std::string& title) {
    return RowOf(s.Rows(*s.Named(kPlayList)), title, 3);
  }
  static std::string StatusOf(const Snapshot& s, const std::string& title) {
    const auto rows = s.Rows(*s.Named(kPlayList));
    const int r = RowOf(rows, title, 3);
    return r < 0 ? "(not in the Play List)" : rows[r][0];
  }
  static const Widget* Viewer(const Snapshot& s) { return s.WindowOf("MRwViewerWindow"); }

  // Waits until `seconds` of the song now in the device's file have been played; then the lyrics
  // screen shows what the stream holds at the played time, as FFmpeg draws it.
  void ExpectLyricsInStepAt(double seconds, const std::string& what, double hz) {
    SCOPED_TRACE(what);
    // The window is looked for first, so that the moment the sound reaches `seconds` is not spent
    // on it: a machine busy with other tests makes every step slow.
    Snapshot s;
    ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return Viewer(now) != nullptr; }, 10000, &s))
        << "no lyrics screen while the song plays";
    const e2e::Rect screen = Viewer(s)->rect;
    int64_t start = -1;
    ASSERT_TRUE(testenv::WaitUntil([&] {
      start = road::FirstSound(road::DeviceSamples(program_->DeviceFile(), 44100), 0);
      return start >= 0;
    }, 20000, 20)) << "the song is not heard";
    const int64_t until = start + static_cast<int64_t>(seconds * 44100);
    ASSERT_TRUE(testenv::WaitUntil([&] { return DeviceFrames() >= until; }, 20000, 5))
        << "the song's sound did not reach " << seconds << " s: it starts at frame " << start
        << " and the device has played " << DeviceFrames() << " frames";
    // Read now: the looks below may take until the song has ended and the next one has started the
    // device's file anew.
    const auto song = road::DeviceSamples(program_->DeviceFile(), until);
    // A test machine busy with other tests may keep the window from painting for a moment: a
    // picture out of step is looked at again a few times before it counts.
    road::Match m;
    double playedBefore = 0, playedAfter = 0;
    e2e::Image picture;
    bool inStep = false;
    for (int look = 0; look < 4 && !inStep; ++look) {
      const int64_t before = DeviceFrames();
      picture = program_->Input().Grab(screen);
      const int64_t after = DeviceFrames();
      // What of the song had been heard when the picture was taken, somewhere between the two
      // looks at the device (far apart when the test itself waits for a core): the song is never
      // silent, so silence the device made up while the player fell behind is no part of it.
      const auto heard = road::DeviceSamples(program_->DeviceFile(), after);
      const std::vector<int16_t> heardBefore(heard.begin(), heard.begin() + std::min<std::ptrdiff_t>(
                                                                  static_cast<std::ptrdiff_t>(heard.size()),
                                                                  static_cast<std::ptrdiff_t>(before) * 2));
      playedBefore = static_cast<double>(road::SoundFrames(heardBefore, start)) / 44100.0;
      playedAfter = static_cast<double>(road::SoundFrames(heard, start)) / 44100.0;
      m = road::BestMatch(picture, road::LyricsFile(), playedBefore - 1.0, playedAfter + 1.0);
      inStep = m.differingTiles == 0 && m.seconds >= playedBefore - 0.15 && m.seconds <= playedAfter + 0.15;
    }
    if (!inStep) {
      const double played = (playedBefore + playedAfter) / 2;
      EXPECT_EQ(m.differingTiles, 0) << "the lyrics screen shows no picture of the stream near " << played << " s";
      EXPECT_NEAR(m.seconds, played, 0.15 + (playedAfter - playedBefore) / 2)
          << "the lyrics screen is out of step with the sound: its picture is the stream's at " << m.seconds
          << " s, the sound between " << playedBefore << " s and " << playedAfter << " s";
      picture.WritePpm(testenv::CaseDir() + "viewer.ppm");
      program_->Input().Grab({0, 0, 1920, 1080}).WritePpm(testenv::CaseDir() + "screen.ppm");
    }
    // And it is this song that sounds.
    EXPECT_NEAR(fixtures::PeakFrequency(song, 0, static_cast<size_t>(until) - 13230, 13230, 200, 800), hz, 3)
        << "another song sounds";
  }

  // The song folder holds both kinds of songs, and takes are saved into it.
  void SeedOneFolderForBothKinds() {
    Seed([&](CSettingsStore& s) {
      s.SetSongFolders({{songs_, "Karaoke/Audio", false}}, true);
      s.SetCurRecordFolder(songs_);
    });
  }

  // Adds the My Songs rows of these titles to the Play List with "+".
  void AddSongs(const std::vector<std::string>& titles) {
    auto s = program_->Look();
    ASSERT_TRUE(s);
    for (size_t i = 0; i < titles.size(); ++i) {
      e2e::Point at;
      ASSERT_NO_FATAL_FAILURE(SongCell(*s, titles[i], &at));
      if (i == 0) program_->Input().Click(at);
      else program_->Input().ClickWith(at, {"Control_L"});
    }
    const size_t before = PlayList(*s).size();
    ASSERT_TRUE(program_->ClickNamed(kAdd));
    Snapshot last;
    ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return PlayList(now).size() == before + titles.size(); },
                                  5000, &last)) << Program::Describe(last);
  }

  // How far the level sinks anywhere in the stretch: the quietest 10 ms against the whole.
  static double Dip(const std::vector<int16_t>& stereo) {
    const size_t frames = stereo.size() / 2, window = 441;
    auto level = [&](size_t from, size_t count) {
      double sum = 0;
      for (size_t f = from; f < from + count; ++f) sum += std::abs(static_cast<double>(stereo[2 * f]));
      return sum / static_cast<double>(std::max<size_t>(count, 1));
    };
    double quietest = level(0, frames);
    const double whole = quietest;
    for (size_t f = 0; f + window <= frames; f += window) quietest = std::min(quietest, level(f, window));
    return whole > 0 ? quietest / whole : 0;
  }

  std::vector<road::Song> catalogue_;
};

TEST_F(RoadTest, TheFirstListingShowsEverySongWithItsNamesAndTime) {
  ASSERT_NO_FATAL_FAILURE(Start(Karaoke().size()));
  auto s = program_->Look();
  ASSERT_TRUE(s);
  const auto rows = MySongs(*s);
  for (const auto& song : Karaoke()) {
    SCOPED_TRACE(song.file);
    const int r = RowOf(rows, song.title);
    ASSERT_GE(r, 0) << "not listed by its title";
    EXPECT_EQ(rows[r][0], "00:06");
    EXPECT_EQ(rows[r][2], song.artist);
  }
}


// Songs whose file names are no UTF-8 or hold a line break list and play at every start: from
// the song-list file the first listing wrote, and, for the name no list line can hold, from the
// song file each time. Their names show the same at every start.
TEST_F(RoadTest, SongsWithOddFileNamesPlayAtEveryStart) {
  struct Odd {
    std::string file, title, artist;
    double hz;
  };
  const std::vector<Odd> odd = {{"Caf\xE9 - Odd Name", "Odd Name", "Caf\u00e9", 370},
                                {"Line\nBreak - New Line", "New Line", "Line Break", 587}};
  for (const Odd& o : odd) {
    ASSERT_TRUE(songfix::WriteBytes(songs_ + o.file + ".wav",
                                    fixtures::pcm::PcmWav(fixtures::ToBytes(road::SongSound(road::kSongSeconds, o.hz)))));
    ASSERT_TRUE(songfix::WriteBytes(songs_ + o.file + ".cdg", fixtures::ReadFile(road::LyricsFile())));
  }
  const size_t rows = Karaoke().size() + odd.size();
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    ASSERT_NO_FATAL_FAILURE(Start(rows));
    auto s = program_->Look();
    ASSERT_TRUE(s);
    for (const Odd& o : odd) {
      const int r = RowOf(MySongs(*s), o.title);
      ASSERT_GE(r, 0) << o.title << " is not listed";
      EXPECT_EQ(MySongs(*s)[r][2], o.artist);
    }
    if (start == 1) {
      program_.reset();
      ASSERT_TRUE(platform::fs::FileExists(songs_ + "Melodane-Karaoke-List.txt"));
      continue;
    }
    // A double-click plays each from its file.
    for (const Odd& o : odd) {
      SCOPED_TRACE(o.title);
      ForgetPlayedSound();
      s = program_->Look();
      ASSERT_TRUE(s);
      e2e::Point at;
      ASSERT_NO_FATAL_FAILURE(SongCell(*s, o.title, &at));
      program_->Input().DoubleClick(at);
      Snapshot last;
      ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return StatusOf(now, o.title) == "PLAY"; }, 10000, &last))
          << Program::Describe(last);
      ASSERT_TRUE(testenv::WaitUntil([&] { return DeviceFrames() >= 2 * 44100; }, 20000, 20)) << "the song is not heard";
      const auto heard = road::DeviceSamples(program_->DeviceFile(), 2 * 44100);
      EXPECT_NEAR(fixtures::PeakFrequency(heard, 0, 44100, 13230, 200, 800), o.hz, 3) << "another song sounds";
      ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) {
        return StatusOf(now, o.title) == "READY" && now.Named(kPlayStop)->text != "<";
      }, 20000, &last)) << Program::Describe(last);
    }
  }
}

TEST_F(RoadTest, SearchFindsSongsByTheirFirstLetterOrAWordAndHeadingsSort) {
  ASSERT_NO_FATAL_FAILURE(Start(Karaoke().size()));
  auto selectedTitle = [&](const Snapshot& s) {
    const Widget& list = *s.Named(kMySongs);
    for (const e2e::Item& i : s.items)
      if (i.view == list.id && i.column == 1 && i.Selected()) return i.text;
    return std::string();
  };
  auto search = [&](const std::string& text) {
    ASSERT_TRUE(program_->ClickNamed(kSearch));
    program_->Input().Key("a", {"Control_L"});
    program_->Input().Type(text);
    program_->Input().Key("Return");
  };
  struct Step {
    std::string text, found;
  };
  // Titles in order: Bin Song, Pair Song, Wav Song, Wma Song, Zip Song. One letter finds the next
  // title beginning with it; a word, the next title or artist holding it.
  for (const Step& step : std::vector<Step>{{"w", "Wav Song"}, {"w", "Wma Song"}, {"zip", "Zip Song"},
                                            {"pair artist", "Pair Song"}}) {
    SCOPED_TRACE("search " + step.text);
    ASSERT_NO_FATAL_FAILURE(search(step.text));
    Snapshot s;
    EXPECT_TRUE(program_->WaitFor([&](const Snapshot& now) { return selectedTitle(now) == step.found; }, 5000, &s))
        << "selected: " << selectedTitle(s);
  }

  // A heading's first click sorts its column down, the next up; the list starts sorted by title.
  auto column = [&](const Snapshot& s, int c) {
    std::vector<std::string> out;
    for (const auto& row : MySongs(s)) out.push_back(row.at(c));
    return out;
  };
  auto clickHeading = [&](const std::string& text) {
    auto s = program_->Look();
    ASSERT_TRUE(s);
    for (const e2e::Section* h : s->Sections(*s->Named(kMySongs)))
      if (h->text == text) return program_->Input().Click(h->rect.Center());
    FAIL() << "no heading " << text;
  };
  auto s = program_->Look();
  ASSERT_TRUE(s);
  EXPECT_EQ(column(*s, 1), (std::vector<std::string>{"Bin Song", "Pair Song", "Wav Song", "Wma Song", "Zip Song"}));
  ASSERT_NO_FATAL_FAILURE(clickHeading("Artist"));
  const std::vector<std::string> down{"Zip Artist", "Wma Artist", "Wav Artist", "Pair Artist", "Bin Artist"};
  EXPECT_TRUE(program_->WaitFor([&](const Snapshot& now) { return column(now, 2) == down; }, 5000));
  // A second click as a user makes it: not so soon that it counts as a double-click.
  testenv::WaitUntil([] { return false; }, 2 * QApplication::doubleClickInterval(), 50);
  ASSERT_NO_FATAL_FAILURE(clickHeading("Artist"));
  const std::vector<std::string> up(down.rbegin(), down.rend());
  EXPECT_TRUE(program_->WaitFor([&](const Snapshot& now) { return column(now, 2) == up; }, 5000));
}


TEST_F(RoadTest, SongsJoinThePlayListByButtonDragAndDoubleClickAndPlayWithTheirLyrics) {
  ASSERT_NO_FATAL_FAILURE(Start(Karaoke().size()));
  auto s = program_->Look();
  ASSERT_TRUE(s);
  // "+" adds the selected song.
  e2e::Point at;
  ASSERT_NO_FATAL_FAILURE(SongCell(*s, "Pair Song", &at));
  program_->Input().Click(at);
  ASSERT_TRUE(program_->ClickNamed(kAdd));
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return PlayListRow(now, "Pair Song") == 0; }, 5000));
  // A song dragged from My Songs onto the Play List joins it.
  s = program_->Look();
  ASSERT_TRUE(s);
  ASSERT_NO_FATAL_FAILURE(SongCell(*s, "Zip Song", &at));
  program_->Input().Drag(at, s->Named(kPlayList)->rect.Center());
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return PlayListRow(now, "Zip Song") == 1; }, 5000));
  // A double-click adds the song and plays the list from it, with its lyrics.
  ForgetPlayedSound();
  s = program_->Look();
  ASSERT_TRUE(s);
  ASSERT_NO_FATAL_FAILURE(SongCell(*s, "Wav Song", &at));
  program_->Input().DoubleClick(at);
  Snapshot last;
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return StatusOf(now, "Wav Song") == "PLAY"; }, 10000, &last))
      << Program::Describe(last);
  EXPECT_EQ(PlayListRow(last, "Wav Song"), 2);
  EXPECT_EQ(StatusOf(last, "Pair Song"), "READY") << "the list plays from the double-clicked song";
  ASSERT_NO_FATAL_FAILURE(ExpectLyricsInStepAt(1.5, "WAVG", SongTitled("Wav Song").hz));
  // It was the last song: the list ends, and the lyrics screen goes with it.
  EXPECT_TRUE(program_->WaitFor([](const Snapshot& now) {
    return StatusOf(now, "Wav Song") == "READY" && !Viewer(now) && now.Named(kPlayStop)->text != "<";
  }, 15000, &last)) << Program::Describe(last);
}

TEST_F(RoadTest, EveryKaraokeSongShowsItsLyricsInStepWithTheSound) {
  ASSERT_NO_FATAL_FAILURE(Start(Karaoke().size()));
  auto s = program_->Look();
  ASSERT_TRUE(s);
  // Every song into the Play List: the first row, Shift and the last row, then "+".
  e2e::Point at;
  ASSERT_NO_FATAL_FAILURE(CellCentre(*s, kMySongs, 0, 1, &at));
  program_->Input().Click(at);
  ASSERT_NO_FATAL_FAILURE(CellCentre(*s, kMySongs, static_cast<int>(Karaoke().size()) - 1, 1, &at));
  program_->Input().ClickWith(at, {"Shift_L"});
  ASSERT_TRUE(program_->ClickNamed(kAdd));
  Snapshot last;
  ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return PlayList(now).size() == Karaoke().size(); }, 5000, &last))
      << Program::Describe(last);
  for (const auto& song : Karaoke()) {
    SCOPED_TRACE(song.type);
    s = program_->Look();
    ASSERT_TRUE(s);
    ASSERT_NO_FATAL_FAILURE(CellCentre(*s, kPlayList, PlayListRow(*s, song.title), 3, &at));
    program_->Input().Click(at);
    ForgetPlayedSound();
    ASSERT_TRUE(program_->ClickNamed(kPlayStop));
    ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return StatusOf(now, song.title) == "PLAY"; }, 15000, &last))
        << Program::Describe(last);
    ASSERT_NO_FATAL_FAILURE(ExpectLyricsInStepAt(1.2, song.type, song.hz));
    ASSERT_TRUE(program_->ClickNamed(kPlayStop));
    EXPECT_TRUE(program_->WaitFor([&](const Snapshot& now) {
      return StatusOf(now, song.title) == "READY" && !Viewer(now);
    }, 10000, &last)) << "Stop ends the song and its lyrics screen\n" << Program::Describe(last);
  }
}


TEST_F(RoadTest, KeyAndVocalChangesAreHeardInBothEngines) {
  // Each song outlasts the longest road through its checks (the waits below run to their
  // deadlines on a busy machine), so no check hears the song end instead of a change.
  catalogue_ = road::MakeSongFolder(songs_, 12.0);
  ASSERT_FALSE(catalogue_.empty()) << "the song folder could not be made";
  ASSERT_NO_FATAL_FAILURE(Start(Karaoke().size()));
  // The audio player plays the MP3 pair, the CD+G engine the WAV pair.
  for (const char* title : {"Pair Song", "Wav Song"}) {
    SCOPED_TRACE(title);
    ASSERT_NO_FATAL_FAILURE(AddSongs({title}));
    auto s = program_->Look();
    ASSERT_TRUE(s);
    e2e::Point at;
    ASSERT_NO_FATAL_FAILURE(CellCentre(*s, kPlayList, PlayListRow(*s, title), 3, &at));
    program_->Input().Click(at);
    ForgetPlayedSound();
    ASSERT_TRUE(program_->ClickNamed(kPlayStop));
    ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return StatusOf(now, title) == "PLAY"; }, 15000));
    ASSERT_NO_FATAL_FAILURE(PlayOn(0.5));
    auto played = LastPlayed(0.3);
    const double hz = SongTitled(title).hz;
    EXPECT_NEAR(fixtures::PeakFrequency(played, 0, 0, played.size() / 2, 200, 800), hz, 3) << "the song as it is";
    ASSERT_GT(road::ToneLevel(played, hz), 1000) << "the tone plays";

    // Each change is heard once the buffers the player holds ahead have played.
    ASSERT_TRUE(program_->ClickNamed(Ctl(IDC_KEY_PLUS2)));
    const double raised = hz * std::pow(2, 2 / 12.0);
    double heard = 0;
    EXPECT_TRUE(testenv::WaitUntil([&] {
      played = LastPlayed(0.2);
      heard = fixtures::PeakFrequency(played, 0, 0, played.size() / 2, 200, 800);
      return std::abs(heard - raised) < 5;
    }, 4000, 100)) << "two half-tones up: " << heard << " Hz";
    const double raisedLevel = road::ToneLevel(played, raised);
    // The shifted song plays on without a gap. (The CD+G engine's own shifter crossfades between
    // two taps: the level sinks for a moment, to about half at times. A gap is silence.)
    ASSERT_NO_FATAL_FAILURE(PlayOn(1.0));
    EXPECT_GT(Dip(LastPlayed(0.9)), 0.25) << "the song drops out at the new key";

    ASSERT_TRUE(program_->ClickNamed(Ctl(IDC_VOCALS_REMOVE)));
    double left = 0;
    EXPECT_TRUE(testenv::WaitUntil([&] {
      played = LastPlayed(0.2);
      left = road::ToneLevel(played, raised);
      return left < raisedLevel * 0.1;
    }, 4000, 100)) << "the voice in the middle is gone: " << left << " of " << raisedLevel << " left";
    // The switch fades out and in once (one buffer, within the stretch just heard); what is left
    // plays on steadily.
    ASSERT_NO_FATAL_FAILURE(PlayOn(0.6));
    EXPECT_GT(Dip(LastPlayed(0.35)), 0.25) << "the song pumps";

    ASSERT_TRUE(program_->ClickNamed(kPlayStop));
    Snapshot last;
    ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return StatusOf(now, title) == "READY"; }, 10000, &last));
    // Stop puts the effects back for the next song.
    const Widget* key0 = last.Named(Ctl(IDC_KEY_0));
    const Widget* original = last.Named(Ctl(IDC_VOCALS_ORIGINAL));
    ASSERT_TRUE(key0 && original);
    EXPECT_TRUE(key0->Checked());
    EXPECT_TRUE(original->Checked());
  }
}

TEST_F(RoadTest, ATakeRecordedOverASongIsSavedMixedAndListed) {
  SeedOneFolderForBothKinds();
  ASSERT_NO_FATAL_FAILURE(Start(Karaoke().size()));
  auto s = program_->Look();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Named(Ctl(IDC_ENABLE_RECORDING))->Checked()) << "recording is on from the start";
  ASSERT_NO_FATAL_FAILURE(AddSongs({"Wav Song"}));
  ASSERT_TRUE(program_->ClickNamed(kPlayStop));
  // The whole song plays; then the take can be saved.
  ASSERT_TRUE(program_->ClickNamed(Ctl(IDC_SAVE_AS), true, 30000)) << program_->Dump();
  Snapshot last;
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return now.Window("Save Recorded Song"); }, 10000, &last));
  const Widget* dialog = last.Window("Save Recorded Song");
  ASSERT_TRUE(program_->ClickNamed(Ctl(IDC_SAVE_SONG_NAME), true, 10000, "Save Recorded Song"));
  program_->Input().Key("a", {"Control_L"});
  program_->Input().Type("Singer - My Take");
  const Widget* save = last.Named(Ctl(IDOK), dialog);
  ASSERT_TRUE(save);
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) {
    const Widget* d = now.Window("Save Recorded Song");
    const Widget* name = d ? now.Named(Ctl(IDC_SAVE_SONG_NAME), d) : nullptr;
    return name && name->text == "Singer - My Take";
  }, 5000, &last)) << Program::Describe(last);
  program_->Input().Click(save->rect.Center());
  const std::string take = songs_ + "Singer - My Take.wav";
  ASSERT_TRUE(testenv::WaitUntil([&] { return platform::fs::FileExists(take); }, 10000, 50));

  // The voice and the music are both in it.
  EXPECT_TRUE(program_->WaitFor([](const Snapshot& now) { return !now.Window("Save Recorded Song"); }, 10000));
  const auto mix = fixtures::ToSamples(fixtures::ReadFile(take));
  ASSERT_GT(mix.size(), 44100u * 2 * 2);
  const size_t frames = mix.size() / 2 - 44100;
  EXPECT_NEAR(fixtures::PeakFrequency(mix, 0, 22050, frames - 22050, 200, 700), SongTitled("Wav Song").hz, 3)
      << "the music";
  EXPECT_NEAR(fixtures::PeakFrequency(mix, 0, 22050, frames - 22050, 800, 1200), road::kVoiceHz, 3) << "the voice";

  // It joins the Play List, and My Songs lists it with the audio songs.
  EXPECT_TRUE(program_->WaitFor([](const Snapshot& now) { return PlayListRow(now, "My Take") >= 0; }, 5000, &last))
      << Program::Describe(last);
  ASSERT_TRUE(program_->ClickNamed(Ctl(IDC_AUDIO_FILES)));
  EXPECT_TRUE(program_->WaitFor([&](const Snapshot& now) { return RowOf(MySongs(now), "My Take") >= 0; }, 10000, &last))
      << Program::Describe(last);
}

TEST_F(RoadTest, RenameAndDeleteShowInBothViews) {
  SeedOneFolderForBothKinds();
  ASSERT_NO_FATAL_FAILURE(Start(Karaoke().size()));
  auto s = program_->Look();
  ASSERT_TRUE(s);
  e2e::Point at;
  ASSERT_NO_FATAL_FAILURE(SongCell(*s, "Wav Song", &at));
  program_->Input().Click(at);
  ASSERT_TRUE(program_->ChooseMenu("File", "Rename"));
  Snapshot last;
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return now.Window("RenameDlg"); }, 10000, &last));
  const Widget* dialog = last.Window("RenameDlg");
  const Widget* title = last.All("QLineEdit", dialog).at(0);
  program_->Input().Click(title->rect.Center());
  program_->Input().Key("a", {"Control_L"});
  program_->Input().Type("Sung Anew");
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) {
    const Widget* d = now.Window("RenameDlg");
    return d && now.All("QLineEdit", d).at(0)->text == "Sung Anew";
  }, 5000));
  program_->Input().Click(last.Named("1", dialog)->rect.Center());
  EXPECT_TRUE(program_->WaitFor([&](const Snapshot& now) {
    return !now.Window("RenameDlg") && RowOf(MySongs(now), "Sung Anew") >= 0;
  }, 10000, &last)) << Program::Describe(last);
  // The new name is built by the field order as stored: the first start stored "Artist", "-", "Title".
  EXPECT_TRUE(platform::fs::FileExists(songs_ + "Wav Artist-Sung Anew.wav"));
  EXPECT_TRUE(platform::fs::FileExists(songs_ + "Wav Artist-Sung Anew.cdg"));

  // The Audio view shows the new name at once, and the song can be added from there. The Karaoke
  // view lists the song too: the Audio view is the one showing once its plain audio song is there.
  ASSERT_TRUE(program_->ClickNamed(Ctl(IDC_AUDIO_FILES)));
  ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) {
    return RowOf(MySongs(now), "Sung Anew") >= 0 && RowOf(MySongs(now), "Tagged Title") >= 0 &&
           !now.WindowOf("CDlgProgress");
  }, 10000, &last)) << Program::Describe(last);
  EXPECT_EQ(RowOf(MySongs(last), "Wav Song"), -1);
  ASSERT_NO_FATAL_FAILURE(AddSongs({"Sung Anew"}));
  EXPECT_FALSE(program_->Look()->WindowOf("CBalloonHelp")) << "no balloon (\"Missing File\")";
  EXPECT_EQ(RowOf(PlayList(*program_->Look()), "Sung Anew", 3), 0) << "the song clicked is the song added";

  // Delete it from the Audio view: the question names it, and the Karaoke view loses it too.
  s = program_->Look();
  ASSERT_NO_FATAL_FAILURE(SongCell(*s, "Sung Anew", &at));
  program_->Input().Click(at);
  ASSERT_TRUE(program_->ChooseMenu("File", "Delete"));
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return now.WindowOf("QMessageBox"); }, 10000, &last));
  const Widget* box = last.WindowOf("QMessageBox");
  bool named = false;
  for (const Widget* label : last.All("QLabel", box)) named = named || label->text.find("Sung Anew") != std::string::npos;
  EXPECT_TRUE(named) << "the question names the song\n" << Program::Describe(last);
  const Widget* yes = last.WithText("Yes", "QAbstractButton", box);
  ASSERT_TRUE(yes) << Program::Describe(last);
  program_->Input().Click(yes->rect.Center());
  // The song is in the Play List: that question comes next, and Yes takes it out of the list too.
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) {
    const Widget* b = now.WindowOf("QMessageBox");
    if (!b) return false;
    for (const Widget* label : now.All("QLabel", b))
      if (label->text.find("The Play List currently contains") != std::string::npos) return true;
    return false;
  }, 10000, &last)) << Program::Describe(last);
  box = last.WindowOf("QMessageBox");
  yes = last.WithText("Yes", "QAbstractButton", box);
  ASSERT_TRUE(yes) << Program::Describe(last);
  program_->Input().Click(yes->rect.Center());
  EXPECT_TRUE(program_->WaitFor([&](const Snapshot& now) {
    return !now.WindowOf("QMessageBox") && RowOf(MySongs(now), "Sung Anew") < 0 && PlayList(now).empty();
  }, 10000, &last)) << Program::Describe(last);
  EXPECT_FALSE(platform::fs::FileExists(songs_ + "Wav Artist-Sung Anew.wav"));
  ASSERT_TRUE(program_->ClickNamed(Ctl(IDC_KARAOKE_FILES)));
  EXPECT_TRUE(program_->WaitFor([&](const Snapshot& now) {
    return MySongs(now).size() == Karaoke().size() - 1 && RowOf(MySongs(now), "Sung Anew") < 0;
  }, 10000, &last)) << Program::Describe(last);
}


TEST_F(RoadTest, APlayListBurntToADiscIsImportedBackAndPlaysWithItsLyrics) {
  // An emulated writer with a blank CD-R in it, chosen as the reading and the writing drive.
  const std::string disc = testenv::CaseDir() + "disc/";
  ASSERT_TRUE(platform::fs::CreateFolders(disc));
  ASSERT_TRUE(songfix::WriteBytes(disc + "disc.txt", {}));
  {
    const std::string text = "melodane-virtual-disc 1\nstate blank\nmedium cd-r\n";
    ASSERT_TRUE(songfix::WriteBytes(disc + "disc.txt", std::vector<uint8_t>(text.begin(), text.end())));
  }
  const std::string drive = DriveName(0);
  Seed([&](CSettingsStore& s) {
    s.SetReadDriveName(drive);
    s.SetWriteDriveName(drive);
    s.SetKnownDriveState(drive, 1);
  });
  Snapshot last;
  ASSERT_NO_FATAL_FAILURE(Start(Karaoke().size(), {"MELODANE_EMULATED_DRIVES=" + disc}, &last));
  ASSERT_FALSE(last.WindowOf("QDialog")) << "no dialog at start-up\n" << Program::Describe(last);

  // Two songs into the Play List, and from there into the write list.
  ASSERT_NO_FATAL_FAILURE(AddSongs({"Wav Song", "Bin Song"}));
  auto s = program_->Look();
  e2e::Point at;
  ASSERT_NO_FATAL_FAILURE(CellCentre(*s, kPlayList, 0, 3, &at));
  program_->Input().Click(at);
  ASSERT_NO_FATAL_FAILURE(CellCentre(*s, kPlayList, 1, 3, &at));
  program_->Input().ClickWith(at, {"Shift_L"});
  ASSERT_TRUE(program_->ClickNamed(Ctl(IDC_ADD_TO_WRITE_LIST))) << "\"Add to Write List\" can be pressed\n" << program_->Dump();

  // Write Disc takes them into its list, songs shorter than 20 seconds when the user agrees; Write
  // CD burns them.
  ASSERT_TRUE(program_->ClickMenuBar("Write Disc")) << program_->Dump();
  std::string asked;
  for (const char* song : {"Bin Song.bin", "Wav Song.wav"}) {
    ASSERT_TRUE(program_->Answer("is less than 20 seconds in duration", "Yes", 10000, &asked)) << program_->Dump();
    EXPECT_NE(asked.find(song), std::string::npos) << asked;
  }
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return now.WindowOf("CWriteDiscDialog"); }, 10000, &last))
      << Program::Describe(last);
  const Widget* dialog = last.WindowOf("CWriteDiscDialog");
  EXPECT_EQ(last.Rows(*last.Named("1392", dialog)).size(), 2u);
  program_->Input().Click(last.Named("1169", dialog)->rect.Center());  // Karaoke
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) {
    const Widget* d = now.WindowOf("CWriteDiscDialog");
    return d && now.Named("1169", d)->Checked();
  }, 5000, &last)) << Program::Describe(last);
  program_->Input().Click(last.Named("1001", dialog)->rect.Center());  // Write CD
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return !now.WindowOf("QMessageBox") && now.WindowOf("CBalloonHelp"); },
                                60000, &last)) << Program::Describe(last);
  // Closing asks once whether to clear the written list.
  program_->Input().Click(last.Named("1", last.WindowOf("CWriteDiscDialog"))->rect.Center());
  ASSERT_TRUE(program_->Answer("has been written to disc", "No")) << program_->Dump();
  EXPECT_TRUE(program_->WaitFor([](const Snapshot& now) { return !now.WindowOf("CWriteDiscDialog"); }, 5000, &last));
  EXPECT_FALSE(program_->Answer("has been written to disc", "No", 1500)) << "asked a second time";

  // The written disc takes no second burn, and the program says why.
  ASSERT_TRUE(program_->ClickMenuBar("Write Disc")) << program_->Dump();
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(program_->Answer("is less than 20 seconds in duration", "Yes", 10000, &asked)) << program_->Dump();
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return now.WindowOf("CWriteDiscDialog"); }, 10000, &last))
      << Program::Describe(last);
  program_->Input().Click(last.Named("1001", last.WindowOf("CWriteDiscDialog"))->rect.Center());  // Write CD
  ASSERT_TRUE(program_->Answer("The disc in the Write drive is unusable.", "Cancel", 30000, &asked)) << program_->Dump();
  EXPECT_NE(asked.find("The CD-R in the Write drive has already been written."), std::string::npos) << asked;
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return now.WindowOf("CBalloonHelp"); }, 30000, &last))
      << Program::Describe(last);
  program_->Input().Click(last.Named("1", last.WindowOf("CWriteDiscDialog"))->rect.Center());
  EXPECT_TRUE(program_->WaitFor([](const Snapshot& now) { return !now.WindowOf("CWriteDiscDialog"); }, 5000, &last))
      << Program::Describe(last);

  // Import Tracks reads the disc back into the song folder.
  ASSERT_TRUE(program_->ImportAllTracks(2, &last)) << Program::Describe(last);
  // No lookup server: the disc has no id, and the user goes on without one.
  ASSERT_TRUE(program_->Answer("The current DiscID setting is \"UNKNOWN\"", "OK")) << program_->Dump();
  auto importedRows = [](const Snapshot& now) {
    const Widget* d = now.WindowOf("CTabImport");
    int n = 0;
    if (d)
      for (const auto& row : now.Rows(*now.Named("tracks", d)))
        n += std::find(row.begin(), row.end(), "IMPORTED") != row.end();
    return n;
  };
  ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return importedRows(now) == 2 && !now.WindowOf("CDlgProgress"); },
                                60000, &last)) << Program::Describe(last);
  program_->Input().Key("Escape");
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return !now.WindowOf("CTabImport"); }, 10000, &last))
      << Program::Describe(last);

  // The imported songs are in My Songs at once, and play with their lyrics.
  ASSERT_TRUE(program_->WaitFor([&](const Snapshot& now) { return RowOf(MySongs(now), "Track-01") >= 0; }, 10000, &last))
      << Program::Describe(last);
  ASSERT_NO_FATAL_FAILURE(AddSongs({"Track-01"}));
  s = program_->Look();
  ASSERT_NO_FATAL_FAILURE(CellCentre(*s, kPlayList, PlayListRow(*s, "Track-01"), 3, &at));
  program_->Input().Click(at);
  ForgetPlayedSound();
  ASSERT_TRUE(program_->ClickNamed(kPlayStop));
  ASSERT_TRUE(program_->WaitFor([](const Snapshot& now) { return StatusOf(now, "Track-01") == "PLAY"; }, 15000, &last))
      << Program::Describe(last);
  ASSERT_NO_FATAL_FAILURE(ExpectLyricsInStepAt(1.5, "the imported song", SongTitled("Bin Song").hz));
}

}  // namespace
