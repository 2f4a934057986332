#pragma once

#include <QDialog>
#include <string>

class QLineEdit;
class QListWidget;
class QPushButton;

// "Save Recorded Song": names the take, then mixes it with the music it was recorded over, or
// copies it when it was recorded alone, into the recorded-songs folder.
class CSaveRecordedSongDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CSaveRecordedSongDialog(QWidget* parent);
  void SetWithMusic(bool withMusic) { withMusic_ = withMusic; }
  // The saved file, once the dialog closed with OK.
  const std::string& GetDestPath() const { return destPath_; }

  void OnOK();

 private:
  void ShowRecordFolder();
  void ListRecordedSongs();
  void OnBrowse();
  void StayOnName();

  std::string folder_;
  std::string destPath_;
  bool withMusic_ = false;
  QLineEdit* folderBox_ = nullptr;
  QListWidget* songs_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* fieldOrder_ = nullptr;
  QPushButton* save_ = nullptr;
};
