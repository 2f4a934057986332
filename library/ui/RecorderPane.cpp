/*
 * Runs the recorder controls of the main view. Build creates and wires the widgets, and
 * InitialUpdate loads the profile values and the starting states. After that, clicks and the
 * shared state's song-start and song-end notifications move the record state between 0 (Record
 * ready), 1 (recording alone, button reads Stop) and 2 (Record disabled while songs play). The
 * pause state follows: record state 1 makes it 0 (available) and any other makes it 2 (disabled).
 * StartRecorder and StopRecorder pair the CAudioRecord with micLevel_ as its level source, the LED
 * blinking and the meter timer, and a take that ends well enables Save As.
 */
#include "library/ui/RecorderPane.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QTimer>

#include "library/AudioRecord.h"
#include "library/MainViewState.h"
#include "library/MeterSteps.h"
#include "library/ui/LevelMeter.h"
#include "library/ui/MainViewLooks.h"
#include "library/SaveRecording.h"
#include "library/SongFiles.h"
#include "library/ui/ViewControls.h"
#include "platform/registry/Registry.h"
#include "playback/audio/MusicTap.h"
#include "playback/player/PlayList.h"
#include "playback/songs/Song.h"
#include "resources/resource.h"
#include "shell/HintBalloon.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"
#include "shell/Util.h"
#include "shell/controls/ColorButton.h"
#include "shell/controls/DynamicLED.h"
#include "shell/controls/MySliderControl.h"

using namespace mainview;

namespace {
// The LED ids and blink period handed to every SetLED call in this file.
constexpr int kLedRed = 2001, kLedBlue = 2003, kLedRound = 3001, kBlinkMs = 500;
}  // namespace

CRecorderPane::CRecorderPane(MainViewState& state, ViewControls& controls, QObject* parent)
    : QObject(parent), state_(state), controls_(controls) {
  // The handlers run on the shared state's notifications; the tokens are kept as members for as
  // long as the pane lives.
  songsStarting_ = state_.songsStarting.Add([this] { SongsStarting(); });
  songsEnded_ = state_.songsEnded.Add([this] { SongsEnded(); });
}

CRecorderPane::~CRecorderPane() { ShutDown(); }

void CRecorderPane::ShutDown() {
  // Only a take in progress is stopped. The level source StartRecorder pointed at micLevel_ is
  // unhooked before the pane and its atomic go away.
  if (recorder_ && recorder_->IsRecording()) recorder_->StopRecord();
  CAudioRecord::SetLevelSource(nullptr);
}

void CRecorderPane::BuildFrame(int x) {
  // A box from y 360 to 440, around the controls that Build places between y 388 and 436.
  controls_.Add(IDC_RECORD_FRAME, new QLabel, x, 360, 348, 80)->setFrameStyle(QFrame::Box | QFrame::Sunken);
}

void CRecorderPane::Build(int x) {
  QWidget* surface = controls_.Surface();
  enableRecording_ = controls_.Add(IDC_ENABLE_RECORDING, new QCheckBox("Enable Recording"), x + 8, 388, 130, 20);
  // The label as wide as its text in this desktop's font; the slider takes what is left before
  // the meter.
  const int micLabel = std::max(70, QFontMetrics(surface->font()).horizontalAdvance("Microphone:") + 4);
  controls_.AddLabel(IDC_MIC_LABEL, "Microphone:", x + 8, 414, micLabel, 18);
  // The slider takes what the label leaves of 150 px. With the 70 px floor, the slider runs from
  // x+78 to x+158 and is 80 px wide; the meter above it starts at x+150 but ends at y 404.
  micSlider_ = controls_.Add(IDC_MIC_LEVEL, new CMySliderControl(Qt::Horizontal), x + 8 + micLabel, 414,
                             150 - micLabel, 22);
  micMeter_ = controls_.Add(IDC_MIC_METER, new CLevelMeter(12), x + 150, 390, 100, 14);
  auto* record = controls_.Add(IDC_RECORD, new CColorButton, x + 164, 410, 56, 24);
  record->setText("Record");
  auto* pause = controls_.Add(IDC_RECORD_PAUSE, new CColorButton, x + 224, 410, 28, 24);
  ShowGlyph(pause, ';');
  recordLed_ = controls_.Add(IDC_RECORD_LED, new CDynamicLED, x + 256, 414, 16, 16);
  // Its text and the edges the button draws inside.
  const int saveWidth = std::max(64, QFontMetrics(surface->font()).horizontalAdvance("Save As...") + 8);
  auto* save = controls_.Add(IDC_SAVE_AS, new CColorButton, x + 276, 410, saveWidth, 24);
  save->setText("Save As...");

  // Each move is stored at once, during a take too, because micLevel_ is the level source handed
  // to CAudioRecord.
  connect(micSlider_, &QSlider::valueChanged, this, [this](int v) { micLevel_ = v; });
  connect(enableRecording_, &QCheckBox::clicked, this, &CRecorderPane::OnEnableRecording);
  connect(record, &QAbstractButton::clicked, this, &CRecorderPane::OnRecord);
  connect(pause, &QAbstractButton::clicked, this, &CRecorderPane::OnRecordPause);
  connect(save, &QAbstractButton::clicked, this, &CRecorderPane::OnSaveRecording);
  // The meter polls every 50 ms, but only between StartRecorder and StopRecorder.
  meterTimer_ = new QTimer(this);
  meterTimer_->setInterval(50);
  connect(meterTimer_, &QTimer::timeout, this, &CRecorderPane::OnMeterTimer);
  // Runs only in pause state 1, alternating the pause glyph every 500 ms.
  pauseBlinkTimer_ = new QTimer(this);
  pauseBlinkTimer_->setInterval(500);
  connect(pauseBlinkTimer_, &QTimer::timeout, this, &CRecorderPane::OnPauseBlinkTimer);
}

void CRecorderPane::InitialUpdate() {
  state_.RecorderStart().ResetEvent();
  controls_.As<CColorButton>(IDC_RECORD_PAUSE)->SetColours(kBlack, kYellow);
  for (int id : {IDC_RECORD, IDC_SAVE_AS}) controls_.As<CColorButton>(id)->SetColours(kBlack, kGreen);
  micSlider_->setRange(0, 100);
  micSlider_->setTickInterval(10);
  micSlider_->setTickPosition(QSlider::TicksBelow);
  micSlider_->setSingleStep(1);
  micSlider_->setPageStep(10);
  // Stored here as well, because setValue emits valueChanged only when the slider's value actually
  // changes.
  micLevel_ = platform::reg::GetProfileInt("Default", "MicrophoneLevel", 100);
  micSlider_->setValue(micLevel_);
  EnableMicrophoneControls();
  micMeter_->SetStep(0);
  enableRecording_->setChecked(platform::reg::GetProfileInt("Default", "RecordEnabled", 1) != 0);
  // Runs after EnableMicrophoneControls has enabled everything, so the saved checkbox value
  // decides the final enabled state of the label, slider, meter and Record.
  OnEnableRecording();
  SetRecordState(0);
  // Save As stays off until a take ends well in StopRecorder.
  controls_.Control(IDC_SAVE_AS)->setEnabled(false);
}

void CRecorderPane::SaveProfile() const {
  // A settings write that fails is told once by the settings-file notice.
  (void)platform::reg::WriteProfileInt("Default", "MicrophoneLevel", micSlider_->value());
}

// Enables the microphone controls unconditionally and sets the LED back to steady red. The Record
// button is reset only while the transport is idle.
void CRecorderPane::EnableMicrophoneControls() {
  GetSettings()->SetDisplayMicState(1);
  controls_.Control(IDC_MIC_LABEL)->setEnabled(true);
  micSlider_->setEnabled(true);
  micMeter_->show();
  recordLed_->SetLED(kLedRed, kLedRound, kBlinkMs);
  recordLed_->StopBlinking();
  if (state_.GetPlayState() == kStateIdle) SetRecordState(0);
}

void CRecorderPane::OnEnableRecording() {
  recordEnabled_ = enableRecording_->isChecked();
  // A settings write that fails is told once by the settings-file notice.
  (void)platform::reg::WriteProfileInt("Default", "RecordEnabled", recordEnabled_ ? 1 : 0);
  controls_.Control(IDC_MIC_LABEL)->setEnabled(recordEnabled_);
  micSlider_->setEnabled(recordEnabled_);
  // During songs (record state 2), checking the box does not re-enable Record.
  if (state_.GetRecordState() != 2) controls_.Control(IDC_RECORD)->setEnabled(recordEnabled_);
  micMeter_->setVisible(recordEnabled_);
  if (!recordEnabled_) controls_.Enable({IDC_RECORD_PAUSE, IDC_SAVE_AS}, false);
}

// State 0 shows a green "Record" button, 1 a red "Stop", and 2 disables the button. Any other
// value shows a balloon and changes neither the shared state nor the pause button.
void CRecorderPane::SetRecordState(int state) {
  auto* button = controls_.As<CColorButton>(IDC_RECORD);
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
      ShowHintBalloon("Unknown Record State", "This is a software problem. Please contact ZAV.", button, 0,
                      IDI_EXCLAMATION, 0x0808);
      return;
  }
  state_.SetRecordState(state);
  // Pausing is offered only during a take recorded alone.
  SetPauseState(state == 1 ? 0 : 2);
}

// Pause state 0 means available, 1 means paused with the glyph blinking, and 2 means disabled.
// Each valid call stops the blinking and restores ';', so leaving state 1 always ends with the
// glyph shown.
void CRecorderPane::SetPauseState(int state) {
  auto* button = controls_.As<CColorButton>(IDC_RECORD_PAUSE);
  if (state < 0 || state > 2) {
    ShowHintBalloon("Unknown Pause State", "This is a software problem. Please contact ZAV.", button, 0,
                    IDI_EXCLAMATION, 0x0808);
    return;
  }
  state_.SetPauseState(state);
  pauseBlinkTimer_->stop();
  ShowGlyph(button, ';');
  button->setEnabled(state != 2);
  if (state == 1) {
    // Starting from false, the first tick, 500 ms later, shows a blank.
    pauseGlyph_ = false;
    pauseBlinkTimer_->start();
  }
}

void CRecorderPane::OnMeterTimer() { micMeter_->SetStep(meters::MicStep(GetSettings()->GetMicLevel())); }

void CRecorderPane::OnPauseBlinkTimer() {
  pauseGlyph_ = !pauseGlyph_;
  ShowGlyph(controls_.As<CColorButton>(IDC_RECORD_PAUSE), pauseGlyph_ ? ' ' : ';');
}

bool CRecorderPane::StartRecorder() {
  // Created on first use and reused for later takes. The level source is set before StartRecord,
  // so the first buffer already has it.
  if (!recorder_) recorder_ = std::make_unique<CAudioRecord>();
  CAudioRecord::SetLevelSource(&micLevel_);
  const int result = recorder_->StartRecord(&state_.RecorderStart());
  if (result != 0) {
    CAudioRecord::SetLevelSource(nullptr);
    // An idle play state means Record was pressed without songs, which selects the per-press
    // balloon in TellNoMicrophone.
    TellNoMicrophone(state_.GetPlayState() == kStateIdle);
    return false;
  }
  recording_ = true;
  recordLed_->StartBlinking();
  meterTimer_->start();
  return true;
}

void CRecorderPane::TellNoMicrophone(bool alone) {
  if (alone) {
    // Record was pressed for the microphone alone: each press is answered.
    ShowHintBalloon("No Microphone",
                    "No microphone could be opened for recording.\nPlug one in, or choose another in\n"
                    "Tools > Record Settings, and press Record again.",
                    controls_.Control(IDC_RECORD), 0, IDI_EXCLAMATION, 0x0808);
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

void CRecorderPane::StopRecorder() {
  meterTimer_->stop();
  micMeter_->SetStep(0);
  // With no recorder, the result is 1 and is handled as a failed take.
  const int result = recorder_ ? recorder_->StopRecord() : 1;
  CAudioRecord::SetLevelSource(nullptr);
  recording_ = false;
  recordLed_->SetLED(kLedRed, kLedRound, kBlinkMs);
  recordLed_->StopBlinking();
  if (result != 0) {
    // Nothing to save: the take is not whole.
    controls_.Control(IDC_SAVE_AS)->setEnabled(false);
    AfxMessageBox("The recording could not be completed in\n" + CAudioRecord::GetTakePath() + ".");
    return;
  }
  // A whole take can be saved only while recording is still enabled.
  controls_.Control(IDC_SAVE_AS)->setEnabled(recordEnabled_);
}

void CRecorderPane::SongsStarting() {
  // Record is disabled first, whether or not a take starts.
  SetRecordState(2);
  if (recordEnabled_) {
    // The take is written from when the music starts: the player sets the event.
    state_.RecorderStart().ResetEvent();
    // The music of every song of the take goes into one file, each at its time.
    if (StartRecorder()) MusicTap::BeginSession();
  }
  // Both stay off for the whole run of songs. SongsEnded re-enables the checkbox, and StopRecorder
  // decides Save As.
  controls_.Enable({IDC_ENABLE_RECORDING, IDC_SAVE_AS}, false);
}

void CRecorderPane::SongsEnded() {
  // A recorder still waiting for the music is let go.
  state_.RecorderStart().Set();
  // A take that never started has nothing to stop and leaves takeWithMusic_ unchanged.
  if (recording_) {
    StopRecorder();
    MusicTap::EndSession();
    // The save dialog is told to mix the take with the music.
    takeWithMusic_ = true;
  }
  controls_.Control(IDC_ENABLE_RECORDING)->setEnabled(true);
  SetRecordState(0);
}

void CRecorderPane::OnRecord() {
  const int playState = state_.GetPlayState();
  // While songs play or are paused, a press only confirms that Record is disabled.
  if (playState == kStatePlaying || playState == kStatePaused) {
    SetRecordState(2);
    return;
  }
  if (state_.GetRecordState() == 0) {
    state_.RecorderStart().ResetEvent();
    // Alone, the take is written from the first buffer.
    state_.RecorderStart().Set();
    // The LED is blue while a take recorded alone is starting, and red again if no microphone
    // opens.
    recordLed_->SetLED(kLedBlue, kLedRound, kBlinkMs);
    if (!StartRecorder()) {
      recordLed_->SetLED(kLedRed, kLedRound, kBlinkMs);
      SetRecordState(0);
      return;
    }
    state_.SetPlayState(kStateRecordingAlone);
    // The transport, Save As and the checkbox are locked for the length of the take.
    controls_.Enable({IDC_PLAY_STOP, IDC_SAVE_AS, IDC_ENABLE_RECORDING}, false);
    SetRecordState(1);
  } else if (state_.GetRecordState() == 1) {
    // Stop: the take ends. When StopRecorder found it whole and recording is enabled, Save As is
    // live and the save dialog opens right away.
    StopRecordingAlone();
    if (controls_.Control(IDC_SAVE_AS)->isEnabled()) OnSaveRecording();
  }
}

void CRecorderPane::StopRecordingAlone() {
  // A no-op unless a take recorded alone is running, so it is harmless from any state.
  if (state_.GetPlayState() != kStateRecordingAlone) return;
  state_.SetPlayState(kStateIdle);
  // Re-enabled before StopRecorder, which then sets Save As by the result of the take.
  controls_.Enable({IDC_PLAY_STOP, IDC_ENABLE_RECORDING}, true);
  StopRecorder();
  // The save dialog copies this take instead of mixing it.
  takeWithMusic_ = false;
  SetRecordState(0);
}

void CRecorderPane::OnRecordPause() {
  // Pause works only for a take recorded alone (record state 1). Any other press disables the
  // pause button. Pause state 2 is ignored below.
  if (!recorder_ || state_.GetRecordState() != 1) {
    SetPauseState(2);
    return;
  }
  if (state_.GetPauseState() == 0) {
    recorder_->PauseRecord();
    recordLed_->StopBlinking();
    SetPauseState(1);
  } else if (state_.GetPauseState() == 1) {
    recorder_->ResumeRecord();
    recordLed_->StartBlinking();
    SetPauseState(0);
  }
}

void CRecorderPane::OnSaveRecording() {
  // Cleared so that a cancelled dialog, or one that saved nothing, leaves no path to read below.
  saverecording::ClearSavedPath();
  // The int passed on is the with-music flag that the registered dialog hands to SetWithMusic.
  if (GetUiServices().RunDialog(IDD_SAVE_RECORDED_SONG, controls_.Surface(), takeWithMusic_ ? 1 : 0) != IDOK) return;
  const std::string path = saverecording::SavedPath();
  CPlayList* list = state_.GetPlayList();
  if (path.empty() || !list) return;
  CUtil* util = GetUtil();
  std::string artist, title, discId, track;
  util->GetSongInfo(path, artist, title, discId, track);
  auto song = std::make_unique<CSong>();
  song->SetDuration(songfiles::FormatMinSec(util->GetSongDuration(path)));
  song->SetTitle(title);
  song->SetArtist(artist);
  song->SetPath(path);
  // The saved file joins the Play List as a ready WAV song with track "-1", timed by its own
  // duration. Listeners are then told a song was added.
  song->SetType(SongType::Wav);
  song->SetTrack("-1");
  song->SetReadyFlag();
  list->AddSong(std::move(song));
  state_.playListSongAdded.Notify();
}
