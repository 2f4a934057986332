#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

class CColorButton;
class CLevelMeter;
class CMySliderControl;
class CPlayList;
class CPlayer;
class CProject;
class CSuperList;
class CTabPlaylist;
class QPoint;
class QTimer;
class ViewControls;

// The Play List and its transport: adding songs from My Songs and removing them, their order,
// Play/Stop, Next and Restart, the play loop, the position slider and the VU meter.
class CPlayListPane : public QObject {
  Q_OBJECT
 public:
  CPlayListPane(CTabPlaylist& view, ViewControls& controls, QObject* parent = nullptr);
  ~CPlayListPane() override;

  // The transport row first, the list after the volume slider that sits in that row.
  void BuildTransport(int x);
  void BuildList(int x);
  // The player, which shows its lyrics in viewer windows.
  void CreatePlayer();
  void SetUpList();
  void InitialUpdate();
  void SaveProfile() const;
  // The player goes, then the list's source.
  void ShutDown();

  CSuperList* List() const { return list_; }
  CPlayList* GetPlayList() const;
  int NewPlayList();
  CPlayer* Player() const { return player_.get(); }
  bool FirstLayoutFlag() const { return firstLayout_; }
  void ClearFirstLayoutFlag() { firstLayout_ = false; }
  std::vector<int> SelectedRows() const;
  bool Contains(const QPoint& globalPos) const;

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
  void EnableRestartAndNext(bool enable);
  void SetPositionRange(int low, int high);

 private:
  void ShowPlayButton(bool playing);
  void OnMeterTimer();

  CTabPlaylist& view_;
  ViewControls& controls_;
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
};
