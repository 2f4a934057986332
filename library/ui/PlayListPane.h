#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "library/Observers.h"
#include "library/ui/ViewCommands.h"
#include "playback/player/PlayerViewer.h"

class CColorButton;
class CLevelMeter;
class CMySliderControl;
class CPlayList;
class CPlayer;
class CProject;
class CSuperList;
class MainViewState;
class QTimer;
class ViewControls;

// The Play List and its transport: adding songs from My Songs and removing them, their order,
// Play/Stop, Next and Restart, the play loop, the position slider and the VU meter.
class CPlayListPane : public QObject {
  Q_OBJECT
 public:
  CPlayListPane(MainViewState& state, ViewControls& controls, PlayerViewerFactory viewers, QObject* parent = nullptr);
  ~CPlayListPane() override;

  // The transport row first, the list after the volume slider that sits in that row.
  void BuildTransport(int x);
  void BuildList(int x);
  // The player, which asks the view's state for what it needs while it plays.
  void CreatePlayer();
  void SetUpList();
  void InitialUpdate();
  void SaveProfile() const;
  // The player goes, then the list's source.
  void ShutDown();

  CSuperList* List() const { return list_; }
  // A new, empty Play List; 0 when none could be made.
  int NewPlayList();
  CPlayer* Player() const { return player_.get(); }
  bool FirstLayoutFlag() const { return firstLayout_; }
  void ClearFirstLayoutFlag() { firstLayout_ = false; }
  // The frame's keys that reach the Play List and its transport.
  ViewCommands Commands();

  void AddToPlayList();
  void OnMySongsDblClk();
  void OnRemoveFromPlayList();
  void RemoveSelectedSongs();
  void OnPlayListDrop();
  void OnPlayListItemChanged();

  void OnPlayStop();
  void StopPlaying();
  void OnNext();
  void OnRestart();
  void OnPlayListDblClk();
  void PlayLoop();

 private:
  void EnableRestartAndNext(bool enable);
  void SetPositionRange(int low, int high);
  std::vector<int> SelectedRows() const;
  void ShowPlayButton(bool playing);
  void OnMeterTimer();

  MainViewState& state_;
  ViewControls& controls_;
  PlayerViewerFactory viewers_;
  CSuperList* list_ = nullptr;
  CColorButton* playStop_ = nullptr;
  CColorButton* next_ = nullptr;
  CColorButton* restart_ = nullptr;
  CColorButton* add_ = nullptr;
  CColorButton* remove_ = nullptr;
  CMySliderControl* position_ = nullptr;
  CLevelMeter* vuMeter_ = nullptr;
  QTimer* meterTimer_ = nullptr;
  std::vector<std::string> tips_;
  std::unique_ptr<CProject> project_;
  std::unique_ptr<CPlayer> player_;
  bool addSucceeded_ = false;
  bool replay_ = false;
  bool removing_ = false;
  bool firstLayout_ = false;
  std::vector<Observers<>::Token> listening_;
  Observers<bool>::Token restartAndNext_;
  Observers<int, int>::Token positionRange_;
};
