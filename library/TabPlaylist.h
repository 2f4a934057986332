#pragma once

#include <atomic>

#include <QCursor>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "library/MySongsSort.h"
#include "library/SystemSound.h"
#include "library/SongListFile.h"
#include "platform/sync/Event.h"
#include "playback/PlayerMainView.h"
#include "shell/UiServices.h"

class CColorButton;
class CColorRadio;
class CDynamicLED;
class CListCtrl_Column_Picker;
class CMySliderControl;
class CPlayList;
class CPlayer;
class CProject;
class CSuperList;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;
class CLevelMeter;
class CAudioRecord;

// My Songs modes.
enum MySongsMode : int { kModeKaraokeFiles = 0, kModeCdgTracks = 1, kModeAudioFiles = 2, kModeCdTracks = 3, kModeNone = 4 };
// The transport state.
enum ViewPlayState : int { kStatePlaying = 1, kStatePaused = 2, kStateRecordingAlone = 3, kStateIdle = 4 };

// The program's one view: My Songs on the left, the Play List with its transport on the right,
// the effects and recording controls below.
class CTabPlaylist : public QWidget, public PlayerMainView {
  Q_OBJECT
 public:
  explicit CTabPlaylist(QWidget* parent = nullptr);
  ~CTabPlaylist() override;

  void OnInitialUpdate();
  void ApplyColors();
  void ApplyListFonts();
  void ApplyToolTips();

  // Accessors of the other screens.
  int GetSourceMode() const { return mode_; }
  void SetSourceMode(int mode);
  int GetPlayState() const { return playState_; }
  // The music volume, read live by the players.
  std::atomic<int>* MusicVolume() { return &volume_; }
  bool FirstLayoutFlag() const { return firstLayout_; }
  void ClearFirstLayoutFlag() { firstLayout_ = false; }

  // My Songs.
  void RefreshMySongs(int mode, bool rebuild);
  void WriteSongListFiles();
  void AppendSongListLine(int mode, const std::string& time, const std::string& title, const std::string& artist,
                          const std::string& path);
  bool EditSongFolders();
  void OnKaraokeFiles();
  void OnAudioFiles();
  // The disc modes: My Songs lists the tracks of the disc in the reading drive.
  void OnCdgTracks();
  void OnCdTracks();
  void ListDiscTracks(int mode);
  // The controls that need a drive: the "CDG" and "CD" radios while the device manager lists
  // one, "Add to Write List" while a writing drive is chosen as well.
  void UpdateDriveControls();
  // "Add to Write List" works while idle, with a write list, for a Play List song that can go on
  // a disc.
  bool CanAddToWriteList() const;
  // The drives were scanned again: a list of disc tracks is read again from the reading drive,
  // so that it (and the Play List) holds only tracks of the disc now in it.
  void OnDrivesChanged();
  void OnRefresh();
  void OnFolders();
  void OnShowAll();
  void OnSearch();
  void OnMySongsColumnClick(int column);
  const std::vector<MySongsRow>& MySongsRows() const { return rows_; }
  bool IsGathering() const { return gathering_; }
  // Closing the window while songs are gathered: the gathering is cancelled, and the window
  // closes once it has ended.
  void CancelGatheringAndClose();

  // Renaming and deleting song files of My Songs.
  bool CanRenameSong() const;
  bool CanDeleteSongs() const;
  void OnDeleteSongs();
  void OnRenameSong();
  // The right-click menu of My Songs at a global position.
  void OnContextMenu(const QPoint& globalPos);

  // The Play List.
  void AddToPlayList();
  void OnMySongsDblClk();
  void OnRemoveFromPlayList();
  void OnAddToWriteList();
  void RemoveSelectedSongs();
  void OnPlayListDrop();
  void OnPlayListItemChanged();
  int NewPlayList();
  CPlayList* GetPlayList() const;

  // Transport.
  void OnPlayStop();
  void StopPlaying();
  void OnNext();
  void OnRestart();
  void OnPlayListDblClk();
  void PlayLoop();
  CPlayer* Player() const { return player_.get(); }

  // What the player asks of the view.
  const std::atomic<int>* GetMusicVolume() override { return &volume_; }
  std::recursive_mutex* GetWaveOutMutex() override { return waveOutMutex_; }
  void ResetEffects() override;
  int GetKey() override { return key_; }
  bool GetVocalRemove() override { return vocalRemove_; }
  int GetChannelMode() override { return channelMode_; }
  void EnableRestartAndNext(bool enable) override;
  void SetPositionRange(int low, int high) override;

  // Effects: key, vocals, channels.
  void OnKey(int key);
  bool SetKey(int key);
  void OnVocalsOriginal();
  void OnVocalsRemove();
  void ShowVocalRadio();
  void OnMultiplex();
  // Recording.
  void OnEnableRecording();
  void OnRecord();
  void OnRecordPause();
  void OnSaveRecording();
  void SetRecordState(int state);
  void SetPauseState(int state);
  void StopRecordingAlone();
  int GetRecordState() const { return recordState_; }
  int GetPauseState() const { return pauseState_; }
  bool IsRecording() const { return recording_; }
  bool TakeWithMusic() const { return takeWithMusic_; }
  CAudioRecord* Recorder() const { return recorder_.get(); }

  // A control of the view by its id (null for none).
  QWidget* Control(int id) const;
  CListCtrl_Column_Picker* MySongs() const { return mySongs_; }
  CSuperList* PlayList() const { return playList_; }
  // The control ids the frame's layout moves, with their widgets.
  const std::map<int, QWidget*>& Controls() const { return controls_; }
  // The tooltip text of a control, empty for none.
  static std::string ToolTipText(int id);
  // The VU meter's bitmap index for a peak level (0-32768) at a volume.
  static int VuMeterStep(int level, int volume, int volumeMax);
  static int MicMeterStep(int peak);
  // Shows a transport glyph ('4' play, '<' stop, ':' next, '9' restart, ';' pause, ' ' none) on a
  // button; its "glyph" property names it.
  static void ShowGlyph(CColorButton* button, char symbol);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  template <typename W>
  W* Add(int id, W* widget, int x, int y, int w, int h);
  QLabel* AddLabel(int id, const char* text, int x, int y, int w, int h);
  void SetUpLists();
  void FillMySongs();
  void EnableModeControls(bool enable);
  void ClearTemporarySongs();
  bool DiscModesAvailable() const;
  void UpdateWriteListButton();
  void ShowBalloon(const std::string& title, const std::string& text, QWidget* anchor, int anchorCode,
                   unsigned options, const std::string& url = {}, int iconId = IDI_EXCLAMATION);
  void SaveColumnWidths();
  static void SizeColumnToHeader(class CListCtrl* list, int column);
  std::vector<int> SelectedMySongsRows() const;
  void SelectMySongsRow(int row);
  std::vector<int> SelectedPlayListRows() const;
  bool IsPlaying() const;

  std::map<int, QWidget*> controls_;
  CListCtrl_Column_Picker* mySongs_ = nullptr;
  CSuperList* playList_ = nullptr;
  QLineEdit* search_ = nullptr;
  CColorButton* playStop_ = nullptr;
  CColorButton* next_ = nullptr;
  CColorButton* restart_ = nullptr;
  CColorButton* add_ = nullptr;
  CColorButton* remove_ = nullptr;
  CMySliderControl* position_ = nullptr;
  CMySliderControl* volumeSlider_ = nullptr;
  CMySliderControl* micSlider_ = nullptr;
  CLevelMeter* vuMeter_ = nullptr;
  CLevelMeter* micMeter_ = nullptr;
  CDynamicLED* recordLed_ = nullptr;
  QCheckBox* enableRecording_ = nullptr;
  std::vector<std::string> playListTips_, mySongsTips_;

  void SetKeyZero();
  void ConnectEffectControls();
  void EnableMicrophoneControls();
  bool StartRecorder();
  void StopRecorder();
  void OnTimer102();
  void OnTimer112();
  void SetDiscMenus(bool enable);
  void SetPlayState(int state);
  bool OverPlayList(const QPoint& globalPos) const;
  void UpdateDragCursor(const QPoint& globalPos);
  void EndDragCursor();
  void UpdateHoverCursor(const QPoint& viewportPos);
  void TellNoMicrophone(bool alone);
  void OnTimer101();

  std::unique_ptr<CProject> project_;
  std::unique_ptr<CPlayer> player_;
  QTimer* timer101_ = nullptr;
  std::vector<MySongsRow> rows_;
  std::string renameTitle_, renameArtist_;
  mysongs::SearchState search_state_;
  bool sortAscending_[4] = {false, false, false, false};

  // Written by the volume slider, read by the engines once per buffer.
  std::atomic<int> volume_{100};
  // Written by the microphone slider, read by the recorder's thread for every buffer.
  std::atomic<int> micLevel_{100};
  std::unique_ptr<CAudioRecord> recorder_;
  QTimer* timer102_ = nullptr;
  QTimer* timer112_ = nullptr;
  bool recordEnabled_ = true;
  bool recording_ = false;
  bool takeWithMusic_ = false;
  bool pauseGlyph_ = false;
  int key_ = 0;
  int mode_ = kModeNone;
  int playState_ = kStateIdle;
  int channelMode_ = 1;
  bool vocalRemove_ = false;
  bool initialising_ = true;
  bool discListing_ = false;
  bool addSucceeded_ = false;
  bool replay_ = false;
  bool userRefresh_ = false;
  bool firstLayout_ = false;
  bool gathering_ = false;
  bool closeAfterGathering_ = false;
  bool removing_ = false;
  bool dragFromMySongs_ = false;
  bool dragCursorShown_ = false;
  QCursor dragOverMySongs_, dragOverPlayList_;
  // No microphone: said once per run while songs play.
  bool micNoticeShown_ = false;
  int recordState_ = 0;
  int pauseState_ = 2;
  platform::Event gatherCancel_{platform::Event::Reset::Manual};
  platform::Event recorderStart_{platform::Event::Reset::Manual};
  std::recursive_mutex* waveOutMutex_ = nullptr;
};

CTabPlaylist* GetMainView();
