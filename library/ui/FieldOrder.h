#pragma once

#include <QDialog>
#include <array>

#include "library/FieldOrderModel.h"
#include "resources/resource.h"

class QButtonGroup;
class QComboBox;
class QLabel;

// "Define Field Order": how song file names are built and read. Mode 1 is the user's dialog;
// mode 0 stores the order it reads (the defaults on a first start) without being shown.
class CFieldOrder : public QDialog {
  Q_OBJECT
 public:
  // The field and separator lists' ids from left to right.
  static constexpr std::array<int, FieldOrderModel::kFields> kFieldIds{
      IDC_FIELD_ORDER_FIELD1, IDC_FIELD_ORDER_FIELD2, IDC_FIELD_ORDER_FIELD3, IDC_FIELD_ORDER_FIELD4,
      IDC_FIELD_ORDER_FIELD5};
  static constexpr std::array<int, FieldOrderModel::kSeparators> kSeparatorIds{
      IDC_FIELD_ORDER_SEPARATOR1, IDC_FIELD_ORDER_SEPARATOR2, IDC_FIELD_ORDER_SEPARATOR3, IDC_FIELD_ORDER_SEPARATOR4};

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
