#pragma once

#include <QDialog>
#include <array>

#include "library/FieldOrderModel.h"

class QButtonGroup;
class QComboBox;
class QLabel;

// "Define Field Order": how song file names are built and read. Mode 1 is the user's dialog;
// mode 0 stores the order it reads (the defaults on a first start) without being shown.
class CFieldOrder : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kFirstPreset = 1026;
  static constexpr std::array<int, FieldOrderModel::kFields> kFieldIds{1296, 1312, 1313, 1314, 1315};
  static constexpr std::array<int, FieldOrderModel::kSeparators> kSeparatorIds{1034, 1035, 1036, 1037};
  static constexpr int kNoteLabel = 1451;

  CFieldOrder(QWidget* parent, int mode);
  int DoModal();
  const FieldOrderModel& Model() const { return model_; }

 public slots:
  void accept() override;

 private:
  void OnInitDialog();
  void OnPreset(int preset);
  void OnFieldChanged(int field);
  void OnSeparatorChanged(int separator);
  // The model's state onto the widgets.
  void UpdateFieldControls();
  bool OnOK();

  int mode_;
  FieldOrderModel model_;
  QButtonGroup* presets_ = nullptr;
  std::array<QComboBox*, FieldOrderModel::kFields> fieldLists_{};
  std::array<QComboBox*, FieldOrderModel::kSeparators> separatorLists_{};
  QLabel* noteLabel_ = nullptr;
  bool updating_ = false;
};
