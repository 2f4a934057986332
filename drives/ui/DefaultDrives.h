#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "drives/DefaultDrivesModel.h"

class CColorButton;
class QtUiServices;
class CZavListCtrl;
class QComboBox;
class QPushButton;
class QTimer;

// Dialog 312 "Select Reading and Writing Drives": the drives with their test state, a test and
// an override button on each row, and the default reading and writing drives.
class CDefaultDrives : public QDialog {
  Q_OBJECT
 public:
  // Null tester: each test reads the disc in the drive.
  explicit CDefaultDrives(QWidget* parent = nullptr, DefaultDrivesModel::Tester tester = nullptr);
  ~CDefaultDrives() override;

  // OnInitDialog, then the modal loop: IDOK after Save, IDCANCEL otherwise.
  int DoModal();
  void OnInitDialog();

  const DefaultDrivesModel& Model() const { return model_; }
  CZavListCtrl* List() const { return list_; }
  CColorButton* TestButton(int row) const;
  QPushButton* OverrideButton(int row) const;
  QComboBox* ReadCombo() const { return read_; }
  QComboBox* WriteCombo() const { return write_; }
  QPushButton* SaveButton() const { return save_; }
  QPushButton* CancelButton() const { return cancel_; }

 public slots:
  void OnOK();
  void OnCancel();
  void reject() override { OnCancel(); }
  void accept() override { OnOK(); }

 private:
  void OnTimer();
  void OnTest(int row);
  void OnOverride(int row);
  void OnTestProcedure();
  void ShowRows();
  void ShowCombos();
  void ShowNotices();
  void CloseIf(bool close, int result);

  DefaultDrivesModel model_;
  CZavListCtrl* list_ = nullptr;
  std::vector<CColorButton*> tests_;
  std::vector<QPushButton*> overrides_;
  QComboBox* read_ = nullptr;
  QComboBox* write_ = nullptr;
  QPushButton* manual_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer* timer_ = nullptr;
  bool filling_ = false;
};

// Makes the dialog the one that Default Drives and the start-up drive check run.
void RegisterDefaultDrivesDialog(QtUiServices& services);
