#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "library/ui/MainViewModes.h"
#include "library/MySongsSort.h"
#include "library/SongListFile.h"
#include "library/ui/ViewControls.h"
#include "playback/player/PlayerMainView.h"

class CAudioRecord;
class CColorButton;
class CDiscModesPane;
class CEffectsPane;
class CListCtrl_Column_Picker;
class CMySongsPane;
class CPlayList;
class CPlayListPane;
class CPlayer;
class CRecorderPane;
class CSuperList;
class EffectSettings;

// The program's one view: My Songs on the left, the Play List with its transport on the right,
// the effects and recording controls below. Each group of controls is a pane with one job; the
// view owns them, puts their controls on its one surface, keeps the play state they share and
// passes the commands on to them.
class CTabPlaylist : public QWidget, public PlayerMainView {
  Q_OBJECT
 public:
  explicit CTabPlaylist(QWidget* parent = nullptr);
  ~CTabPlaylist() override;

  void OnInitialUpdate();
  void ApplyColors();
  void ApplyListFonts();
  void ApplyToolTips();

  CMySongsPane& MySongsPane() const { return *mySongs_; }
  CPlayListPane& PlayListPane() const { return *playList_; }
  CEffectsPane& EffectsPane() const { return *effects_; }
  CRecorderPane& RecorderPane() const { return *recorder_; }
  CDiscModesPane& DiscModesPane() const { return *discModes_; }

  // Accessors of the other screens.
  int GetSourceMode() const;
  void SetSourceMode(int mode);
  int GetPlayState() const { return playState_; }
  // The play state with what follows it: the frame's disc commands, "Add to Write List" and the
  // hand over My Songs.
  void SetPlayState(int state);
  bool IsPlaying() const { return playState_ == kStatePlaying || playState_ == kStatePaused; }
  bool FirstLayoutFlag() const;
  void ClearFirstLayoutFlag();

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
  bool IsListingDisc() const;
  // The controls that need a drive: the "CDG" and "CD" radios while the device manager lists
  // one, "Add to Write List" while a writing drive is chosen as well.
  void UpdateDriveControls();
  // "Add to Write List" works while idle, with a write list, for a Play List song that can go on
  // a disc.
  bool CanAddToWriteList() const;
  void UpdateWriteListButton();
  void SetDiscMenus(bool enable);
  // The drives were scanned again: a list of disc tracks is read again from the reading drive,
  // so that it (and the Play List) holds only tracks of the disc now in it.
  void OnDrivesChanged();
  void OnRefresh();
  void OnFolders();
  void OnShowAll();
  void OnSearch();
  void OnMySongsColumnClick(int column);
  const std::vector<MySongsRow>& MySongsRows() const;
  bool IsGathering() const;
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
  std::vector<int> SelectedPlayListRows() const;
  bool OverPlayList(const QPoint& globalPos) const;

  // Transport.
  void OnPlayStop();
  void StopPlaying();
  void OnNext();
  void OnRestart();
  void OnPlayListDblClk();
  void PlayLoop();
  CPlayer* Player() const;
  // The play loop starts its songs and ends them: what the other panes do meanwhile.
  void SongsStarting();
  void SongsEnded();

  // What the player asks of the view.
  EffectSettings* Effects() override;
  std::recursive_mutex* GetWaveOutMutex() override { return waveOutMutex_; }
  void ResetEffects() override;
  void EnableRestartAndNext(bool enable) override;
  void SetPositionRange(int low, int high) override;
  platform::Event* DriveAbortEvent() override;

  // Effects: key, vocals, channels.
  int GetKey() const;
  bool GetVocalRemove() const;
  int GetChannelMode() const;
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
  int GetRecordState() const;
  int GetPauseState() const;
  bool IsRecording() const;
  bool TakeWithMusic() const;
  CAudioRecord* Recorder() const;

  // A control of the view by its id (null for none).
  QWidget* Control(int id) const { return controls_.Control(id); }
  CListCtrl_Column_Picker* MySongs() const;
  CSuperList* PlayList() const;
  // The control ids the frame's layout moves, with their widgets.
  const std::map<int, QWidget*>& Controls() const { return controls_.All(); }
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

 private:
  void BuildControls();
  void SaveColumnWidths();

  ViewControls controls_{this};
  std::unique_ptr<CEffectsPane> effects_;
  std::unique_ptr<CMySongsPane> mySongs_;
  std::unique_ptr<CPlayListPane> playList_;
  std::unique_ptr<CRecorderPane> recorder_;
  std::unique_ptr<CDiscModesPane> discModes_;
  int playState_ = kStateIdle;
  bool initialising_ = true;
  std::recursive_mutex* waveOutMutex_ = nullptr;
};

CTabPlaylist* GetMainView();
