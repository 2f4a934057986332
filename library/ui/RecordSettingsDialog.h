#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

// "Record Settings": the recorded-songs folder, the capture device, the microphone boost, the
// feedback guard and the voice offset of the mix.
class CRecordSettings : public QDialog {
  Q_OBJECT
 public:
  explicit CRecordSettings(QWidget* parent);
  void OnOK();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void ShowFolder();
  void ShowOffset();

  QLineEdit* folder_ = nullptr;
  QComboBox* cards_ = nullptr;
  QComboBox* boost_ = nullptr;
  QSlider* offset_ = nullptr;
  QLabel* offsetText_ = nullptr;
  QCheckBox* feedback_ = nullptr;
  QCheckBox* micWithMusic_ = nullptr;
};
