#pragma once

#include <QObject>
#include <atomic>
#include <memory>

#include "library/Observers.h"

class CAudioRecord;
class CDynamicLED;
class CLevelMeter;
class CMySliderControl;
class MainViewState;
class QCheckBox;
class QTimer;
class ViewControls;

// The main view's recorder: "Enable Recording", the microphone level and meter, Record and its
// pause, the recording LED and "Save As...". It records the microphone alone, or with the songs
// while the Play List plays.
class CRecorderPane : public QObject {
  Q_OBJECT
 public:
  CRecorderPane(MainViewState& state, ViewControls& controls, QObject* parent = nullptr);
  ~CRecorderPane() override;

  // The frame first: the other controls lie on it (and "Add to Write List" between them).
  void BuildFrame(int x);
  void Build(int x);
  void InitialUpdate();
  void SaveProfile() const;
  // A take recorded alone is kept: it ends here.
  void ShutDown();

  void OnEnableRecording();
  void OnRecord();
  void OnRecordPause();
  void OnSaveRecording();
  void SetRecordState(int state);
  void SetPauseState(int state);
  // Recording alone ends (the take is kept): the transport is idle again.
  void StopRecordingAlone();
  bool IsRecording() const { return recording_; }
  bool TakeWithMusic() const { return takeWithMusic_; }
  CAudioRecord* Recorder() const { return recorder_.get(); }

 private:
  // The Play List starts its songs: the take, when recording is enabled, runs with them from the
  // moment the player sets the start event.
  void SongsStarting();
  // The songs are over: the take ends with them.
  void SongsEnded();
  void EnableMicrophoneControls();
  bool StartRecorder();
  void StopRecorder();
  void TellNoMicrophone(bool alone);
  void OnMeterTimer();
  void OnPauseBlinkTimer();

  MainViewState& state_;
  ViewControls& controls_;
  CMySliderControl* micSlider_ = nullptr;
  CLevelMeter* micMeter_ = nullptr;
  CDynamicLED* recordLed_ = nullptr;
  QCheckBox* enableRecording_ = nullptr;
  QTimer* meterTimer_ = nullptr;
  QTimer* pauseBlinkTimer_ = nullptr;
  // Written by the microphone slider, read by the recorder's thread for every buffer.
  std::atomic<int> micLevel_{100};
  std::unique_ptr<CAudioRecord> recorder_;
  bool recordEnabled_ = true;
  bool recording_ = false;
  bool takeWithMusic_ = false;
  bool pauseGlyph_ = false;
  // No microphone: said once per run while songs play.
  bool micNoticeShown_ = false;
  Observers<>::Token songsStarting_, songsEnded_;
};
