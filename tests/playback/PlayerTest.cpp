// The song player in this process, with the offscreen viewer and SDL's disk driver: the order of
// songs, Next, Stop and Restart, rows that change under it, and songs that cannot play.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/Fs.h"
#include "playback/audio/AudioPlay.h"
#include "playback/audio/AudioSongReader.h"
#include "playback/cdg/CdgPlayer.h"
#include "playback/player/PlayList.h"
#include "playback/player/Player.h"
#include "playback/player/PlayerMainView.h"
#include "playback/effects/EffectSettings.h"
#include "playback/songs/Song.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "app/Startup.h"
#include "shell/Util.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/support/TestEnv.h"
#include "tests/support/SongReaderUtil.h"

namespace {

testenv::Registrar resetSettings([] { CSettingsStore::ResetForTests(); });

// Runs the test's hook whenever the player pumps messages (where the main view's commands arrive).
class HookUi : public ScriptedUiServices {
 public:
  std::function<void()> onPump;
  bool PumpMessages(bool idle) override {
    if (onPump) onPump();
    return ScriptedUiServices::PumpMessages(idle);
  }
};

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::UseSdlDiskDevice();
    SetUiServices(&ui_);
    GetSettings()->SetTempFolder(startup::PrepareTempFolder(nullptr));
    GetSettings()->SetRetainSongAfterPlay(1);
    wav_ = testenv::CaseDir() + "song.wav";
    ASSERT_TRUE(songfix::WriteBytes(wav_, fixtures::pcm::PcmWav(fixtures::ToBytes(songfix::NonSilent(13230)))));
  }
  void TearDown() override {
    player_.reset();
    DeleteCdgPlayer();
    SetUiServices(nullptr);
  }
  CSong* Add(const std::string& title, const std::string& type = "WAV", const std::string& path = "") {
    auto song = std::make_unique<CSong>();
    song->SetTitle(title);
    song->SetType(songtype::FromText(type));
    song->SetPath(path.empty() ? wav_ : path);
    song->SetTrack("-1");
    song->SetDuration("00:00");
    song->SetReadyFlag();
    CSong* s = song.get();
    list_.AddSong(std::move(song));
    return s;
  }
  // The title of the PLAY row, or empty.
  std::string Playing() const {
    const int row = list_.FindByFlags(SONG_PLAY);
    return row < 0 ? std::string() : list_.GetSong(row)->GetTitle();
  }
  // Titles in the order they were seen playing (a song played twice in a row shows twice).
  void RecordOrder() {
    ui_.onPump = [this] { Note(); };
  }
  void Note() {
    const std::string now = Playing();
    if (!now.empty() && now != last_) order_.push_back(now);
    last_ = now;
  }
  bool Play() {
    player_ = std::make_unique<CPlayer>();
    player_->SetPlayList(&list_);
    return player_->Play(0);
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> t;
    for (int i = 0; i < list_.GetCount(); ++i) t.push_back(list_.GetSong(i)->GetTitle());
    return t;
  }
  std::vector<std::string> Status() {
    std::vector<std::string> t;
    for (int i = 0; i < list_.GetCount(); ++i) {
      const int f = list_.GetSong(i)->GetFlags();
      t.push_back(f & SONG_ERROR ? "ERROR" : f & SONG_PLAY ? "PLAY" : f & SONG_CUE ? "CUE" : f & SONG_READY ? "READY" : "-");
    }
    return t;
  }

  HookUi ui_;
  CPlayList list_;
  std::unique_ptr<CPlayer> player_;
  std::string wav_;
  std::vector<std::string> order_;
  std::string last_;
};

TEST_F(PlayerTest, EmptyListAndNoList) {
  EXPECT_FALSE(Play());
  EXPECT_FALSE(GetSettings()->IsPlaying());
  player_->SetPlayList(nullptr);
  EXPECT_TRUE(player_->Play(0));
  EXPECT_FALSE(GetSettings()->IsPlaying());
  EXPECT_EQ(GetPlayer(), player_.get());
}

TEST_F(PlayerTest, ContinuousPlaysEverySongInOrderSingleModeOne) {
  Add("A");
  Add("B");
  Add("C");
  RecordOrder();
  ASSERT_TRUE(Play());
  EXPECT_EQ(order_, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(Status(), (std::vector<std::string>{"READY", "READY", "READY"}));
  EXPECT_FALSE(GetSettings()->IsPlaying());

  order_.clear();
  last_.clear();
  player_->SetContinuous(false);
  ASSERT_TRUE(player_->Play(0));  // no current row: from row 0
  EXPECT_EQ(order_, (std::vector<std::string>{"A"}));

  // Played songs leave the list unless they are to be kept.
  GetSettings()->SetRetainSongAfterPlay(0);
  order_.clear();
  last_.clear();
  player_->SetContinuous(true);
  ASSERT_TRUE(player_->Play(0));
  EXPECT_EQ(order_, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(list_.GetCount(), 0);
}

TEST_F(PlayerTest, NextStopAndRestartDuringASong) {
  Add("A");
  Add("B");
  Add("C");
  Add("D");
  int restarts = 0;
  ui_.onPump = [&] {
    Note();
    const std::string now = Playing();
    if (now == "A" && restarts == 0) {
      ++restarts;
      player_->StopForRestart();
    } else if (now == "B") {
      player_->StopForNext();
    } else if (now == "C") {
      player_->Stop();
    }
  };
  ASSERT_TRUE(Play());
  // A again from its start, B cut short by Next, C stopped: D never plays.
  EXPECT_EQ(order_, (std::vector<std::string>{"A", "A", "B", "C"}));
  EXPECT_EQ(Status(), (std::vector<std::string>{"READY", "READY", "READY", "READY"}));
  EXPECT_FALSE(player_->IsPlaying());
}

TEST_F(PlayerTest, CommandsWithoutAPlayRowAndRowsRemovedWhilePlaying) {
  Add("A");
  Add("B");
  Add("C");
  // Next while A is still CUE, and Stop between songs: nothing is used that is not there.
  bool nextSent = false, stopSent = false;
  ui_.onPump = [&] {
    Note();
    const int cue = list_.FindByFlags(SONG_CUE);
    if (!nextSent && cue >= 0) {
      nextSent = true;
      player_->StopForNext();
    }
    if (Playing() == "B") {
      // B's own row goes while B plays.
      list_.RemoveAt(list_.FindByFlags(SONG_PLAY));
    }
    if (!stopSent && Playing().empty() && list_.FindByFlags(SONG_CUE) < 0 && order_.size() == 1) {
      stopSent = true;
      player_->StopForNext();
    }
  };
  ASSERT_TRUE(Play());
  EXPECT_EQ(Titles(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(order_.back(), "C");
}

// A row that leaves the list while its song begins or plays is touched no more: the song goes
// on, what followed it plays next, and a list emptied under a song ends the play with it.
TEST_F(PlayerTest, ARowThatLeavesWhileItsSongBeginsOrPlaysIsLeftAlone) {
  struct Case {
    int flag;     // the row goes when it first shows this
    bool all;     // the whole list goes, not the row alone
    std::vector<std::string> titles, order;
  };
  const Case cases[] = {
      {SONG_CUE, false, {"B"}, {"B"}},
      {SONG_PLAY, true, {}, {"A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flag == SONG_CUE ? "CUE" : "PLAY") + (c.all ? ", all rows" : ", its row"));
    list_.RemoveAll();
    order_.clear();
    last_.clear();
    Add("A");
    Add("B");
    bool removed = false;
    ui_.onPump = [&] {
      Note();
      const int row = list_.FindByFlags(c.flag);
      if (removed || row < 0) return;
      removed = true;
      if (c.all)
        list_.RemoveAll();
      else
        list_.RemoveAt(row);
    };
    ASSERT_TRUE(Play());
    ui_.onPump = nullptr;
    EXPECT_TRUE(removed);
    EXPECT_EQ(Titles(), c.titles);
    EXPECT_EQ(order_, c.order);
    EXPECT_TRUE(ui_.Boxes().empty());
  }
}

// Stop or Next while a song begins (its row CUE, or its pictures waiting for the audio and for
// "Offset") ends it as asked and never as an error; Next goes on with the next song.
TEST_F(PlayerTest, StopOrNextWhileASongBeginsEndsItWithoutAnError) {
  const std::string dir = testenv::CaseDir();
  ASSERT_TRUE(fixtures::WriteWav(dir + "t.wav", songfix::NonSilent(3 * 44100), 44100, 2));
  ASSERT_TRUE(fixtures::MakeMp3(dir + "t.wav", dir + "pair.mp3"));
  ASSERT_TRUE(songfix::WriteBytes(dir + "pair.cdg", songfix::TickingCdg(3)));
  // The pictures start 1.5 s after the audio: the row stays CUE that long.
  GetSettings()->SetOffset(3);
  struct Case {
    bool displayStarting;  // else as soon as the row is CUE
    bool stop;             // else Next
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {false, false, {"B"}},
      {false, true, {}},
      // The song was under way: its row shows PLAY on its way out.
      {true, false, {"G", "B"}},
      {true, true, {"G"}},
  };
  using Clock = std::chrono::steady_clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stop ? "Stop" : "Next") + (c.displayStarting ? " while the display starts" : " at CUE"));
    list_.RemoveAll();
    ui_.Clear();
    order_.clear();
    last_.clear();
    Add("G", "MP3G", dir + "pair.mp3");
    Add("B");
    player_ = std::make_unique<CPlayer>();
    player_->SetPlayList(&list_);
    bool sent = false;
    Clock::time_point cueSince{};
    ui_.onPump = [&] {
      Note();
      if (sent || list_.FindByFlags(SONG_CUE) != 0) return;
      if (c.displayStarting) {
        if (cueSince == Clock::time_point{}) cueSince = Clock::now();
        if (Clock::now() - cueSince < std::chrono::milliseconds(500)) return;
      }
      sent = true;
      if (c.stop)
        player_->Stop();
      else
        player_->StopForNext();
    };
    ASSERT_TRUE(player_->Play(0));
    ui_.onPump = nullptr;
    EXPECT_TRUE(sent);
    EXPECT_EQ(order_, c.order);
    EXPECT_EQ(Status(), (std::vector<std::string>{"READY", "READY"}));
    EXPECT_TRUE(ui_.Boxes().empty()) << ui_.Boxes().front().text;
    EXPECT_FALSE(player_->IsPlaying());
    EXPECT_FALSE(GetSettings()->IsPlaying());
  }
}

TEST_F(PlayerTest, SongsThatCannotPlayAreMarkedAndKept) {
  ASSERT_TRUE(songfix::WriteBytes(testenv::CaseDir() + "alone.wav", fixtures::pcm::PcmWav({0, 1, 0, 1})));
  Add("unknown", "OGG");
  Add("no cdg", "WAVG", testenv::CaseDir() + "alone.wav");
  Add("missing", "MP3", testenv::CaseDir() + "gone.mp3");
  Add("fine");
  GetSettings()->SetRetainSongAfterPlay(0);
  ASSERT_TRUE(Play());
  EXPECT_EQ(Titles(), (std::vector<std::string>{"unknown", "no cdg", "missing"}));
  EXPECT_EQ(Status(), (std::vector<std::string>{"ERROR", "ERROR", "ERROR"}));
  std::vector<std::string> texts;
  for (const auto& b : ui_.Boxes()) texts.push_back(b.text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Error opening MP3+G file.");
  EXPECT_EQ(texts[1].rfind("The '" + testenv::CaseDir() + "gone.mp3' track file is missing.", 0), 0u);
}

TEST_F(PlayerTest, ViewerRectangleIsKeptOrReplaced) {
  // Too low a stored rectangle is replaced by the default one before the viewer is made; a
  // viewer left where it was made keeps it.
  CSettingsStore::SetPrimaryScreenSize(1920, 1080);
  CSettingsStore* s = GetSettings();
  s->SetPlayWndLeftPos(100);
  s->SetPlayWndTopPos(100);
  s->SetPlayWndRightPos(500);
  s->SetPlayWndBottomPos(140);
  const std::string cdg = testenv::CaseDir() + "song.cdg";
  ASSERT_TRUE(songfix::WriteBytes(cdg, songfix::TickingCdg(0.3)));
  Add("G", "WAVG");
  ASSERT_TRUE(Play());
  EXPECT_EQ(Status(), (std::vector<std::string>{"READY"}));
  EXPECT_EQ(s->GetPlayWndLeftPos(), 1920 - 400);
  EXPECT_EQ(s->GetPlayWndTopPos(), 1080 - 320);
  EXPECT_EQ(s->GetPlayWndRightPos(), 1920 - 40);
  EXPECT_EQ(s->GetPlayWndBottomPos(), 1080 - 40);
}

TEST_F(PlayerTest, ZipSongsHaveTheLengthAndTagsOfTheirAudio) {
  ASSERT_TRUE(fixtures::WriteWav(testenv::CaseDir() + "t.wav", songfix::NonSilent(3 * 44100), 44100, 2));
  fixtures::Tags tags;
  tags.title = "Zipped Title";
  tags.artist = "Zipped Artist";
  ASSERT_TRUE(fixtures::MakeMp3(testenv::CaseDir() + "t.wav", testenv::CaseDir() + "t.mp3", tags));
  const std::string zip = testenv::CaseDir() + "Some - Song.zip";
  ASSERT_TRUE(songfix::WriteZip(zip, {{"t.MP3", fixtures::ReadFile(testenv::CaseDir() + "t.mp3")},
                                      {"t.CDG", songfix::TickingCdg(1)}}));
  testparts::UtilWithSongReader();
  EXPECT_EQ(GetUtil()->GetSongDuration(zip), 3);
  // The copy it measured is gone again.
  EXPECT_TRUE(platform::fs::ListFolder(GetSettings()->GetTempFolder()).empty());
  std::string artist, title, disc, track;
  GetUtil()->GetSongInfo(zip, artist, title, disc, track);
  EXPECT_EQ(artist, "Zipped Artist");
  EXPECT_EQ(title, "Zipped Title");
  DeleteUtil();
}

// Stops the player if a song is still under way `limit` after it began: a test that would hang
// fails instead.
void GuardAgainstStall(HookUi& ui, std::unique_ptr<CPlayer>& player, bool& stalled, std::chrono::seconds limit,
                       std::function<void()> also = {}) {
  const auto until = std::chrono::steady_clock::now() + limit;
  ui.onPump = [&ui, &player, &stalled, until, also] {
    (void)ui;
    if (also) also();
    if (!stalled && std::chrono::steady_clock::now() > until) {
      stalled = true;
      player->Stop();
    }
  };
}

// Samples from the first sound to the last one.
std::vector<int16_t> Sounding(std::vector<int16_t> s) {
  size_t first = 0, last = s.size();
  while (first < s.size() && s[first] == 0) ++first;
  while (last > first && s[last - 1] == 0) --last;
  return std::vector<int16_t>(s.begin() + static_cast<std::ptrdiff_t>(first / 2 * 2),
                              s.begin() + static_cast<std::ptrdiff_t>(last));
}

// A server on 127.0.0.1 that takes one connection and hands it to `serve`.
class LocalServer {
 public:
  explicit LocalServer(std::function<void(int)> serve) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, serve] {
      const int c = accept(listener_, nullptr, nullptr);
      if (c < 0) return;
      client_ = c;
      std::string request;
      char buf[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      serve(c);
      close(c);
    });
  }
  ~LocalServer() {
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (client_ >= 0) shutdown(client_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  bool Ok() const { return port_ != 0; }
  std::string Url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }

 private:
  int listener_ = -1;
  std::atomic<int> client_{-1};
  int port_ = 0;
  std::thread thread_;
};

TEST_F(PlayerTest, AReaderThatNeverStartsEndsTheSongAsError) {
  // The server takes the request and never answers it: the stream never opens.
  LocalServer server([](int c) {
    char buf[256];
    while (recv(c, buf, sizeof buf, 0) > 0) {
    }
  });
  ASSERT_TRUE(server.Ok());
  // A song on a drive is opened without looking for a file first, which is how a URL gets there.
  Add("never", "MP3", server.Url("never.mp3"))->SetTrack("1");
  Add("fine");
  player_ = std::make_unique<CPlayer>();
  player_->SetPlayList(&list_);
  player_->SetStartDeadlineMs(1000);
  bool stalled = false;
  int pumpsWhileWaiting = 0;
  GuardAgainstStall(ui_, player_, stalled, std::chrono::seconds(20), [&] {
    if (list_.GetSong(0)->GetFlags() & (SONG_CUE | SONG_PLAY)) ++pumpsWhileWaiting;
  });
  ASSERT_TRUE(player_->Play(0));
  EXPECT_FALSE(stalled) << "the wait for the audio's start has no deadline";
  EXPECT_EQ(Status(), (std::vector<std::string>{"ERROR", "READY"}));
  // The window went on getting its messages while the song waited to start.
  EXPECT_GE(pumpsWhileWaiting, 10);
}

TEST_F(PlayerTest, AnErrorAfterTheStartEndsTheSongAsError) {
  // A server that promises the whole MP3 and hangs up after half of it, once the song plays: a
  // hang-up while the reader still probes the stream would be taken for its end.
  const std::string dir = testenv::CaseDir();
  // Long enough that opening the stream needs only its first part.
  ASSERT_TRUE(fixtures::WriteWav(dir + "t.wav", songfix::NonSilent(6 * 44100), 44100, 2));
  ASSERT_TRUE(fixtures::MakeMp3(dir + "t.wav", dir + "t.mp3"));
  const std::vector<uint8_t> mp3 = fixtures::ReadFile(dir + "t.mp3");
  std::atomic<bool> started{false};
  LocalServer server([&mp3, &started](int c) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                             std::to_string(mp3.size()) + "\r\nConnection: close\r\n\r\n";
    send(c, head.data(), head.size(), MSG_NOSIGNAL);
    send(c, mp3.data(), mp3.size() / 2, MSG_NOSIGNAL);
    testenv::WaitUntil([&started] { return started.load(); }, 15000);
  });
  ASSERT_TRUE(server.Ok());
  Add("cut", "MP3", server.Url("t.mp3"))->SetTrack("1");
  Add("fine");
  player_ = std::make_unique<CPlayer>();
  player_->SetPlayList(&list_);
  bool stalled = false, sawCut = false;
  GuardAgainstStall(ui_, player_, stalled, std::chrono::seconds(20), [&] {
    if (Playing() == "cut") sawCut = started = true;
  });
  ASSERT_TRUE(player_->Play(0));
  EXPECT_FALSE(stalled);
  EXPECT_TRUE(sawCut) << "the song did not start";
  EXPECT_EQ(Status(), (std::vector<std::string>{"ERROR", "READY"}));
}

TEST_F(PlayerTest, AStreamThatStopsSendingEndsTheSongAsErrorAtItsDeadline) {
  // The server sends half of the MP3 and then nothing, keeping the connection open.
  const std::string dir = testenv::CaseDir();
  ASSERT_TRUE(fixtures::WriteWav(dir + "t.wav", songfix::NonSilent(6 * 44100), 44100, 2));
  ASSERT_TRUE(fixtures::MakeMp3(dir + "t.wav", dir + "t.mp3"));
  const std::vector<uint8_t> mp3 = fixtures::ReadFile(dir + "t.mp3");
  fixtures::LoopbackHttp server(mp3, 0, mp3.size() / 2, true);
  Add("stall", "MP3", server.Url("t.mp3"))->SetTrack("1");
  Add("fine");
  player_ = std::make_unique<CPlayer>();
  player_->SetPlayList(&list_);
  player_->SetStallDeadlineMs(1000);
  bool stalled = false, sawStall = false;
  GuardAgainstStall(ui_, player_, stalled, std::chrono::seconds(20), [&] {
    if (Playing() == "stall") sawStall = true;
  });
  ASSERT_TRUE(player_->Play(0));
  EXPECT_FALSE(stalled) << "the song waited for the stream without a deadline";
  EXPECT_TRUE(sawStall) << "the song did not start";
  EXPECT_EQ(Status(), (std::vector<std::string>{"ERROR", "READY"}));
}

TEST_F(PlayerTest, AudioOnlySongsEndWithTheirAudioWhateverTheHeaderClaims) {
  const uint32_t frames = 66150;  // 1.5 s
  const std::string dir = testenv::CaseDir();
  ASSERT_TRUE(fixtures::WriteWav(dir + "plain.wav", songfix::NonSilent(frames), 44100, 2));
  ASSERT_TRUE(fixtures::MakeMp3(dir + "plain.wav", dir + "plain.mp3"));
  // A WAV whose RIFF and data sizes claim a minute of audio.
  std::vector<uint8_t> wav = fixtures::ReadFile(dir + "plain.wav");
  auto put32le = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const uint32_t claimed = 60 * 44100 * 4;
  size_t data = 12;
  while (data + 8 <= wav.size() && std::memcmp(&wav[data], "data", 4) != 0)
    data += 8 + (wav[data + 4] | wav[data + 5] << 8 | wav[data + 6] << 16 | static_cast<uint32_t>(wav[data + 7]) << 24);
  ASSERT_LT(data + 8, wav.size());
  put32le(wav, 4, static_cast<uint32_t>(data) + claimed);
  put32le(wav, data + 4, claimed);
  ASSERT_TRUE(songfix::WriteBytes(dir + "long.wav", wav));
  // An MP3 whose Xing/Info header counts a minute of frames.
  std::vector<uint8_t> mp3 = fixtures::ReadFile(dir + "plain.mp3");
  size_t tag = 0;
  while (tag + 12 <= mp3.size() && std::memcmp(&mp3[tag], "Xing", 4) != 0 && std::memcmp(&mp3[tag], "Info", 4) != 0)
    ++tag;
  ASSERT_LT(tag + 12, mp3.size()) << "no Xing/Info header";
  ASSERT_TRUE(mp3[tag + 7] & 1) << "no frame count in the Xing/Info header";
  const uint32_t claimedFrames = 60 * 44100 / 1152;
  for (int i = 0; i < 4; ++i) mp3[tag + 8 + i] = static_cast<uint8_t>(claimedFrames >> (8 * (3 - i)));
  ASSERT_TRUE(songfix::WriteBytes(dir + "long.mp3", mp3));

  struct Case {
    const char* type;
    std::string path;
  };
  for (const Case& c : {Case{"MP3", dir + "long.mp3"}}) {
    SCOPED_TRACE(c.path);
    list_.RemoveAll();
    std::remove((dir + "device.raw").c_str());
    testparts::UtilWithSongReader();
    EXPECT_GE(GetUtil()->GetSongDuration(c.path), 50) << "the header no longer overstates the length";
    DeleteUtil();
    Add("long", c.type, c.path);
    player_ = std::make_unique<CPlayer>();
    player_->SetPlayList(&list_);
    bool stalled = false;
    bool sawLong = false;
    GuardAgainstStall(ui_, player_, stalled, std::chrono::seconds(20), [&] {
      if (Playing() == "long") sawLong = true;
    });
    ASSERT_TRUE(player_->Play(0));
    EXPECT_TRUE(sawLong);
    EXPECT_FALSE(stalled) << "the song waited for the length its header claims";
    EXPECT_EQ(Status()[0], "READY");
    // Nothing of the end is cut off: the device played as much as FFmpeg decodes.
    const auto want = Sounding(fixtures::FfmpegDecode(c.path));
    const auto got = Sounding(fixtures::ToSamples(fixtures::ReadFile(dir + "device.raw")));
    ASSERT_FALSE(want.empty());
    EXPECT_GE(got.size() + 2 * 1152 * 2, want.size()) << "the end of the song is missing";
    ui_.onPump = nullptr;
    player_.reset();
  }
}

// A song whose file is cut or written over while it plays does not end as a full play: it ends
// as ERROR, with a message that names the file. Both engines, raw and compressed audio.
TEST_F(PlayerTest, ASongCutOrWrittenOverWhileItPlaysEndsInError) {
  const std::string dir = testenv::CaseDir();
  const auto pcm = songfix::NonSilent(3 * 44100);
  const auto pcmBytes = fixtures::ToBytes(pcm);
  ASSERT_TRUE(fixtures::WriteWav(dir + "src.wav", pcm, 44100, 2));
  ASSERT_TRUE(fixtures::MakeMp3(dir + "src.wav", dir + "src.mp3"));
  const auto cdg = songfix::TickingCdg(3);
  const std::vector<uint8_t> wav = fixtures::ReadFile(dir + "src.wav"), mp3 = fixtures::ReadFile(dir + "src.mp3");
  const std::vector<uint8_t> bin = songfix::RawSectors(pcmBytes, cdg);
  ASSERT_TRUE(songfix::WriteBytes(dir + "g.cdg", cdg));
  ASSERT_TRUE(songfix::WriteBytes(dir + "pair.cdg", cdg));

  enum Harm { kCut, kWrittenOver };
  struct Case {
    const char* type;
    std::string file;
    const std::vector<uint8_t>* bytes;
    Harm harm;
  };
  const std::vector<Case> cases = {
      {"WAV", dir + "plain.wav", &wav, kCut},     {"WAVG", dir + "g.wav", &wav, kWrittenOver},
      {"BIN", dir + "song.bin", &bin, kCut},      {"BIN", dir + "song.bin", &bin, kWrittenOver},
      {"MP3", dir + "plain.mp3", &mp3, kCut},     {"MP3G", dir + "pair.mp3", &mp3, kWrittenOver},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.harm == kCut ? " cut" : " written over"));
    ASSERT_TRUE(songfix::WriteBytes(c.file, *c.bytes));
    list_.RemoveAll();
    ui_.Clear();
    Add("harmed", c.type, c.file);
    player_ = std::make_unique<CPlayer>();
    player_->SetPlayList(&list_);
    bool harmed = false, stalled = false;
    GuardAgainstStall(ui_, player_, stalled, std::chrono::seconds(20), [&] {
      if (harmed || Playing() != "harmed") return;
      // Half a second in: the file loses its second half, or has zeros written into its middle.
      const MCdgPlayer* engine = GetCdgPlayer();
      const uint32_t heard = std::max(engine && engine->GetRunState() == MCdgPlayer::kRunning ? engine->GetFramesPlayed() : 0u,
                                      player_->GetAudioPlay()->FramesHeard());
      if (heard < 22050) return;
      harmed = true;
      if (c.harm == kCut) {
        ASSERT_EQ(::truncate(c.file.c_str(), static_cast<off_t>(c.bytes->size() / 2)), 0);
      } else {
        const int fd = ::open(c.file.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::vector<uint8_t> zeros(c.bytes->size() / 10, 0);
        ASSERT_EQ(::pwrite(fd, zeros.data(), zeros.size(), static_cast<off_t>(c.bytes->size() / 2)),
                  static_cast<ssize_t>(zeros.size()));
        ::close(fd);
      }
    });
    ASSERT_TRUE(player_->Play(0));
    EXPECT_TRUE(harmed);
    EXPECT_FALSE(stalled);
    EXPECT_EQ(Status(), (std::vector<std::string>{"ERROR"}));
    const auto boxes = ui_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("There was an error trying to play the file:\n" + c.file + "\n\n", 0), 0u)
        << boxes[0].text;
    EXPECT_TRUE(boxes[0].type & MB_ICONERROR);
    ui_.onPump = nullptr;
    player_.reset();
  }
}

}  // namespace

namespace {

// The main view as the player sees it, with the drives' abort event.
class DriveView : public PlayerMainView {
 public:
  EffectSettings* Effects() override { return &effects; }
  std::recursive_mutex* GetWaveOutMutex() override { return &mutex; }
  void ResetEffects() override {}
  void EnableRestartAndNext(bool) override {}
  void SetPositionRange(int, int) override {}
  platform::Event* DriveAbortEvent() override { return &driveAbort; }

  EffectSettings effects;
  std::recursive_mutex mutex;
  platform::Event driveAbort{platform::Event::Reset::Manual};
};

// A ten-minute track of a drive, handed over batch by batch until the read is stopped.
bool TenMinuteTrack(int, int* start, int* length) {
  *start = 0;
  *length = 75 * 600;
  return true;
}
bool ReadUntilStopped(int, char* buffer, bool, int* sectorsOut, MCdgPlayer::ProgressFn, platform::Event* abort,
                      platform::Event* data) {
  while (!abort->IsSet()) {
    std::memset(buffer, 0x21, 26 * 2448);
    *sectorsOut = 26;
    data->Set();
    while (data->IsSet() && !abort->IsSet()) platform::SleepMs(2);
  }
  return false;
}

}  // namespace

// A disc track plays with the drives' abort event cleared (a Cancel left from before does not
// end it), and Stop sets the event, which ends the disc read at once.
TEST_F(PlayerTest, StopEndsADiscTrackThroughTheDrivesAbortEvent) {
  DriveView view;
  view.driveAbort.Set();
  Add("Disc")->SetTrack("1");
  MCdgPlayer* engine = CreateCdgPlayer(nullptr, nullptr);
  engine->SetTrackExtentQuery(TenMinuteTrack);
  engine->SetRawTrackReader(ReadUntilStopped);
  player_ = std::make_unique<CPlayer>();
  player_->SetMainView(&view);
  player_->SetPlayList(&list_);
  using Clock = std::chrono::steady_clock;
  const auto began = Clock::now();
  Clock::time_point stopped{};
  bool played = false, clearWhilePlaying = false;
  ui_.onPump = [&] {
    if (stopped != Clock::time_point{}) return;
    played = Playing() == "Disc" && engine->GetFramesPlayed() >= 22050;
    clearWhilePlaying = !view.driveAbort.IsSet();
    if (played || Clock::now() - began > std::chrono::seconds(10)) {
      stopped = Clock::now();
      player_->Stop();
    }
  };
  ASSERT_TRUE(player_->Play(0));
  ui_.onPump = nullptr;
  EXPECT_TRUE(played) << "the track did not play";
  EXPECT_TRUE(clearWhilePlaying) << "the drives' abort event was not cleared for the track";
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count(), 1000);
  EXPECT_TRUE(view.driveAbort.IsSet()) << "Stop left the drives' abort event clear";
  EXPECT_EQ(Status(), std::vector<std::string>{"READY"});
  EXPECT_TRUE(ui_.Boxes().empty()) << ui_.Boxes().front().text;
  player_.reset();
}

TEST_F(PlayerTest, TheEnginesReadTheSettingsTheyAreGivenAndLetGoOfThemWithThePlayer) {
  Add("A");
  auto effects = std::make_unique<EffectSettings>();
  effects->SetVolume(50);
  player_ = std::make_unique<CPlayer>();
  player_->SetEffectSettings(effects.get());
  player_->SetPlayList(&list_);
  bool read = false;
  ui_.onPump = [&] {
    if (Playing() != "A") return;
    MCdgPlayer* engine = GetCdgPlayer();
    read = engine && engine->GetEffectSettings() == effects.get() && player_->GetAudioPlay() &&
           player_->GetAudioPlay()->GetEffectSettings() == effects.get();
  };
  ASSERT_TRUE(player_->Play(0));
  ui_.onPump = nullptr;
  EXPECT_TRUE(read) << "an engine played with settings of its own";
  player_.reset();
  effects.reset();
  // The process-wide CD+G engine outlives the player and the settings it was given: played on
  // its own afterwards, it reads its own (AddressSanitizer watches for the settings that went).
  MCdgPlayer* engine = GetCdgPlayer();
  ASSERT_NE(engine, nullptr);
  engine->SetRenderer(nullptr);
  engine->SetWavFile(wav_, nullptr, 0);
  std::atomic<bool> ended{false};
  auto onEnd = [](int, void* user) {
    static_cast<std::atomic<bool>*>(user)->store(true);
    return 1;
  };
  ASSERT_TRUE(engine->Play(MCdgPlayer::kFlagAudio, 0, 0xFFFFFFFFu, onEnd, &ended));
  EXPECT_TRUE(testenv::WaitUntil([&] { return ended.load(); }, 10000));
  EXPECT_EQ(engine->GetEndResult(), MCdgPlayer::kEndPlayed);
}
