#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

// "Rename Song": the new title and artist of one song. Works on the caller's two strings, which
// hold the song's texts on entry and the trimmed new ones after OK.
class CRenameDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxChars = 63;

  CRenameDlg(std::string& title, std::string& artist, QWidget* parent = nullptr);
  int DoModal();
  QLineEdit* TitleEdit() const { return title_; }
  QLineEdit* ArtistEdit() const { return artist_; }

 public slots:
  void accept() override;

 private:
  void OnInitDialog();
  void FitEdits();

  std::string& titleText_;
  std::string& artistText_;
  QLineEdit* title_ = nullptr;
  QLineEdit* artist_ = nullptr;
};
