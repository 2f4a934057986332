#include "playback/player/Player.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "playback/audio/AudioPlay.h"
#include "playback/cdg/CdgPlayer.h"
#include "playback/effects/PitchShifter.h"
#include "playback/effects/VocalDsp.h"
#include "playback/player/PlayList.h"
#include "playback/player/PlayerDisplay.h"
#include "playback/player/PlayerMainView.h"
#include "playback/songs/SongType.h"
#include "shell/SettingsStore.h"
#include "shell/UiPump.h"
#include "shell/UiServices.h"
#include "shell/Util.h"

namespace media = platform::media;

namespace {

// The longest the UI thread waits for the song without pumping its messages: the lyrics window
// repaints only when they are pumped, so this is how far the picture on the screen may lag
// behind the one drawn.
constexpr uint32_t kWaitPassMs = 10;

std::mutex g_playersLock;
std::vector<CPlayer*> g_players;  // every player that exists
CPlayer* g_current = nullptr;

}  // namespace

CPlayer* GetPlayer() {
  std::lock_guard<std::mutex> g(g_playersLock);
  return g_current;
}

CPlayer::CPlayer(PlayerViewerFactory viewers) : util_(GetUtil()), settings_(GetSettings()), viewers_(viewers) {
  ownEffects_.SetVolume(100);
  viewerFullScreen_ = settings_->GetRWViewerSize();
  std::lock_guard<std::mutex> g(g_playersLock);
  previous_ = g_current;
  g_players.push_back(this);
  g_current = this;
}

CPlayer::~CPlayer() {
  run_.reset();
  EndAudioEngine();
  // The process-wide CD+G engine outlives the player: it no longer reads settings that may go.
  if (MCdgPlayer* e = GetCdgPlayer(); e && e->GetEffectSettings() == effects_) e->SetEffectSettings(nullptr);
  std::lock_guard<std::mutex> g(g_playersLock);
  g_players.erase(std::remove(g_players.begin(), g_players.end(), this), g_players.end());
  if (g_current == this) {
    const bool previousLives =
        std::find(g_players.begin(), g_players.end(), previous_) != g_players.end();
    g_current = previousLives ? previous_ : nullptr;
  }
  for (CPlayer* p : g_players)
    if (p->previous_ == this) p->previous_ = previous_;
}

void CPlayer::EndAudioEngine() {
  if (audio_) {
    audio_->Stop();
    audio_->StopReader(true);
  }
  audio_.reset();
}

void EndSongPlayerEngines() {
  std::vector<CPlayer*> players;
  {
    std::lock_guard<std::mutex> g(g_playersLock);
    players = g_players;
  }
  for (CPlayer* p : players) p->EndAudioEngine();
}

// ---- Settings passed on -----------------------------------------------------------------------

void CPlayer::SetMainView(PlayerMainView* view) {
  mainView_ = view;
  SetEffectSettings(view ? view->Effects() : nullptr);
}

void CPlayer::SetEffectSettings(EffectSettings* settings) {
  effects_ = settings ? settings : &ownEffects_;
  if (audio_) audio_->SetEffectSettings(effects_);
  if (MCdgPlayer* e = GetCdgPlayer()) e->SetEffectSettings(effects_);
}

void CPlayer::SetKey(int key) { effects_->SetKey(key); }

void CPlayer::SetChannelMode(int mode) { effects_->SetChannelMode(mode); }

void CPlayer::SetVocalRemove(bool on) { effects_->SetVocalRemoval(on); }

void CPlayer::StartVocalFade(bool on) { effects_->SetVocalFade(on); }

// ---- Engines ----------------------------------------------------------------------------------

MCdgPlayer* CPlayer::CdgEngine() {
  MCdgPlayer* engine = GetCdgPlayer();
  if (!engine) engine = CreateCdgPlayer(GetUiServices().MainWindow(), PlayerDisplay::Renderer());
  engine->SetVocalDsp(VocalDspBuffer);
  engine->SetPitchShifter(PitchShiftInit, PitchShiftProcess);
  engine->SetEffectSettings(effects_);
  return engine;
}

bool CPlayer::SetUpEngines() {
  if (!audio_) {
    auto audio = std::make_unique<CAudioPlay>();
    // A player that could not be initialised is dropped: the next Play tries again.
    if (media::FAILED(audio->Init())) return false;
    audio->SetStatusEvent(&songEvent_);
    audio->SetEffectSettings(effects_);
    audio->SetWaveOutMutex(mainView_ ? mainView_->GetWaveOutMutex()
                                     : CAudioPlay::WaveOutMutex("MelodaneWaveOutMutex"));
    audio_ = std::move(audio);
  }
  audio_->SetOpenDeadlineMs(startDeadlineMs_);
  audio_->SetStallDeadlineMs(stallDeadlineMs_);
  CdgEngine();
  return true;
}

// ---- Play -------------------------------------------------------------------------------------

bool CPlayer::Play(int mode) {
  settings_->SetPlaying(true);
  if (!SetUpEngines()) {
    settings_->SetPlaying(false);
    return false;
  }
  if (!playList_) {
    audio_->Stop();
    settings_->SetPlaying(false);
    return true;
  }
  if (playList_->GetCount() == 0) {
    settings_->SetPlaying(false);
    return false;
  }
  int row = playList_->GetCurrentRow();
  if (row < 0 || row >= playList_->GetCount()) row = 0;
  firstSong_ = true;
  playMode_ = mode;
  run_ = MakeRun(playList_->GetSong(row), row);

  // The one loop of the play: each pass is a step of the song under way, and the messages are
  // pumped between the passes. It ends when the play does: not on the clock, and not when the
  // program begins to quit.
  uipump::Wait wait(uipump::kUntilEnded);
  wait.step = std::chrono::milliseconds(kWaitPassMs);
  wait.endOnQuit = false;
  uipump::PumpUntil([this](std::chrono::milliseconds step) { return StepPlay(step); }, wait);

  run_.reset();
  PlayerDisplay::Delete();
  audio_->Stop();
  settings_->SetPlaying(false);
  return true;
}

std::unique_ptr<SongRun> CPlayer::MakeRun(CSong* song, int row) {
  SongRunContext ctx;
  ctx.list = playList_;
  ctx.viewers = viewers_;
  ctx.audio = audio_.get();
  ctx.settings = settings_;
  ctx.mainView = mainView_;
  ctx.effects = effects_;
  ctx.songEvent = &songEvent_;
  ctx.startedEvent = startedEvent_;
  ctx.viewerFullScreen = &viewerFullScreen_;
  ctx.cdgEngine = [this] { return CdgEngine(); };
  ctx.startDeadlineMs = startDeadlineMs_;
  ctx.playMode = playMode_;
  ctx.continuous = continuous_;
  ctx.firstSong = firstSong_;
  return std::make_unique<SongRun>(ctx, song, row);
}

bool CPlayer::StepPlay(std::chrono::milliseconds budget) {
  while (run_->Step(budget)) {
    const SongRun::Outcome outcome = run_->Result();
    run_.reset();
    if (outcome.stopped || !outcome.next) return true;
    firstSong_ = false;
    if (!continuous_ && !outcome.restart) return true;
    // The next song begins in this same pass, as the last one ended.
    run_ = MakeRun(outcome.next, outcome.row);
  }
  return false;
}

// ---- Stop -------------------------------------------------------------------------------------

// The engines stop at once (a disc read is aborted, an audio file that is still being opened
// gives up); what becomes of the song is for its run to take at its next step.
void CPlayer::EndSong(SongRun::Request request) {
  PlayerDisplay::Stop();
  if (run_) {
    if (songtype::PlaysOnCdgEngine(run_->Type())) {
      if (MCdgPlayer* e = GetCdgPlayer()) e->Stop();
    } else if (songtype::IsAudioOnly(run_->Type())) {
      playershared::AudioOnlyStop() = 1;
    }
  }
  if (audio_) audio_->Stop();
  if (run_ && run_->FromDrive() && mainView_)
    if (platform::Event* abort = mainView_->DriveAbortEvent()) abort->Set();
  if (mainView_) mainView_->ResetEffects();
  if (run_) run_->Take(request);
  songEvent_.Set();
}

void CPlayer::Stop() { EndSong(SongRun::Request::Stop); }

void CPlayer::StopForNext() { EndSong(SongRun::Request::Next); }

void CPlayer::StopForRestart() { EndSong(SongRun::Request::Restart); }
