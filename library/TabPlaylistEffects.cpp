// The main view's effect controls (key, vocals, channels) and its recording controls.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTimer>

#include "library/AudioRecord.h"
#include "library/LevelMeter.h"
#include "library/SaveRecording.h"
#include "library/SongFiles.h"
#include "library/TabPlaylist.h"
#include "platform/registry/Registry.h"
#include "playback/PlayList.h"
#include "playback/Player.h"
#include "playback/Song.h"
#include "resources/resource.h"
#include "shell/HintBalloon.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"
#include "shell/Util.h"
#include "shell/controls/ColorButton.h"
#include "shell/controls/ColorRadio.h"
#include "shell/controls/DynamicLED.h"
#include "shell/controls/MySliderControl.h"

namespace {
constexpr long kGreen = 0x00FF00, kRed = 0x0000FF, kYellow = 0x00FFFF, kBlack = 0x000000;
constexpr int kLedRed = 2001, kLedBlue = 2003, kLedRound = 3001, kBlinkMs = 500;
}  // namespace

// The two timers are created here, and SetPauseState, StartRecorder and StopRecorder call them
// through timer112_ and timer102_, so this must run before any of those.
void CTabPlaylist::ConnectEffectControls() {
  // Each button's id is mapped to a key offset by id - 1249: 1244 gives -5, 1249 gives 0 and 1254
  // gives +5. This is the same 1249 + k numbering that SetKey uses to check the radios.
  for (int id = 1244; id <= 1254; ++id)
    connect(static_cast<QAbstractButton*>(controls_[id]), &QAbstractButton::clicked, this,
            [this, id] { OnKey(id - 1249); });
  connect(static_cast<QAbstractButton*>(controls_[1044]), &QAbstractButton::clicked, this,
          &CTabPlaylist::OnVocalsOriginal);
  connect(static_cast<QAbstractButton*>(controls_[1006]), &QAbstractButton::clicked, this,
          &CTabPlaylist::OnVocalsRemove);
  connect(static_cast<QAbstractButton*>(controls_[1007]), &QAbstractButton::clicked, this, &CTabPlaylist::OnMultiplex);
  connect(enableRecording_, &QCheckBox::clicked, this, &CTabPlaylist::OnEnableRecording);
  connect(static_cast<QAbstractButton*>(controls_[1008]), &QAbstractButton::clicked, this, &CTabPlaylist::OnRecord);
  connect(static_cast<QAbstractButton*>(controls_[1454]), &QAbstractButton::clicked, this,
          &CTabPlaylist::OnRecordPause);
  connect(static_cast<QAbstractButton*>(controls_[1001]), &QAbstractButton::clicked, this,
          &CTabPlaylist::OnSaveRecording);
  // timer102_ refreshes the microphone meter every 50 ms while recording. timer112_ flashes the
  // pause glyph every 500 ms while paused.
  timer102_ = new QTimer(this);
  timer102_->setInterval(50);
  connect(timer102_, &QTimer::timeout, this, &CTabPlaylist::OnTimer102);
  timer112_ = new QTimer(this);
  timer112_->setInterval(500);
  connect(timer112_, &QTimer::timeout, this, &CTabPlaylist::OnTimer112);
}

// ----- Key, vocals, channels -----

void CTabPlaylist::OnKey(int key) {
  // Without a player the click changes nothing: the setting, key_ and the radios all stay as they
  // were. With a player, SetKey below sends the key to it a second time.
  if (!player_) return;
  player_->SetKey(key);
  GetSettings()->SetKeyChange(key);
  key_ = key;
  SetKey(key);
}

// A key outside -5..5 returns false and leaves the player and the radios untouched. Otherwise
// exactly the radio for the key is checked and the other ten are cleared.
bool CTabPlaylist::SetKey(int key) {
  if (key < -5 || key > 5) return false;
  if (player_) player_->SetKey(key);
  for (int k = -5; k <= 5; ++k) static_cast<CColorRadio*>(controls_[1249 + k])->SetCheck(k == key);
  return true;
}

void CTabPlaylist::OnVocalsOriginal() {
  // The player is told only on an actual change. The radios are redrawn either way, so a click on
  // an already checked radio still leaves the pair consistent.
  if (vocalRemove_) {
    vocalRemove_ = false;
    if (player_) player_->SetVocalRemove(false);
  }
  ShowVocalRadio();
}

void CTabPlaylist::OnVocalsRemove() {
  if (!vocalRemove_) {
    // The vocal remover works on both channels: a multiplex choice goes back to stereo first.
    if (channelMode_ != 1) {
      // Any value other than 1 or 3 sends OnMultiplex to its stereo branch, so 4 never reaches the
      // player. OnMultiplex also clears vocalRemove_ and turns the remover off, which is why the
      // flag is set to true only after this call.
      channelMode_ = 4;
      OnMultiplex();
    }
    vocalRemove_ = true;
    if (player_) {
      player_->SetVocalRemove(true);
      // The fade is started only when the remover is switched on, never when it is switched off.
      player_->StartVocalFade(true);
    }
  }
  ShowVocalRadio();
}

void CTabPlaylist::ShowVocalRadio() {
  static_cast<CColorRadio*>(controls_[1006])->SetCheck(vocalRemove_);
  static_cast<CColorRadio*>(controls_[1044])->SetCheck(!vocalRemove_);
}

// Each press cycles 1 → 3 → 2 → 1, and any other value goes to 1. The vocal remover is switched
// off before the channel mode changes.
void CTabPlaylist::OnMultiplex() {
  vocalRemove_ = false;
  ShowVocalRadio();
  if (player_) player_->SetVocalRemove(false);
  auto* button = static_cast<CColorButton*>(controls_[1007]);
  if (channelMode_ == 1) {
    channelMode_ = 3;
    button->setText("Vocal Right");
    button->SetColours(kBlack, kYellow);
  } else if (channelMode_ == 3) {
    channelMode_ = 2;
    button->setText("Vocal Left");
    button->SetColours(kBlack, kYellow);
  } else {
    channelMode_ = 1;
    button->setText("Stereo");
    button->SetColours(kBlack, kGreen);
  }
  if (player_) player_->SetChannelMode(channelMode_);
}

// ----- Recording -----

void CTabPlaylist::EnableMicrophoneControls() {
  // These controls are enabled whatever recordEnabled_ holds. The Record button is reset only when
  // nothing is playing.
  GetSettings()->SetDisplayMicState(1);
  controls_[1397]->setEnabled(true);
  micSlider_->setEnabled(true);
  micMeter_->show();
  recordLed_->SetLED(kLedRed, kLedRound, kBlinkMs);
  recordLed_->StopBlinking();
  if (playState_ == kStateIdle) SetRecordState(0);
}

void CTabPlaylist::OnEnableRecording() {
  recordEnabled_ = enableRecording_->isChecked();
  // The choice is stored in the profile, so it holds across runs.
  platform::reg::WriteProfileInt("Default", "RecordEnabled", recordEnabled_ ? 1 : 0);
  controls_[1397]->setEnabled(recordEnabled_);
  micSlider_->setEnabled(recordEnabled_);
  // In state 2 the Record button stays disabled, so toggling the checkbox during playback cannot
  // re-enable it.
  if (recordState_ != 2) controls_[1008]->setEnabled(recordEnabled_);
  micMeter_->setVisible(recordEnabled_);
  // Unchecking disables Pause and Save. Checking again leaves them disabled until a recording
  // state or a finished take enables them.
  if (!recordEnabled_) {
    controls_[1454]->setEnabled(false);
    controls_[1001]->setEnabled(false);
  }
}

// State 0 shows Record, 1 shows Stop, and 2 disables the button. An unknown state shows a balloon
// and leaves recordState_ and the pause button unchanged. Pause follows the new state: state 1
// gives pause state 0 (enabled, not paused), and every other state gives 2 (disabled).
void CTabPlaylist::SetRecordState(int state) {
  auto* button = static_cast<CColorButton*>(controls_[1008]);
  switch (state) {
    case 0:
      button->setText("Record");
      button->SetColours(kBlack, kGreen);
      button->setEnabled(recordEnabled_);
      break;
    case 1:
      button->setText("Stop");
      button->SetColours(kBlack, kRed);
      button->setEnabled(recordEnabled_);
      break;
    case 2:
      button->setEnabled(false);
      break;
    default:
      ShowBalloon("Unknown Record State", "This is a software problem. Please contact ZAV.", button, 0, 0x0808);
      return;
  }
  recordState_ = state;
  SetPauseState(state == 1 ? 0 : 2);
}

void CTabPlaylist::SetPauseState(int state) {
  auto* button = static_cast<CColorButton*>(controls_[1454]);
  if (state < 0 || state > 2) {
    ShowBalloon("Unknown Pause State", "This is a software problem. Please contact ZAV.", button, 0, 0x0808);
    return;
  }
  pauseState_ = state;
  // The flash timer is stopped and the steady glyph is restored on every call, so leaving state 1
  // never leaves the blank glyph showing.
  timer112_->stop();
  ShowGlyph(button, ';');
  button->setEnabled(state != 2);
  if (state == 1) {
    // Starting from false makes the first tick, 500 ms later, show the blank glyph.
    pauseGlyph_ = false;
    timer112_->start();
  }
}

// Each 50 ms tick reads the current microphone level from the settings and turns it into a meter
// step.
void CTabPlaylist::OnTimer102() { micMeter_->SetStep(MicMeterStep(GetSettings()->GetMicLevel())); }

void CTabPlaylist::OnTimer112() {
  auto* button = static_cast<CColorButton*>(controls_[1454]);
  // Alternates the pause button between the ';' glyph and a blank, giving the flash.
  pauseGlyph_ = !pauseGlyph_;
  ShowGlyph(button, pauseGlyph_ ? ' ' : ';');
}

bool CTabPlaylist::StartRecorder() {
  // The recorder is created on first use and kept for later takes.
  if (!recorder_) recorder_ = std::make_unique<CAudioRecord>();
  // The level source is installed before recording starts and is removed again if the start fails.
  CAudioRecord::SetLevelSource(&micLevel_);
  const int result = recorder_->StartRecord(&recorderStart_);
  if (result != 0) {
    CAudioRecord::SetLevelSource(nullptr);
    // An idle play state means Record was pressed with no song playing. The LED and the record
    // state are left for the caller to restore.
    TellNoMicrophone(playState_ == kStateIdle);
    return false;
  }
  recording_ = true;
  recordLed_->StartBlinking();
  timer102_->start();
  return true;
}

void CTabPlaylist::TellNoMicrophone(bool alone) {
  if (alone) {
    // Record was pressed for the microphone alone: each press is answered.
    ShowHintBalloon("No Microphone",
                    "No microphone could be opened for recording.\nPlug one in, or choose another in\n"
                    "Tools > Record Settings, and press Record again.",
                    Control(1008), 0, IDI_EXCLAMATION, 0x0808);
    return;
  }
  // Songs play on without recording; a run without a microphone hears of it once, not at every
  // Play, and the balloon does not hold the song back as a message box would.
  if (micNoticeShown_) return;
  micNoticeShown_ = true;
  ShowHintBalloon("No Microphone",
                  "No microphone could be opened, so the songs play without recording.\nTo stop recording, "
                  "uncheck \"Enable Recording\".",
                  enableRecording_, 6, IDI_EXCLAMATION, 0x0808);
}

void CTabPlaylist::StopRecorder() {
  timer102_->stop();
  micMeter_->SetStep(0);
  // Without a recorder the result is 1 and is handled as a failed take.
  const int result = recorder_ ? recorder_->StopRecord() : 1;
  CAudioRecord::SetLevelSource(nullptr);
  recording_ = false;
  recordLed_->SetLED(kLedRed, kLedRound, kBlinkMs);
  recordLed_->StopBlinking();
  // On failure Save stays disabled. On success Save is enabled only while recording is still
  // enabled.
  if (result != 0) {
    // Nothing to save: the take is not whole.
    controls_[1001]->setEnabled(false);
    AfxMessageBox("The recording could not be completed in\n" + CAudioRecord::GetTakePath() + ".");
    return;
  }
  controls_[1001]->setEnabled(recordEnabled_);
}

void CTabPlaylist::OnRecord() {
  // A press while a song plays or is paused only disables the Record button (state 2).
  if (playState_ == kStatePlaying || playState_ == kStatePaused) {
    SetRecordState(2);
    return;
  }
  if (recordState_ == 0) {
    // Resetting and then setting the event means the recorder sees it already set when it begins.
    recorderStart_.ResetEvent();
    // Alone, the take is written from the first buffer.
    recorderStart_.Set();
    recordLed_->SetLED(kLedBlue, kLedRound, kBlinkMs);
    // The LED is blue while the recorder starts and goes back to red if the start fails.
    if (!StartRecorder()) {
      recordLed_->SetLED(kLedRed, kLedRound, kBlinkMs);
      SetRecordState(0);
      return;
    }
    SetPlayState(kStateRecordingAlone);
    for (int id : {1159, 1001, 1033}) controls_[id]->setEnabled(false);
    SetRecordState(1);
  } else if (recordState_ == 1) {
    // Save is offered only if StopRecorder left it enabled, which needs a whole take with
    // recording still enabled.
    StopRecordingAlone();
    if (controls_[1001]->isEnabled()) OnSaveRecording();
  }
}

void CTabPlaylist::StopRecordingAlone() {
  // This does nothing unless the recording was started alone. Control 1001 is not re-enabled here,
  // because StopRecorder sets it from the take's outcome.
  if (playState_ != kStateRecordingAlone) return;
  SetPlayState(kStateIdle);
  for (int id : {1159, 1033}) controls_[id]->setEnabled(true);
  StopRecorder();
  // Clearing takeWithMusic_ makes the save dialog receive 0 for this take.
  takeWithMusic_ = false;
  SetRecordState(0);
}

void CTabPlaylist::OnRecordPause() {
  // Pause applies only while a take is running (state 1). Otherwise the button is disabled.
  if (!recorder_ || recordState_ != 1) {
    SetPauseState(2);
    return;
  }
  // Pause and resume alternate between states 0 and 1, and the LED's blinking follows them.
  if (pauseState_ == 0) {
    recorder_->PauseRecord();
    recordLed_->StopBlinking();
    SetPauseState(1);
  } else if (pauseState_ == 1) {
    recorder_->ResumeRecord();
    recordLed_->StartBlinking();
    SetPauseState(0);
  }
}

void CTabPlaylist::OnSaveRecording() {
  // The stored path is cleared first, so a path from an earlier save cannot be picked up if the
  // dialog stores none.
  saverecording::ClearSavedPath();
  if (GetUiServices().RunDialog(IDD_SAVE_RECORDED_SONG, this, takeWithMusic_ ? 1 : 0) != IDOK) return;
  const std::string path = saverecording::SavedPath();
  CPlayList* list = GetPlayList();
  // A confirmed dialog that leaves no path, or a missing playlist, adds nothing.
  if (path.empty() || !list) return;
  CUtil* util = GetUtil();
  std::string artist, title, discId, track;
  util->GetSongInfo(path, artist, title, discId, track);
  auto song = std::make_unique<CSong>();
  // The new entry is a WAV at the saved path with track "-1". Its duration is read from the file
  // and formatted as minutes and seconds.
  song->SetDuration(songfiles::FormatMinSec(util->GetSongDuration(path)));
  song->SetTitle(title);
  song->SetArtist(artist);
  song->SetPath(path);
  song->SetType("WAV");
  song->SetTrack("-1");
  song->SetReadyFlag();
  list->AddSong(std::move(song));
  OnPlayListItemChanged();
}
