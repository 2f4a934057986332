#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <string>

#include "discops/import/Importer.h"
#include "shell/UiServices.h"

class CColorRadio;
class CColorStatic;
class CSuperList;
class CWriteList;

// The "Import CD Tracks" dialog: reads the disc of the reading drive, lists its tracks with their
// looked-up names and imports the ticked ones into the default song folder.
class CTabImport : public QDialog {
  Q_OBJECT
 public:
  static constexpr int IDD = 131;

  // writeList: where the Write List button adds the imported songs (the write-disc dialog's);
  // null while there is none.
  explicit CTabImport(QWidget* parent = nullptr, CWriteList* writeList = nullptr);
  ~CTabImport() override;

  int DoModal();
  void OnInitDialog();

  int GetImportKind() const { return kind_; }
  int GetBitrate() const;
  CImporter* Importer() const { return importer_.get(); }
  CSuperList* List() const { return list_; }
  bool ImportRunning() const { return importRunning_; }

  // The buttons and fields, by their control ids.
  void OnReadDisc();
  void OnImport();
  void OnSelectAll();
  void OnKaraoke();
  void OnAudio();
  void OnAutoName();
  void OnFolders();
  void OnPlayList();
  void OnWriteList();
  void OnDriveChange();
  void OnFormatChange();
  void OnDiscIdChange();
  void OnOK();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool FillTrackList();
  void ResetForCd();
  void UpdateFormatControls();
  void UpdateImportedMarks();
  // Karaoke or audio tracks: the radios, the formats offered and the format of that kind.
  void SelectKind(int kind);
  void FillFormats();
  bool LoadEncoder();
  int FormatIndex() const;
  void SetImportControls(bool enabled);
  void Balloon(QWidget* anchor, const char* title, const std::string& text, int icon = IDI_EXCLAMATION);
  void SaveState();
  void ShowFolder();

  CWriteList* songsToWrite_ = nullptr;
  std::unique_ptr<CImporter> importer_;
  CSuperList* list_ = nullptr;
  QPushButton* readDisc_ = nullptr;
  CColorRadio* karaoke_ = nullptr;
  CColorRadio* audio_ = nullptr;
  QComboBox* drives_ = nullptr;
  QComboBox* formats_ = nullptr;
  QLabel* bitrateLabel_ = nullptr;
  QComboBox* bitrates_ = nullptr;
  QLineEdit* discId_ = nullptr;
  QPushButton* folders_ = nullptr;
  CColorStatic* folder_ = nullptr;
  QCheckBox* selectAll_ = nullptr;
  QPushButton* import_ = nullptr;
  QCheckBox* autoName_ = nullptr;
  QLineEdit* prefix_ = nullptr;
  QPushButton* playList_ = nullptr;
  QPushButton* writeList_ = nullptr;
  QPushButton* close_ = nullptr;

  int kind_ = -1;
  int karaokeFormat_ = 0;
  int audioFormat_ = 0;
  std::string brand_, lookedUpDiscId_;
  bool discIdEdited_ = false;
  bool lookup_ = true;
  int trackCount_ = 0;
  bool namesGiven_ = false;
  bool songsAdded_ = false;
  bool importRunning_ = false;
  bool encoder_ = false;
  bool saved_ = false;
  std::string importFolder_;
};

// Shows the import's progress in the program's progress window.
std::unique_ptr<ImportProgressView> MakeImportProgressWindow(QWidget* owner);
