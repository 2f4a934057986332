#include "playback/player/Player.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/log/Log.h"
#include "playback/audio/AudioPlay.h"
#include "playback/cdg/CdgPlayer.h"
#include "playback/songs/Mp3gZip.h"
#include "playback/effects/PitchShifter.h"
#include "playback/player/PlayList.h"
#include "playback/player/PlayerMainView.h"
#include "playback/player/PlayerDisplay.h"
#include "playback/player/PlayerSongRun.h"
#include "playback/player/SoundDeviceCheck.h"
#include "playback/songs/Song.h"
#include "playback/songs/SongFiles.h"
#include "playback/songs/SongLoader.h"
#include "playback/effects/VocalDsp.h"
#include "playback/songs/SongType.h"
#include "platform/fs/Fs.h"
#include "shell/SettingsStore.h"
#include "shell/TempFiles.h"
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

using songtype::HasGraphics;
using songtype::IsAudioOnly;

std::string Format(const char* format, const std::string& value) {
  std::vector<char> buf(std::string(format).size() + value.size() + 16);
  std::snprintf(buf.data(), buf.size(), format, value.c_str());
  return buf.data();
}

}  // namespace

CPlayer* GetPlayer() {
  std::lock_guard<std::mutex> g(g_playersLock);
  return g_current;
}

CPlayer::CPlayer() : util_(GetUtil()), settings_(GetSettings()) {
  ownEffects_.SetVolume(100);
  viewerFullScreen_ = settings_->GetRWViewerSize();
  std::lock_guard<std::mutex> g(g_playersLock);
  previous_ = g_current;
  g_players.push_back(this);
  g_current = this;
}

CPlayer::~CPlayer() {
  if (loader_) loader_->FreeBuffers();
  loader_.reset();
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
  restart_ = stop_ = playing_ = false;
  return true;
}

int CPlayer::OnCdgEnd(int, void* user) {
  auto* self = static_cast<CPlayer*>(user);
  self->cdgEnded_ = true;
  self->songEvent_.Set();
  return 1;
}

// ---- Rows -------------------------------------------------------------------------------------

int CPlayer::RowOf(const CSong* song) const {
  if (!playList_ || !song) return -1;
  const int n = playList_->GetCount();
  for (int i = 0; i < n; ++i)
    if (playList_->GetSong(i) == song) return i;
  return -1;
}

void CPlayer::RedrawRow(const CSong* song) {
  const int row = RowOf(song);
  if (row >= 0) playList_->RefreshRow(row);
}

void CPlayer::RedrawTime(const CSong* song) {
  const int row = RowOf(song);
  if (row >= 0) playList_->RedrawTimeCell(row);
}

void CPlayer::Pump() { uipump::PumpOnce(false); }

void CPlayer::EnableButtons(bool enable) {
  if (mainView_) mainView_->EnableRestartAndNext(enable);
}

std::string CPlayer::BrokeOffText(const SongRun& run) const {
  if (trackFromDrive_ && run.engine == Engine::Cdg) {
    const std::string drive = settings_->GetReaderName();
    return "Track " + std::to_string(run.trackIndex + 1) + " of the disc in the drive" +
           (drive.empty() ? std::string() : " \"" + drive + "\"") +
           " could not be read to its end.\n\nThe disc may have been taken out of the drive, or it is damaged.";
  }
  return "There was an error trying to play the file:\n" + run.file +
         "\n\nIt is damaged, or it was cut short or changed while it played.";
}

void CPlayer::Fail(SongRun& run, const std::string& text, unsigned type) {
  run.failed = true;
  if (!text.empty()) AfxMessageBox(text, type);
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
  CSong* song = playList_->GetSong(row);
  firstSong_ = true;
  playMode_ = mode;

  while (song) {
    CSong* next = nullptr;
    PlaySong(song, row, next);
    if (stop_) break;
    song = next;
    if (!continuous_ && !restart_) break;
  }
  PlayerDisplay::Delete();
  audio_->Stop();
  playing_ = false;
  current_ = nullptr;
  settings_->SetPlaying(false);
  return true;
}

namespace playershared {
platform::Event& DisplayReady() {
  static platform::Event e(platform::Event::Reset::Auto);
  return e;
}
platform::Event& AudioGate() {
  static platform::Event e(platform::Event::Reset::Auto);
  return e;
}
}  // namespace playershared

namespace {
std::atomic<int> g_audioOnlyStop{0};
}

void CPlayer::PlaySong(CSong* song, int& row, CSong*& next) {
  SongRun run;
  run.song = song;
  run.row = row;
  songEvent_.ResetEvent();
  playershared::DisplayReady().ResetEvent();
  playershared::AudioGate().ResetEvent();
  run.type = song->GetType();
  run.title = song->GetTitle();
  run.file = song->GetPath();
  run.trackIndex = song->GetTrackNumber().value_or(0) - 1;
  trackFromDrive_ = run.trackIndex >= 0;
  // The last song's reader is closed before anything of this one begins, so none of its notices
  // can be taken for this song's.
  audio_->Stop();
  audio_->StopReader(true);
  playList_->SelectRow(row);
  current_ = song;
  currentType_ = run.type;
  cdgEnded_ = false;
  displayMade_ = false;

  const bool started = Prepare(run) && !stop_;
  bool brokeOff = false;
  if (started) {
    // Start: the row is CUE while the song is prepared and begins.
    song->ClearErrorFlag();
    EnableButtons(false);
    song->SetCueFlag();
    playing_ = true;
    restart_ = stop_ = false;
    RedrawRow(song);
    Pump();
    bool ok = playing_ && !stop_;
    // Next or Stop before the song began: it was passed over, it did not fail.
    const bool passedOver = !ok;
    if (ok && run.engine == Engine::Cdg) {
      int flags = MCdgPlayer::kFlagAudio | 4;
      if (run.type == SongType::Bin || run.type == SongType::Wavg) flags |= MCdgPlayer::kFlagGraphics;
      ok = GetCdgPlayer()->Play(flags, 0, 0xFFFFFFFFu, OnCdgEnd, this);
    } else if (ok) {
      ok = PrepareAndStart(run);
    }
    if (!ok && playing_ && !stop_) {
      if (RowOf(song) >= 0) {
        song->ClearCueFlag();
        song->SetErrorFlag();
      }
      run.failed = true;
      // The user is told of his song, not of a temporary file it was unpacked into; and when
      // no song could be heard at all, of the sound device, the same for every kind of song.
      const std::string device = sounddevice::Problem(run.engine == Engine::Cdg ? settings_->GetCardSelect() : 0);
      AfxMessageBox(device.empty() ? "There was an error trying to play the file:\n" + (run.file.empty() ? run.path : run.file)
                                   : device,
                    MB_ICONERROR);
      RedrawRow(song);
      Pump();
    } else if (ok) {
      if (playMode_ == 1 && mainView_) {
        const int64_t high = run.engine == Engine::Cdg ? static_cast<int64_t>(run.totalFrames)
                                                       : audio_->GetDurationMs() * 10000 / 1000000;
        mainView_->SetPositionRange(0, static_cast<int>(high));
      }
      if (HasGraphics(run.type) && !StartDisplay(run) && playing_ && !stop_) run.failed = true;
      EnableButtons(false);
      if (RowOf(song) >= 0) {
        song->ClearCueFlag();
        song->SetPlayFlag();
        const int r = RowOf(song);
        playList_->RefreshRow(r);
        playList_->SelectRow(r);
        playList_->EnsureVisible(r);
      }
      Pump();
      if (startedEvent_ && !run.failed) startedEvent_->Set();
      int result = 0;
      if (!run.failed) result = IsAudioOnly(run.type) ? WaitAudioOnly(run) : WaitForSong(run);
      platform::DebugTrace("WAIT_OBJECT_%d\n", result);
      StopDisplay();
      // An engine that ended on its own because its source failed ends the song as ERROR.
      if (!stop_ && playing_ && !run.failed) {
        if (run.engine == Engine::Audio)
          run.failed = media::FAILED(audio_->GetStreamResult()) || media::FAILED(audio_->GetReaderResult());
        if (run.engine == Engine::Cdg) run.failed = GetCdgPlayer()->GetEndResult() != MCdgPlayer::kEndPlayed;
      }
      if (run.failed) {
        if (run.engine == Engine::Audio) audio_->Stop();
        if (run.engine == Engine::Cdg) GetCdgPlayer()->Stop();
        // A song that broke off is said to have failed, unless the user ended it.
        brokeOff = !stop_ && playing_;
      }
    }
    // End of the song.
    songEvent_.ResetEvent();
    const bool present = RowOf(song) >= 0;
    FinishSong();
    if (present) {
      song->ClearStatusFlags();
      if (run.failed || (!ok && !passedOver))
        song->SetErrorFlag();
      else
        song->SetReadyFlag();
      song->SetDuration(timeText_);
      RedrawRow(song);
    }
    Pump();
    // After the viewer has gone, which may cover the screen.
    if (brokeOff) AfxMessageBox(BrokeOffText(run), MB_ICONERROR);
  } else if (RowOf(song) >= 0 && run.failed) {
    song->ClearStatusFlags();
    song->SetErrorFlag();
    RedrawRow(song);
  }
  RemoveTempFiles(run);
  run.cdg.clear();
  playing_ = false;
  current_ = nullptr;
  if (stop_) {
    PlayerDisplay::Delete();
    return;
  }
  firstSong_ = false;
  songEvent_.ResetEvent();

  // The next song, taken before anything is removed. A song that failed stays in the list.
  const int at = RowOf(song);
  if (at < 0) {
    // Removed while it played: what followed it now holds its row.
    row = std::min(row, std::max(0, playList_->GetCount()));
    next = restart_ ? nullptr : playList_->GetSong(row);
  } else if (restart_) {
    row = at;
    next = song;
  } else if (started && !run.failed && settings_->GetRetainSongAfterPlay() == 0) {
    playList_->RemoveAt(at);
    row = at;
    next = playList_->GetSong(row);
  } else {
    row = at + 1;
    next = playList_->GetSong(row);
  }
  PlayerDisplay::Delete();
}

// Steps before the start: the path, the checks, the engine and its source.
bool CPlayer::Prepare(SongRun& run) {
  CSong* song = run.song;
  const std::string temp = settings_->GetTempFolder();
  if (run.type == SongType::Zip) {
    std::string audio = tempfiles::UniquePath(temp, "temp", ".mp3"), cdg;
    if (temp.empty() || !OpenMp3gZip(song->GetPath(), audio, cdg, false)) {
      Fail(run, Format("Error unzipping file '%s'", run.title), MB_ICONERROR);
      return false;
    }
    run.tempFiles = {audio, cdg};
    const std::string ext = songfiles::UpperExtension(audio);
    if (ext == "MP3") {
      run.type = SongType::Mp3g;
    } else if (ext == "WMA") {
      run.type = SongType::Wmag;
    } else if (ext == "WAV") {
      run.type = SongType::Wavg;
    } else {
      Fail(run, Format("Error - unsupported file type: '%s'", run.title), MB_ICONERROR);
      return false;
    }
    song->SetInnerType(run.type);
    currentType_ = run.type;
    run.path = audio;
  } else {
    run.path = song->GetPath();
  }
  if (run.path.empty()) {
    Fail(run, Format("The '%s' file path is missing.", run.title), MB_ICONERROR);
    return false;
  }
  if (!trackFromDrive_ && !platform::fs::FileExists(run.path)) {
    Fail(run,
         Format("The '%s' track file is missing.\n\nThe file may have been renamed, or on a USB hard drive "
                "that is currently not plugged in.",
                run.path),
         MB_OK);
    return false;
  }
  if (trackFromDrive_) {
    int start = 0, sectors = 0;
    if (CdgEngine()->QueryTrackExtent(run.trackIndex, &start, &sectors) && sectors > 0)
      run.size = static_cast<uint64_t>(sectors) * 2448;
  } else {
    run.size = platform::fs::FileSize(run.path).value_or(0);
  }
  timeText_ = song->GetDurationText();

  // A stereo hold of the last song ends; each song from the second on starts in stereo at key 0.
  effects_->HoldStereo(false);
  if (mainView_ && continuous_ && !firstSong_) mainView_->ResetEffects();
  if (stop_) return false;

  if (songtype::PlaysOnCdgEngine(run.type)) {
    run.engine = Engine::Cdg;
    MCdgPlayer* engine = CdgEngine();
    engine->SetRenderer(PlayerDisplay::Renderer());
    engine->SetOutputDevice(static_cast<uint8_t>(settings_->GetCardSelect()));
    if (!engine->TestSound()) {
      const std::string device = sounddevice::Problem(settings_->GetCardSelect());
      Fail(run, device.empty() ? "Can't Play conditions exist: no sound buffers or play notification problems." : device,
           device.empty() ? MB_OK : MB_ICONERROR);
      return false;
    }
    if (run.type == SongType::Bin) {
      engine->SetBinFile(run.path);
      run.totalFrames = run.size / 4 - run.size / 102;
      CreateDisplay();
      engine->SetRenderer(PlayerDisplay::Renderer());
    } else if (run.type == SongType::Wavg) {
      const std::string cdgPath = songfiles::FindIgnoringCase(songfiles::ReplaceExtension(run.path, ".cdg"));
      if (cdgPath.empty() || !songfiles::ReadWhole(cdgPath, run.cdg) || run.cdg.empty()) {
        Fail(run, "Error opening MP3+G file.", MB_OK);
        return false;
      }
      engine->SetWavFile(run.path, run.cdg.data(), static_cast<uint32_t>(run.cdg.size()));
      run.totalFrames = run.size / 4;
      CreateDisplay();
      engine->SetRenderer(PlayerDisplay::Renderer());
    } else {
      engine->SetWavFile(run.path, nullptr, 0);
      engine->SetRenderer(nullptr);
      run.totalFrames = run.size / 4;
    }
    // The drives' abort event ends the disc read: an abort left from before must not end it at once.
    platform::Event* abort = trackFromDrive_ && mainView_ ? mainView_->DriveAbortEvent() : nullptr;
    if (trackFromDrive_) {
      engine->SetCdTrack(run.trackIndex);
      run.totalFrames = run.size / 4 - run.size / 102;
      if (abort) abort->ResetEvent();
    }
    engine->SetAbortEvent(abort);
    engine->SetTotalFrames(run.totalFrames);
    return true;
  }
  if (run.type == SongType::Unknown) {
    run.failed = true;  // kept in the list, marked, no message
    return false;
  }
  run.engine = Engine::Audio;
  return true;
}

void CPlayer::CreateDisplay() {
  PlayerDisplay::Create();
  displayMade_ = true;
}

void CPlayer::StopDisplay() { PlayerDisplay::Stop(); }

void CPlayer::RemoveTempFiles(SongRun& run) {
  for (const std::string& path : run.tempFiles)
    if (!path.empty()) std::remove(path.c_str());
  run.tempFiles.clear();
}

bool CPlayer::PumpFor(uint32_t ms) {
  if (!playing_ || stop_) return false;
  uipump::Wait wait{std::chrono::milliseconds(ms)};
  wait.step = std::chrono::milliseconds(kWaitPassMs);
  wait.endOnQuit = false;
  wait.cancelRequested = [this] { return !playing_ || stop_; };
  return uipump::PumpUntil([this](std::chrono::milliseconds step) {
    songEvent_.Wait(static_cast<uint32_t>(step.count()));
    return false;
  }, wait) == uipump::End::DeadlinePassed;
}

// ---- Waiting ----------------------------------------------------------------------------------

bool CPlayer::WaitForAudioStart() {
  bool started = false;
  uipump::Wait wait{std::chrono::milliseconds(startDeadlineMs_)};
  wait.step = std::chrono::milliseconds(kWaitPassMs);
  wait.endOnQuit = false;
  wait.cancelRequested = [this] { return !playing_ || stop_; };
  const uipump::End end = uipump::PumpUntil([&](std::chrono::milliseconds step) {
    if (!songEvent_.Wait(static_cast<uint32_t>(step.count())) || !playing_ || stop_) return false;
    // Over already: a song that short has started; a reader that failed has not.
    started = !audio_->IsEndOfStream() ||
              (media::SUCCEEDED(audio_->GetStreamResult()) && media::SUCCEEDED(audio_->GetReaderResult()));
    return true;
  }, wait);
  if (end == uipump::End::DeadlinePassed) platform::DebugTrace("the audio did not start in time\n");
  return end == uipump::End::Done && started;
}

bool CPlayer::SongIsOver(const SongRun& run) const {
  if (run.engine == Engine::Cdg) return cdgEnded_;
  return audio_->IsEndOfStream() && !audio_->IsDeviceOpen();
}

int CPlayer::WaitForSong(SongRun& run) {
  // The audio of a song with pictures waits behind the gate until the display runs. An end that
  // came before is not lost: the end is read from the engines' state, not from the event alone.
  if (HasGraphics(run.type) && run.type != SongType::Bin) {
    playershared::DisplayReady().Wait(0);
    playershared::AudioGate().Set();
  }
  // The song has no deadline of its own: it ends when it is over or is stopped.
  uipump::Wait wait(uipump::kUntilEnded);
  wait.step = std::chrono::milliseconds(kWaitPassMs);
  wait.endOnQuit = false;
  int result = 0;
  uipump::PumpUntil([&](std::chrono::milliseconds step) {
    const bool signalled = songEvent_.Wait(static_cast<uint32_t>(step.count()));
    EnableButtons(true);
    if (!playing_ || stop_) {
      result = signalled ? 0 : 258;
      return true;
    }
    if (SongIsOver(run)) return true;
    const std::string text =
        run.engine == Engine::Cdg ? GetCdgPlayer()->GetTimeText() : audio_->GetTimeText();
    if (RowOf(run.song) >= 0 && text != run.song->GetDurationText()) {
      run.song->SetDuration(text);
      RedrawTime(run.song);
    }
    return false;
  }, wait);
  return result;
}

int CPlayer::WaitAudioOnly(SongRun& run) {
  if (!WaitForAudioStart()) {
    if (playing_ && !stop_) run.failed = true;
    return 258;
  }
  g_audioOnlyStop = 0;
  // The song ends when its audio does: the time text only shows how far it is.
  uipump::Wait wait(uipump::kUntilEnded);
  wait.step = std::chrono::milliseconds(kWaitPassMs);
  wait.endOnQuit = false;
  uipump::PumpUntil([&](std::chrono::milliseconds step) {
    const std::string text = audio_->GetTimeText();
    if (RowOf(run.song) >= 0 && text != run.song->GetDurationText()) {
      run.song->SetDuration(text);
      RedrawTime(run.song);
    }
    songEvent_.Wait(static_cast<uint32_t>(step.count()));
    return !playing_ || stop_ || g_audioOnlyStop || SongIsOver(run);
  }, wait);
  songEvent_.ResetEvent();
  return 0;
}

void CPlayer::FinishSong() {
  if (loader_) {
    loader_->Stop();
    loader_->FreeBuffers();
  }
  loader_.reset();
  PlayerDisplay::FinishViewer(viewerFullScreen_);
}

// ---- Stop -------------------------------------------------------------------------------------

void CPlayer::Stop() {
  StopDisplay();
  playing_ = false;
  stop_ = true;
  // The type of the song under way, if any; no row is needed for it (it may be gone or still CUE).
  if (current_) {
    if (songtype::PlaysOnCdgEngine(currentType_)) {
      if (MCdgPlayer* e = GetCdgPlayer()) e->Stop();
    } else if (IsAudioOnly(currentType_)) {
      g_audioOnlyStop = 1;
    }
  }
  if (audio_) audio_->Stop();
  if (current_ && trackFromDrive_ && mainView_)
    if (platform::Event* abort = mainView_->DriveAbortEvent()) abort->Set();
  if (mainView_) mainView_->ResetEffects();
  songEvent_.Set();
}

void CPlayer::StopForNext() {
  Stop();
  stop_ = false;
  playing_ = false;
}

void CPlayer::StopForRestart() {
  Stop();
  stop_ = false;
  playing_ = false;
  restart_ = true;
}
