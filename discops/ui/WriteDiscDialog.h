#pragma once

#include <QDialog>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "discops/ui/DiscProgressDialog.h"
#include "discops/DiscWrite.h"
#include "discops/WriteList.h"
#include "discops/WriteListFiles.h"

class CZavListCtrl;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Dialog 306: the write list, the disc type and media, the list files, the RTF song list, and
// Write CD and Test. The main frame builds one and keeps it; other screens are handed its write
// list (List()) while it is closed.
class CWriteDiscDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int IDD = 306;
  static constexpr const char* kCaption = "Write Disc From ";

  explicit CWriteDiscDialog(QWidget* parent = nullptr);
  ~CWriteDiscDialog() override;

  bool CheckListTime(int seconds, bool fromDialog) { return list_.CheckListTime(seconds, fromDialog); }
  CWriteList& List() { return list_; }
  CDiscWrite& Writer() { return writer_; }
  // Fills the controls from the settings and the write-list file; then shows the dialog.
  void OnInitDialog();
  int exec() override;

  void WriteDisc(bool test);
  // Adds chosen song files with the time check; the rows from the first added one are selected.
  void AddSongFiles(const std::vector<std::string>& paths);
  void OnAddSongs();
  void OnMove(bool up);
  void OnDelete();
  void OnExportRtf();
  void OnSort(int column);
  QWidget* Control(int id) const;
  // The file dialogs of the list-file commands (Qt's unless a test gives its own).
  void SetChooser(ListFileChooser* chooser);

 public slots:
  void accept() override;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  bool RefuseWhileWriting();
  void CloseDialog();
  void Refill();
  void UpdateButtons();
  void UpdateTitle();
  void UpdateRemaining();
  void SelectFrom(int row);
  std::vector<int> Selected() const;
  void Build();
  // The smallest width that shows every text whole.
  void FitWidth();

  CWriteList list_;
  QtDiscProgress progress_;
  CDiscWrite writer_;
  std::unique_ptr<ListFileChooser> ownChooser_;
  ListFileChooser* chooser_ = nullptr;
  std::unique_ptr<CWriteListFiles> files_;
  int discType_ = -1;
  std::map<int, QWidget*> controls_;
  CZavListCtrl* songs_ = nullptr;
  QComboBox* drives_ = nullptr;
  QComboBox* media_ = nullptr;
  QCheckBox* preGap_ = nullptr;
  QLineEdit* remaining_ = nullptr;
  QRadioButton* karaoke_ = nullptr;
  QRadioButton* audio_ = nullptr;
  std::vector<std::string> headerTips_;
  int listButtonsEnd_ = 0;
};
