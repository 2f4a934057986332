#pragma once

#include <QFileDialog>
#include <QPoint>
#include <string>

// The system's open dialog turned into a folder chooser: no file name, no read-only box, the
// type list only when a filter is given, an OK button named "Select" that delivers the folder on
// show, and the caption "Choose folder".
class CFolderDialog : public QFileDialog {
  Q_OBJECT
 public:
  // filter: description and pattern pairs separated by "|" ("Songs|*.mp3;*.cdg||"), empty for
  // none. offset: where the dialog goes relative to its centred place, (0, 0) to stay centred.
  CFolderDialog(std::string& result, const std::string& filter = {}, QWidget* parent = nullptr,
                QPoint offset = {});

  void SetInitialDir(const std::string& folder);
  // 1-based, as the open-file structure counts filters.
  void SetFilterIndex(int index);
  int GetFilterIndex() const;
  // IDOK when a folder was chosen, IDCANCEL when the user cancelled.
  int DoModal();
  // The file the dialog ended on when a file was opened by a double click, else empty.
  std::string GetPathName() const { return pathName_; }

  // Turns "description|pattern|..." into Qt's name filters.
  static QStringList NameFilters(const std::string& filter);

 public slots:
  void accept() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void OnInitDone();
  void OnSelect();

  std::string& result_;
  QPoint offset_;
  bool hasFilter_ = false;
  bool adapted_ = false;
  QStringList filters_;
  std::string pathName_;
};
