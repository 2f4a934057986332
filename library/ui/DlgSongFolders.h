#pragma once

#include <QDialog>
#include <map>
#include <string>
#include <vector>

#include "shell/SongFolders.h"

class CListCtrl;
class CMyListCtrl;
class QLabel;
class QPushButton;

// "Song Folders": the folders My Songs lists and imports go to, their categories, whether their
// subfolders count, and the default folder. OK means the list was stored (and, opened over My
// Songs, that the user wants the folders scanned again).
class CDlgSongFolders : public QDialog {
  Q_OBJECT
 public:
  enum : int { kSubsColumn = 0, kPathColumn = 1, kCategoryColumn = 2, kDefaultColumn = 3 };

  // mySongs: the My Songs list it was opened over (its font is taken), null at the first start.
  explicit CDlgSongFolders(CListCtrl* mySongs, QWidget* parent = nullptr);
  ~CDlgSongFolders() override;
  int DoModal();
  CMyListCtrl* List() const { return list_; }
  // The rows as they stand.
  std::vector<SongFoldersStruct> Rows() const;

  void OnAdd();
  void OnChange();
  void OnRemove();

 public slots:
  void accept() override;

 protected:
  virtual void SaveLayout();
  virtual void OnSizeLayout();
  void resizeEvent(QResizeEvent* e) override;
  void done(int result) override;

 private:
  void OnInitDialog();
  void AddOrChangeFolder(int row);
  void OnItemChanged();
  void OnSubsChanged();
  void LayoutControls();
  void Balloon(const char* title, const char* text);
  int DefaultRow() const;
  void RememberChecks();

  CListCtrl* mySongs_;
  CMyListCtrl* list_ = nullptr;
  QLabel* text_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* change_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  // The check box of each path as last seen: the row whose box changed is the one that differs.
  std::map<std::string, bool> checks_;
  bool layoutSaved_ = false;
};
