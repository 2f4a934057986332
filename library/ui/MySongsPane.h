#pragma once

#include <QCursor>
#include <QObject>
#include <set>
#include <string>
#include <vector>

#include "library/MySongsSort.h"
#include "library/Observers.h"
#include "library/SongListFile.h"
#include "library/ui/ViewCommands.h"
#include "platform/sync/Event.h"

class CListCtrl_Column_Picker;
class MainViewState;
class QLineEdit;
class QPoint;
class ViewControls;

// My Songs: the songs of the song folders (or the tracks of the disc in the reading drive), its
// views (Karaoke or Audio, files or disc tracks), the search, the sort by column, the gathering
// of song information, dragging songs to the Play List, and renaming and deleting song files.
class CMySongsPane : public QObject {
  Q_OBJECT
 public:
  CMySongsPane(MainViewState& state, ViewControls& controls, QObject* parent = nullptr);
  ~CMySongsPane() override;

  void Build();
  void SetUpList();
  void InitialUpdate();
  void SaveProfile() const;
  // The window goes: a drag and a gathering end.
  void ShutDown();

  CListCtrl_Column_Picker* List() const { return list_; }
  // Mode 0 or 2 checks the "Files" radio of the Karaoke or Audio side, 1 or 3 the "CDG" or "CD"
  // radio; any other is refused, and the mode is left at none.
  void SetSourceMode(int mode);
  // The time column as wide as its texts.
  void SizeTimeColumn();
  // Columns without a width of the last run as wide as their headings, in the fonts applied.
  void FitHeadings();
  std::vector<int> SelectedRows() const;
  void SelectRow(int row);

  void RefreshMySongs(int mode, bool rebuild);
  // Closing the window while songs are gathered: the gathering is cancelled, and the window
  // closes once it has ended.
  void CancelGatheringAndClose();
  void WriteSongListFiles();
  void AppendSongListLine(int mode, const std::string& time, const std::string& title, const std::string& artist,
                          const std::string& path);
  bool EditSongFolders();
  void OnKaraokeFiles();
  void OnAudioFiles();
  void OnRefresh();
  void OnFolders();
  void OnShowAll();
  void OnSearch();
  void OnColumnClick(int column);

  // Renaming and deleting song files.
  bool CanRenameSong() const;
  bool CanDeleteSongs() const;
  void OnDeleteSongs();
  void OnRenameSong();
  void OnContextMenu(const QPoint& globalPos);
  // The frame's Rename and Delete.
  ViewCommands Commands();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The mode buttons, Folders, Refresh and the search while songs are gathered (or again after).
  void EnableModeControls(bool enable);
  // The radio of the mode checked, the others not.
  void ShowSourceMode();
  // New rows (the search and the sort start again).
  void ShowRows(std::vector<MySongsRow> rows);
  void FillList();
  // The hand over the rows while idle (the play state changed, or the mouse moved).
  void UpdateHoverCursor();
  void EndDragCursor();
  void UpdateDragCursor(const QPoint& globalPos);
  bool OverPlayList(const QPoint& globalPos) const;
  void UpdateHoverCursorAt(const QPoint& viewportPos);

  MainViewState& state_;
  ViewControls& controls_;
  CListCtrl_Column_Picker* list_ = nullptr;
  QLineEdit* search_ = nullptr;
  std::vector<std::string> tips_;
  std::string renameTitle_, renameArtist_;
  mysongs::SearchState searchState_;
  bool sortAscending_[4] = {false, false, false, false};
  // The Filename column has the default width, not one the user left it at.
  bool fitFilename_ = false;
  // Tells of each folder whose song list could not be written, once a run.
  void TellUnwritten(const std::vector<songlist::Unwritten>& unwritten);
  std::set<std::string> toldUnwritten_;
  bool closeAfterGathering_ = false;
  bool userRefresh_ = false;
  bool dragFromMySongs_ = false;
  bool dragCursorShown_ = false;
  QCursor dragOverMySongs_, dragOverPlayList_;
  platform::Event gatherCancel_{platform::Event::Reset::Manual};
  std::vector<Observers<>::Token> listening_;
};
