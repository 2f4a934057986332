#include "playback/player/SongRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/audio/PcmFormat.h"
#include "platform/fs/Fs.h"
#include "platform/log/Log.h"
#include "playback/audio/AudioPlay.h"
#include "playback/cdg/CdgPlayer.h"
#include "playback/player/PlayerDisplay.h"
#include "playback/player/PlayerMainView.h"
#include "playback/player/SoundDeviceCheck.h"
#include "playback/songs/Mp3gZip.h"
#include "playback/songs/Song.h"
#include "playback/songs/SongFiles.h"
#include "playback/songs/SongLoader.h"
#include "shell/SettingsStore.h"
#include "shell/TempFiles.h"
#include "shell/UiServices.h"

namespace media = platform::media;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

using songtype::HasGraphics;
using songtype::IsAudioOnly;

// Sample frames in raw sectors: the frames of all the bytes less the subcode's share of them
// (96 bytes of every 2448, that is one frame's worth in every 102 bytes).
uint64_t RawSectorFrames(uint64_t bytes) {
  constexpr uint64_t kBytesPerSubcodeFrame = pcm::kRawSectorBytes / (pcm::kSectorSubcodeBytes / pcm::kFrameBytes);
  return bytes / pcm::kFrameBytes - bytes / kBytesPerSubcodeFrame;
}

std::string Format(const char* format, const std::string& value) {
  std::vector<char> buf(std::string(format).size() + value.size() + 16);
  std::snprintf(buf.data(), buf.size(), format, value.c_str());
  return buf.data();
}

// What is left of a wait whose deadline is `until`, at most one pass.
milliseconds PassOf(Clock::time_point until, milliseconds budget) {
  const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
  return std::clamp(left, milliseconds(0), budget);
}

uint32_t Ms(milliseconds ms) { return static_cast<uint32_t>(ms.count()); }

}  // namespace

namespace playershared {
platform::Event& DisplayReady() {
  static platform::Event e(platform::Event::Reset::Auto);
  return e;
}
platform::Event& AudioGate() {
  static platform::Event e(platform::Event::Reset::Auto);
  return e;
}
std::atomic<int>& AudioOnlyStop() {
  static std::atomic<int> stop{0};
  return stop;
}
}  // namespace playershared

SongType SongRun::TypeOf(const CSong& song) { return song.GetType(); }

int SongRun::TrackOf(const CSong& song) { return song.GetTrackNumber().value_or(0); }

SongRun::SongRun(const SongRunContext& context, CSong* song, int row)
    : ctx_(context),
      song_(song),
      row_(row),
      type_(TypeOf(*song)),
      title_(song->GetTitle()),
      file_(song->GetPath()),
      timeText_(song->GetDurationText()),
      trackIndex_(TrackOf(*song) - 1) {
  ctx_.list->AddWatcher(this);
}

SongRun::~SongRun() {
  ctx_.list->RemoveWatcher(this);
  // The engine's end callback is this run's: it must not come once the run is gone.
  if (engine_ == Engine::Cdg && engineStarted_ && !cdgEnded_)
    if (MCdgPlayer* e = GetCdgPlayer()) e->Stop();
  if (loader_) loader_->FreeBuffers();
}

void SongRun::SongLeaving(const CSong* song, int row) {
  if (song != song_) return;
  song_ = nullptr;
  row_ = row;
}

void SongRun::Take(Request request) {
  endRequested_ = true;
  // The last request says what follows; a restart asked for stays asked for.
  stopRequested_ = request == Request::Stop;
  if (request == Request::Restart) restartRequested_ = true;
}

bool SongRun::IsPlaying() const { return cued_ && !endRequested_ && state_ != State::Done; }

int SongRun::OnCdgEnd(int, void* user) {
  auto* self = static_cast<SongRun*>(user);
  self->cdgEnded_ = true;
  self->ctx_.songEvent->Set();
  return 1;
}

// ---- The row --------------------------------------------------------------------------------

void SongRun::Redraw() { ctx_.list->RefreshSong(song_); }

void SongRun::UpdateTime(const std::string& text) {
  if (!song_ || text == song_->GetDurationText()) return;
  song_->SetDuration(text);
  ctx_.list->RedrawSongTime(song_);
}

void SongRun::EnableButtons(bool enable) {
  if (ctx_.mainView) ctx_.mainView->EnableRestartAndNext(enable);
}

void SongRun::Fail(const std::string& text, unsigned type) {
  failed_ = true;
  if (!text.empty()) AfxMessageBox(text, type);
}

std::string SongRun::BrokeOffText() const {
  if (FromDrive() && engine_ == Engine::Cdg) {
    const std::string drive = ctx_.settings->GetReaderName();
    return "Track " + std::to_string(trackIndex_ + 1) + " of the disc in the drive" +
           (drive.empty() ? std::string() : " \"" + drive + "\"") +
           " could not be read to its end.\n\nThe disc may have been taken out of the drive, or it is damaged.";
  }
  return "There was an error trying to play the file:\n" + file_ +
         "\n\nIt is damaged, or it was cut short or changed while it played.";
}

// ---- Steps ----------------------------------------------------------------------------------

bool SongRun::Step(milliseconds budget) {
  for (;;) {
    switch (state_) {
      case State::Begin:
        ctx_.songEvent->ResetEvent();
        playershared::DisplayReady().ResetEvent();
        playershared::AudioGate().ResetEvent();
        ctx_.list->SelectRow(row_);
        // The last song's reader is closed before anything of this one begins, so none of its
        // notices can be taken for this song's.
        ctx_.audio->Stop();
        ctx_.audio->StopReader(true);
        state_ = State::Prepare;
        return false;

      case State::Prepare:
        if (stopRequested_) {
          Finish();
          return true;
        }
        prepared_ = Prepare();
        if (!prepared_) {
          if (failed_ && song_) {
            song_->ClearStatusFlags();
            song_->SetErrorFlag();
            Redraw();
          }
          state_ = State::Done;
          return false;
        }
        // The row is CUE while the song begins. Requests from before are over: the restart
        // flag is cleared when the next song starts.
        if (song_) song_->ClearErrorFlag();
        EnableButtons(false);
        if (song_) song_->SetCueFlag();
        cued_ = true;
        endRequested_ = stopRequested_ = restartRequested_ = false;
        Redraw();
        state_ = State::Start;
        return false;

      case State::Start: {
        if (endRequested_) {
          // Next or Stop before the song began: it was passed over, it did not fail.
          EndOfSong();
          return false;
        }
        bool ok;
        if (engine_ == Engine::Cdg) {
          int flags = MCdgPlayer::kFlagAudio | MCdgPlayer::kFlagFromPlayer;
          if (type_ == SongType::Bin || type_ == SongType::Wavg) flags |= MCdgPlayer::kFlagGraphics;
          ok = engineStarted_ = GetCdgPlayer()->Play(flags, 0, 0xFFFFFFFFu, OnCdgEnd, this);
        } else {
          ok = PrepareAndStart();
        }
        if (!ok) {
          state_ = State::StartFailed;
          return false;
        }
        if (ctx_.playMode == 1 && ctx_.mainView) {
          const int64_t high = engine_ == Engine::Cdg ? static_cast<int64_t>(totalFrames_)
                                                      : ctx_.audio->GetDurationMs() * 10000 / 1000000;
          ctx_.mainView->SetPositionRange(0, static_cast<int>(high));
        }
        state_ = HasGraphics(type_) && BeginDisplay() ? State::AwaitAudio : State::MarkPlay;
        continue;
      }

      case State::StartFailed:
        if (!endRequested_) {
          if (song_) {
            song_->ClearCueFlag();
            song_->SetErrorFlag();
          }
          failed_ = true;
          // The user is told of his song, not of a temporary file it was unpacked into; and when
          // no song could be heard at all, of the sound device, the same for every kind of song.
          const std::string device =
              sounddevice::Problem(engine_ == Engine::Cdg ? ctx_.settings->GetCardSelect() : 0);
          AfxMessageBox(device.empty() ? "There was an error trying to play the file:\n" + (file_.empty() ? path_ : file_)
                                       : device,
                        MB_ICONERROR);
          Redraw();
          state_ = State::Ending;
          return false;
        }
        // A request that came while the engine started: the song did not play, and shows it.
        startFailed_ = true;
        EndOfSong();
        return false;

      case State::AwaitAudio:
        switch (AwaitAudioStart(budget)) {
          case AudioStart::Waiting:
            return false;
          case AudioStart::NotStarted:
            if (!endRequested_) failed_ = true;
            state_ = State::MarkPlay;
            continue;
          case AudioStart::Started:
            break;
        }
        playershared::DisplayReady().Set();
        if (const int offset = ctx_.settings->GetOffset(); offset >= 1 && offset <= 5) {
          deadline_ = Clock::now() + milliseconds(offset * 500 + 10);
          state_ = State::OffsetPause;
          continue;
        }
        StartPictures();
        state_ = State::MarkPlay;
        continue;

      case State::OffsetPause:
        if (endRequested_) {
          state_ = State::MarkPlay;
          continue;
        }
        ctx_.songEvent->Wait(Ms(PassOf(deadline_, budget)));
        if (endRequested_) {
          state_ = State::MarkPlay;
          continue;
        }
        if (Clock::now() < deadline_) return false;
        StartPictures();
        state_ = State::MarkPlay;
        continue;

      case State::MarkPlay:
        EnableButtons(false);
        if (song_) {
          song_->ClearCueFlag();
          song_->SetPlayFlag();
          Redraw();
          ctx_.list->ShowSong(song_);
        }
        state_ = State::Started;
        return false;

      case State::Started:
        if (ctx_.startedEvent && !failed_) ctx_.startedEvent->Set();
        if (failed_) {
          waitResult_ = kWaitSignalled;
          Conclude();
          return false;
        }
        if (IsAudioOnly(type_)) {
          deadline_ = Clock::now() + milliseconds(ctx_.startDeadlineMs);
          state_ = State::AwaitAudioOnly;
          continue;
        }
        // The audio of a song with pictures waits behind the gate until the display runs. An
        // end that came before is not lost: the end is read from the engines' state, not from
        // the event alone.
        if (HasGraphics(type_) && type_ != SongType::Bin) {
          playershared::DisplayReady().Wait(0);
          playershared::AudioGate().Set();
        }
        state_ = State::Playing;
        continue;

      case State::Playing: {
        // The song has no deadline of its own: it ends when it is over or is stopped.
        const bool signalled = ctx_.songEvent->Wait(Ms(budget));
        EnableButtons(true);
        if (endRequested_) {
          waitResult_ = signalled ? kWaitSignalled : kWaitTimedOut;
          Conclude();
          return false;
        }
        if (SongIsOver()) {
          waitResult_ = kWaitSignalled;
          Conclude();
          return false;
        }
        UpdateTime(engine_ == Engine::Cdg ? GetCdgPlayer()->GetTimeText() : ctx_.audio->GetTimeText());
        return false;
      }

      case State::AwaitAudioOnly:
        switch (AwaitAudioStart(budget)) {
          case AudioStart::Waiting:
            return false;
          case AudioStart::NotStarted:
            if (!endRequested_) failed_ = true;
            waitResult_ = kWaitTimedOut;
            Conclude();
            return false;
          case AudioStart::Started:
            break;
        }
        playershared::AudioOnlyStop() = 0;
        state_ = State::PlayingAudioOnly;
        continue;

      case State::PlayingAudioOnly:
        // The song ends when its audio does: the time text only shows how far it is.
        UpdateTime(ctx_.audio->GetTimeText());
        ctx_.songEvent->Wait(Ms(budget));
        if (!endRequested_ && !playershared::AudioOnlyStop() && !SongIsOver()) return false;
        ctx_.songEvent->ResetEvent();
        waitResult_ = kWaitSignalled;
        Conclude();
        return false;

      case State::Ending:
        EndOfSong();
        return false;

      case State::Report:
        state_ = State::Done;
        // After the viewer has gone, which may cover the screen.
        if (brokeOff_) {
          AfxMessageBox(BrokeOffText(), MB_ICONERROR);
          return false;
        }
        continue;

      case State::Done:
        Finish();
        return true;
    }
  }
}

// ---- Waiting --------------------------------------------------------------------------------

SongRun::AudioStart SongRun::AwaitAudioStart(milliseconds budget) {
  const bool signalled = ctx_.songEvent->Wait(Ms(PassOf(deadline_, budget)));
  if (endRequested_) return AudioStart::NotStarted;
  if (signalled) {
    // Over already: a song that short has started; a reader that failed has not.
    CAudioPlay* audio = ctx_.audio;
    const bool started = !audio->IsEndOfStream() ||
                         (media::SUCCEEDED(audio->GetStreamResult()) && media::SUCCEEDED(audio->GetReaderResult()));
    return started ? AudioStart::Started : AudioStart::NotStarted;
  }
  if (Clock::now() >= deadline_) {
    platform::DebugTrace("the audio did not start in time\n");
    return AudioStart::NotStarted;
  }
  return AudioStart::Waiting;
}

bool SongRun::SongIsOver() const {
  if (engine_ == Engine::Cdg) return cdgEnded_;
  return ctx_.audio->IsEndOfStream() && !ctx_.audio->IsDeviceOpen();
}

// ---- The end --------------------------------------------------------------------------------

void SongRun::Conclude() {
  platform::DebugTrace("WAIT_OBJECT_%d\n", waitResult_);
  PlayerDisplay::Stop();
  // An engine that ended on its own because its source failed ends the song as ERROR.
  if (!endRequested_ && !failed_) {
    if (engine_ == Engine::Audio)
      failed_ = media::FAILED(ctx_.audio->GetStreamResult()) || media::FAILED(ctx_.audio->GetReaderResult());
    if (engine_ == Engine::Cdg) failed_ = GetCdgPlayer()->GetEndResult() != MCdgPlayer::kEndPlayed;
  }
  if (failed_) {
    if (engine_ == Engine::Audio) ctx_.audio->Stop();
    if (engine_ == Engine::Cdg) GetCdgPlayer()->Stop();
    // A song that broke off is said to have failed, unless the user ended it.
    brokeOff_ = !endRequested_;
  }
  EndOfSong();
}

void SongRun::EndOfSong() {
  ctx_.songEvent->ResetEvent();
  if (loader_) {
    loader_->Stop();
    loader_->FreeBuffers();
  }
  loader_.reset();
  PlayerDisplay::FinishViewer(*ctx_.viewerFullScreen);
  if (song_) {
    song_->ClearStatusFlags();
    if (failed_ || startFailed_)
      song_->SetErrorFlag();
    else
      song_->SetReadyFlag();
    song_->SetDuration(timeText_);
    Redraw();
  }
  state_ = State::Report;
}

void SongRun::Finish() {
  state_ = State::Done;
  RemoveTempFiles();
  cdg_.clear();
  if (stopRequested_) {
    outcome_.stopped = true;
    PlayerDisplay::Delete();
    return;
  }
  // The next song, taken before anything is removed. A song that failed stays in the list.
  CPlayList* list = ctx_.list;
  outcome_.restart = restartRequested_;
  if (!song_) {
    // Removed while it played: what followed it now holds its row.
    outcome_.row = std::min(row_, std::max(0, list->GetCount()));
    outcome_.next = restartRequested_ ? nullptr : list->GetSong(outcome_.row);
  } else if (restartRequested_) {
    outcome_.row = list->RowOf(song_);
    outcome_.next = song_;
  } else if (prepared_ && !failed_ && ctx_.settings->GetRetainSongAfterPlay() == 0) {
    const int at = list->RowOf(song_);
    list->RemoveAt(at);
    outcome_.row = at;
    outcome_.next = list->GetSong(at);
  } else {
    outcome_.row = list->RowOf(song_) + 1;
    outcome_.next = list->GetSong(outcome_.row);
  }
  PlayerDisplay::Delete();
}

void SongRun::RemoveTempFiles() {
  for (const std::string& path : tempFiles_)
    if (!path.empty()) std::remove(path.c_str());
  tempFiles_.clear();
}

// ---- Before the start -----------------------------------------------------------------------

// The path, the checks, the engine and its source.
bool SongRun::Prepare() {
  const std::string temp = ctx_.settings->GetTempFolder();
  if (type_ == SongType::Zip) {
    std::string audio = tempfiles::UniquePath(temp, "temp", ".mp3"), cdg;
    if (temp.empty() || !OpenMp3gZip(file_, audio, cdg, false)) {
      Fail(Format("Error unzipping file '%s'", title_), MB_ICONERROR);
      return false;
    }
    tempFiles_ = {audio, cdg};
    const std::string ext = songfiles::UpperExtension(audio);
    if (ext == "MP3") {
      type_ = SongType::Mp3g;
    } else if (ext == "WMA") {
      type_ = SongType::Wmag;
    } else if (ext == "WAV") {
      type_ = SongType::Wavg;
    } else {
      Fail(Format("Error - unsupported file type: '%s'", title_), MB_ICONERROR);
      return false;
    }
    if (song_) song_->SetInnerType(type_);
    path_ = audio;
  } else {
    path_ = file_;
  }
  if (path_.empty()) {
    Fail(Format("The '%s' file path is missing.", title_), MB_ICONERROR);
    return false;
  }
  if (!FromDrive() && !platform::fs::FileExists(path_)) {
    Fail(Format("The '%s' track file is missing.\n\nThe file may have been renamed, or on a USB hard drive "
                "that is currently not plugged in.",
                path_),
         MB_OK);
    return false;
  }
  if (FromDrive()) {
    int start = 0, sectors = 0;
    if (ctx_.cdgEngine()->QueryTrackExtent(trackIndex_, &start, &sectors) && sectors > 0)
      size_ = static_cast<uint64_t>(sectors) * pcm::kRawSectorBytes;
  } else {
    size_ = platform::fs::FileSize(path_).value_or(0);
  }

  // A stereo hold of the last song ends; each song from the second on starts in stereo at key 0.
  ctx_.effects->HoldStereo(false);
  if (ctx_.mainView && ctx_.continuous && !ctx_.firstSong) ctx_.mainView->ResetEffects();

  if (songtype::PlaysOnCdgEngine(type_)) {
    engine_ = Engine::Cdg;
    MCdgPlayer* engine = ctx_.cdgEngine();
    engine->SetRenderer(PlayerDisplay::Renderer());
    engine->SetOutputDevice(static_cast<uint8_t>(ctx_.settings->GetCardSelect()));
    if (!engine->TestSound()) {
      const std::string device = sounddevice::Problem(ctx_.settings->GetCardSelect());
      Fail(device.empty() ? "Can't Play conditions exist: no sound buffers or play notification problems." : device,
           device.empty() ? MB_OK : MB_ICONERROR);
      return false;
    }
    if (type_ == SongType::Bin) {
      engine->SetBinFile(path_);
      totalFrames_ = RawSectorFrames(size_);
      CreateDisplay();
      engine->SetRenderer(PlayerDisplay::Renderer());
    } else if (type_ == SongType::Wavg) {
      const std::string cdgPath = songfiles::FindIgnoringCase(songfiles::ReplaceExtension(path_, ".cdg"));
      if (cdgPath.empty() || !songfiles::ReadWhole(cdgPath, cdg_) || cdg_.empty()) {
        Fail("Error opening MP3+G file.", MB_OK);
        return false;
      }
      engine->SetWavFile(path_, cdg_.data(), static_cast<uint32_t>(cdg_.size()));
      totalFrames_ = size_ / pcm::kFrameBytes;
      CreateDisplay();
      engine->SetRenderer(PlayerDisplay::Renderer());
    } else {
      engine->SetWavFile(path_, nullptr, 0);
      engine->SetRenderer(nullptr);
      totalFrames_ = size_ / pcm::kFrameBytes;
    }
    // The drives' abort event ends the disc read: an abort left from before must not end it at once.
    platform::Event* abort = FromDrive() && ctx_.mainView ? ctx_.mainView->DriveAbortEvent() : nullptr;
    if (FromDrive()) {
      engine->SetCdTrack(trackIndex_);
      totalFrames_ = RawSectorFrames(size_);
      if (abort) abort->ResetEvent();
    }
    engine->SetAbortEvent(abort);
    engine->SetTotalFrames(totalFrames_);
    return true;
  }
  if (type_ == SongType::Unknown) {
    failed_ = true;  // kept in the list, marked, no message
    return false;
  }
  engine_ = Engine::Audio;
  return true;
}

void SongRun::CreateDisplay() {
  PlayerDisplay::Create(ctx_.viewers);
  displayMade_ = true;
}
