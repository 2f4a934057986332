#pragma once

#include <QDialog>
#include <map>

#include "discops/DiscDuplicate.h"
#include "discops/ui/DiscProgressDialog.h"

class QComboBox;
class QLabel;

// Dialog 311 "Duplicate Disc": the reading and writing drives, the working folder of the disc
// image, Start Duplicating and Test.
class CDuplicateDisc : public QDialog {
  Q_OBJECT
 public:
  static constexpr int IDD = 311;

  explicit CDuplicateDisc(QWidget* parent = nullptr);
  ~CDuplicateDisc() override;

  void OnInitDialog();
  int exec() override;
  void Duplicate(bool test);
  CDiscDuplicate& Copier() { return copier_; }
  QWidget* Control(int id) const;

 public slots:
  void accept() override;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool RefuseWhileCopying();
  void ShowFolder();
  void Build();

  QtDiscProgress progress_;
  CDiscDuplicate copier_;
  std::map<int, QWidget*> controls_;
  QComboBox* readers_ = nullptr;
  QComboBox* writers_ = nullptr;
  QLabel* folder_ = nullptr;
};
