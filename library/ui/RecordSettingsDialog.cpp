/*
 * A dialog for the recording settings: the recorded song folder, the capture card, the microphone
 * boost, the microphone mix offset in seconds, feedback prevention and playing the microphone with
 * the music. The constructor builds the widgets, loads the current values from the settings store
 * and the profile, and connects the controls. OK stores the boost, feedback, card and offset, then
 * accepts. The two check boxes are also stored as they are clicked, and Browse goes through the
 * recording-folder check. Cancel rejects without storing the boost, the card or the offset.
 */
#include "library/ui/RecordSettingsDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "library/RecordSettingsRules.h"
#include "platform/audio/WaveIn.h"
#include "platform/registry/Registry.h"
#include "resources/ControlName.h"
#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"
#include "shell/ui/UtilWindow.h"
#include "shell/ui/FixedDialogSize.h"

CRecordSettings::CRecordSettings(QWidget* parent) : QDialog(parent) {
  setObjectName("RecordSettings");
  setWindowTitle("Record Settings");
  FixSizeWhenShown(this);
  auto* outer = new QVBoxLayout(this);
  auto* group = new QGroupBox("Recorded Song Folder...");
  auto* row = new QHBoxLayout(group);
  folder_ = new QLineEdit;
  folder_->setObjectName(ControlName(IDC_RECORD_SETTINGS_FOLDER));
  folder_->setReadOnly(true);
  // The dialog filters the box's events so it can shorten the path again on each resize.
  folder_->installEventFilter(this);
  folder_->setMinimumWidth(300);
  auto* browse = new QPushButton("Browse...");
  browse->setObjectName(ControlName(IDC_RECORD_SETTINGS_BROWSE));
  row->addWidget(folder_, 1);
  row->addWidget(browse);
  outer->addWidget(group);

  auto* form = new QFormLayout;
  cards_ = new QComboBox;
  cards_->setObjectName(ControlName(IDC_RECORD_SETTINGS_CARD));
  form->addRow("Select Card:", cards_);
  boost_ = new QComboBox;
  boost_->setObjectName(ControlName(IDC_RECORD_SETTINGS_BOOST));
  // The boost list's order is the index that recordsettings::BoostIndex and BoostValue convert to
  // and from the stored boost.
  for (const char* name : recordsettings::kBoostNames) boost_->addItem(name);
  form->addRow("Microphone Level Boost:", boost_);
  auto* sliderRow = new QHBoxLayout;
  offset_ = new QSlider(Qt::Horizontal);
  offset_->setObjectName(ControlName(IDC_RECORD_SETTINGS_OFFSET));
  // The offset runs from -10 to 10; its label comes from recordsettings::OffsetText.
  offset_->setRange(-10, 10);
  offset_->setSingleStep(1);
  offset_->setPageStep(2);
  offsetText_ = new QLabel;
  offsetText_->setObjectName(ControlName(IDC_RECORD_SETTINGS_OFFSET_TEXT));
  sliderRow->addWidget(offset_, 1);
  sliderRow->addWidget(offsetText_);
  sliderRow->addWidget(new QLabel("seconds"));
  form->addRow("Microphone Mix Adjust:", sliderRow);
  outer->addLayout(form);
  feedback_ = new QCheckBox("Prevent feedback squeal");
  feedback_->setObjectName(ControlName(IDC_RECORD_SETTINGS_FEEDBACK));
  micWithMusic_ = new QCheckBox("Play microphone with music");
  micWithMusic_->setObjectName(ControlName(IDC_RECORD_SETTINGS_MIC_WITH_MUSIC));
  outer->addWidget(feedback_);
  outer->addWidget(micWithMusic_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton("OK");
  ok->setObjectName(ControlName(IDOK));
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel");
  cancel->setObjectName(ControlName(IDCANCEL));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  outer->addLayout(buttons);

  // Opening.
  CSettingsStore* s = GetSettings();
  ShowFolder();
  boost_->setCurrentIndex(recordsettings::BoostIndex(s->GetSoftwareBoost()));
  // The capture devices, by name, in the numbering the recorder opens.
  const std::vector<std::string> devices = platform::audio::GetInputDeviceNames();
  // With no capture devices the list holds a single "None", so it never has an index of -1.
  if (devices.empty()) cards_->addItem("None");
  for (const std::string& d : devices) cards_->addItem(QString::fromStdString(d));
  int card = s->GetCardSelect();
  // A stored card outside the device list falls back to the first device. Example: card 3 with two
  // devices gives 0.
  if (card < 0 || card >= static_cast<int>(devices.size())) card = 0;
  cards_->setCurrentIndex(card);
  feedback_->setChecked(s->GetPhaseInvert() != 0);
  micWithMusic_->setChecked(s->GetMicMusicOut() != 0);
  // A stored value outside the slider's range is clamped, e.g. 15 gives 10.
  offset_->setValue(std::clamp(platform::reg::GetProfileInt("Default", "MicrophoneAdjust", 0), -10, 10));
  ShowOffset();

  connect(offset_, &QSlider::valueChanged, this, &CRecordSettings::ShowOffset);
  connect(browse, &QPushButton::clicked, this, [this] {
    // The shown folder is refreshed only when CheckRecordFolder returns true.
    if (GetUtil()->CheckRecordFolder(true)) ShowFolder();
  });
  // These two are stored at once, also when the dialog is then cancelled.
  connect(feedback_, &QCheckBox::clicked, this, [this] { GetSettings()->SetPhaseInvert(feedback_->isChecked() ? 1 : 0); });
  connect(micWithMusic_, &QCheckBox::clicked, this,
          [this] { GetSettings()->SetMicMusicOut(micWithMusic_->isChecked() ? 1 : 0); });
  connect(ok, &QPushButton::clicked, this, &CRecordSettings::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CRecordSettings::ShowFolder() {
  const std::string folder = GetSettings()->GetCurRecordFolder();
  // The path is shortened to fit the box; the tooltip keeps it whole.
  FitPathToWindow(folder_, folder);
  folder_->setToolTip(QString::fromStdString(folder));
}

bool CRecordSettings::eventFilter(QObject* watched, QEvent* e) {
  // Shortened again to each width the layout gives the box.
  if (watched == folder_ && e->type() == QEvent::Resize) ShowFolder();
  return QDialog::eventFilter(watched, e);
}

// Runs at opening and on each slider change, so the label always matches the slider.
void CRecordSettings::ShowOffset() { offsetText_->setText(QString::fromStdString(recordsettings::OffsetText(offset_->value()))); }

void CRecordSettings::OnOK() {
  CSettingsStore* s = GetSettings();
  s->SetSoftwareBoost(recordsettings::BoostValue(boost_->currentIndex()));
  s->SetPhaseInvert(feedback_->isChecked() ? 1 : 0);
  // The card index is never stored below 0.
  s->SetCardSelect(std::max(0, cards_->currentIndex()));
  // A settings write that fails is told once by the settings-file notice.
  (void)platform::reg::WriteProfileInt("Default", "MicrophoneAdjust", offset_->value());
  accept();
}
