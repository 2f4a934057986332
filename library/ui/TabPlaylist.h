#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "library/MainViewState.h"
#include "library/ui/MainViewHost.h"
#include "library/ui/ViewCommands.h"
#include "library/ui/ViewControls.h"

class CDiscModesPane;
class CEffectsPane;
class CListCtrl_Column_Picker;
class CMySongsPane;
class CPlayListPane;
class CRecorderPane;
class CSuperList;

// The program's one view: My Songs on the left, the Play List with its transport on the right,
// the effects and recording controls below. Each group of controls is a pane with one job; the
// view builds them on its one surface and owns them, their controls and the state they share.
class CTabPlaylist : public QWidget {
  Q_OBJECT
 public:
  explicit CTabPlaylist(MainViewHost host, QWidget* parent = nullptr);
  ~CTabPlaylist() override;

  void OnInitialUpdate();
  // The background colour, the list fonts and the tooltips of every pane, after their settings
  // changed.
  void ApplyColors();
  void ApplyListFonts();
  void ApplyToolTips();

  MainViewState& State() { return state_; }
  const MainViewState& State() const { return state_; }
  CMySongsPane& MySongsPane() const { return *mySongs_; }
  CPlayListPane& PlayListPane() const { return *playList_; }
  CEffectsPane& EffectsPane() const { return *effects_; }
  CRecorderPane& RecorderPane() const { return *recorder_; }
  CDiscModesPane& DiscModesPane() const { return *discModes_; }
  // The commands of the frame's menus and keys that the panes serve.
  const ViewCommands& Commands() const { return commands_; }

  // A control of the view by its id (null for none).
  QWidget* Control(int id) const { return controls_.Control(id); }
  CListCtrl_Column_Picker* MySongs() const;
  CSuperList* PlayList() const;
  // The control ids the frame's layout moves, with their widgets.
  const std::map<int, QWidget*>& Controls() const { return controls_.All(); }
  // The tooltip text of a control, empty for none.
  static std::string ToolTipText(int id);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildControls();
  void SaveProfile();

  // Before the panes: they hold it until they go.
  MainViewState state_;
  ViewControls controls_{this};
  std::unique_ptr<CEffectsPane> effects_;
  std::unique_ptr<CMySongsPane> mySongs_;
  std::unique_ptr<CPlayListPane> playList_;
  std::unique_ptr<CRecorderPane> recorder_;
  std::unique_ptr<CDiscModesPane> discModes_;
  ViewCommands commands_;
  bool initialising_ = true;
};

// The main view, which the program names when it makes it; null when there is none.
CTabPlaylist* GetMainView();
void SetMainView(CTabPlaylist* view);
