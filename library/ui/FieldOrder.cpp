/*
 * Builds the field-order dialog and keeps its widgets in step with a FieldOrderModel. The
 * constructor lays out the preset radios, a combo box per field with a separator box after each of
 * the first kSeparators fields, the note, and Save and Cancel, then loads the model. Each user
 * change goes to the model first (ChoosePreset, ChooseField or ChooseSeparator).
 * UpdateFieldControls then rewrites every widget from the model, with updating_ set so the
 * handlers ignore anything that fires during the rewrite. Save goes through OnOK, which reads the
 * controls into the model, checks them, asks when needed and stores them.
 */
#include "library/ui/FieldOrder.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "resources/resource.h"
#include "shell/UiServices.h"
#include "shell/ui/FixedDialogSize.h"

CFieldOrder::CFieldOrder(QWidget* parent, int mode) : QDialog(parent), mode_(mode) {
  setObjectName("FieldOrderDlg");
  setWindowTitle("Define Field Order");
  FixSizeWhenShown(this);
  auto* top = new QVBoxLayout(this);
  auto* presetLabel = new QLabel("Select a &Preset:", this);
  top->addWidget(presetLabel);
  presets_ = new QButtonGroup(this);
  auto* presetGrid = new QGridLayout;
  // Presets fill the grid by columns of three: preset 4 goes to row 4 % 3 = 1, column 4 / 3 = 1.
  for (int p = 0; p < FieldOrderModel::kPresets; ++p) {
    auto* b = new QRadioButton(FieldOrderModel::kPresetNames[p], this);
    b->setObjectName(QString::number(IDC_FIELD_ORDER_FIRST_PRESET + p));
    presets_->addButton(b, p);
    presetGrid->addWidget(b, p % 3, p / 3);
  }
  top->addLayout(presetGrid);
  // The labels' marked letters move the focus to what they name, and show as the platform shows
  // mnemonics.
  presetLabel->setBuddy(presets_->button(0));
  auto* custom = new QLabel(
      "Custom design your filename field order below by clicking each field from left to right and select the "
      "correct fields and delimiters in the order they are in your filenames.",
      this);
  custom->setWordWrap(true);
  top->addWidget(custom);
  auto* orderLabel = new QLabel("Field &Order:", this);
  top->addWidget(orderLabel);
  auto* row = new QHBoxLayout;
  for (int f = 0; f < FieldOrderModel::kFields; ++f) {
    fieldLists_[f] = new QComboBox(this);
    fieldLists_[f]->setObjectName(QString::number(kFieldIds[f]));
    row->addWidget(fieldLists_[f]);
    // activated fires only when the user picks an entry, and each handler also returns while
    // updating_ is set, so refilling the lists does not call back into the model.
    connect(fieldLists_[f], &QComboBox::activated, this, [this, f] { OnFieldChanged(f); });
    if (f < FieldOrderModel::kSeparators) {
      separatorLists_[f] = new QComboBox(this);
      separatorLists_[f]->setObjectName(QString::number(kSeparatorIds[f]));
      // A blank would show as nothing, and " - " as "-": each blank shows as the sign for one.
      for (const char* s : FieldOrderModel::kSeparatorEntries)
        separatorLists_[f]->addItem(QString::fromUtf8(s).replace(' ', QChar(0x2423)));
      row->addWidget(separatorLists_[f]);
      connect(separatorLists_[f], &QComboBox::activated, this, [this, f] { OnSeparatorChanged(f); });
    }
  }
  orderLabel->setBuddy(fieldLists_[0]);
  top->addLayout(row);
  noteLabel_ = new QLabel("Important Note:", this);
  noteLabel_->setObjectName(QString::number(IDC_FIELD_ORDER_NOTE_LABEL));
  QFont bold = noteLabel_->font();
  bold.setPixelSize(16);
  bold.setWeight(QFont::Bold);
  noteLabel_->setFont(bold);
  QPalette red = noteLabel_->palette();
  red.setColor(QPalette::WindowText, QColor(255, 0, 0));
  noteLabel_->setPalette(red);
  top->addWidget(noteLabel_);
  auto* note = new QLabel(
      "The field order you define is used: 1) to name files when importing CD tracks, and\n2) when displaying song "
      "names in the My Songs list and the Write Disc list.\nOnce you set the field order, it is recommended you do "
      "not change it.",
      this);
  note->setObjectName(QString::number(IDC_FIELD_ORDER_NOTE));
  top->addWidget(note);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* save = new QPushButton("&Save", this);
  save->setObjectName(QString::number(IDOK));
  save->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName(QString::number(IDCANCEL));
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  top->addLayout(buttons);
  connect(save, &QPushButton::clicked, this, &CFieldOrder::accept);
  connect(cancel, &QPushButton::clicked, this, &CFieldOrder::reject);
  connect(presets_, &QButtonGroup::idClicked, this, &CFieldOrder::OnPreset);
  // Runs last, so every list and radio already exists when UpdateFieldControls writes to it.
  OnInitDialog();
}

void CFieldOrder::OnInitDialog() {
  model_.Load();
  UpdateFieldControls();
}

int CFieldOrder::DoModal() {
  // Mode 0 stores at once; only a stored order that does not pass shows the dialog.
  if (mode_ == 0 && OnOK()) return IDOK;
  return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CFieldOrder::UpdateFieldControls() {
  updating_ = true;
  for (int f = 0; f < FieldOrderModel::kFields; ++f) {
    QComboBox* list = fieldLists_[f];
    // Each field's items are rebuilt from the model's current lists on every update, so a list
    // always offers what the model now allows for that field.
    list->clear();
    for (const std::string& entry : model_.lists[f]) list->addItem(QString::fromStdString(entry));
    list->setCurrentIndex(model_.selection[f]);
    list->setEnabled(model_.fieldEnabled[f]);
  }
  for (int s = 0; s < FieldOrderModel::kSeparators; ++s) {
    // The separator lists were filled once in the constructor from kSeparatorEntries; only their
    // index and enabled state follow the model.
    separatorLists_[s]->setCurrentIndex(model_.separators[s]);
    separatorLists_[s]->setEnabled(model_.separatorEnabled[s]);
  }
  // No preset matches: no radio button is on.
  presets_->setExclusive(false);
  // A model preset that matches no button id leaves every radio unchecked, which only works while
  // the group is non-exclusive.
  for (QAbstractButton* b : presets_->buttons()) b->setChecked(presets_->id(b) == model_.preset);
  presets_->setExclusive(true);
  updating_ = false;
}

void CFieldOrder::OnPreset(int preset) {
  if (updating_) return;
  model_.ChoosePreset(preset);
  UpdateFieldControls();
}

void CFieldOrder::OnFieldChanged(int field) {
  if (updating_) return;
  // The text is passed rather than the index, because a field's entries are rebuilt from the model
  // and can change between updates.
  model_.ChooseField(field, fieldLists_[field]->currentText().toStdString());
  UpdateFieldControls();
}

void CFieldOrder::OnSeparatorChanged(int separator) {
  if (updating_) return;
  // The index is passed, not the text, because the shown text has its blanks replaced by the blank
  // sign.
  model_.ChooseSeparator(separator, separatorLists_[separator]->currentIndex());
  UpdateFieldControls();
}

bool CFieldOrder::OnOK() {
  model_.ReadControls();
  int focus = 0;
  // CheckSave also writes into focus the index of the field to point at when it reports an empty
  // field.
  switch (model_.CheckSave(&focus)) {
    case FieldOrderModel::SaveCheck::kEmptyField:
      // Focus is set before the box opens, so the faulty field has the focus once the box closes.
      fieldLists_[focus]->setFocus();
      GetUiServices().MessageBox("There is an error in your selections.\nPlease check them and try again.",
                                 "Melodane", MB_OK | MB_ICONINFORMATION, this);
      return false;
    case FieldOrderModel::SaveCheck::kNeedsConfirmation:
      // Any answer but Yes returns false: nothing is stored and the dialog stays open.
      if (GetUiServices().MessageBox(
              "Without at least one field set to 'Artist' or 'Title', you will not see\nthe Artist's name or the "
              "Song Title in the Songs List, Play List or\nWrite Disk List.\n\nAre you sure you want to continue "
              "with these settings?",
              "Melodane", MB_YESNO, this) != IDYES)
        return false;
      break;
    case FieldOrderModel::SaveCheck::kOk:
      break;
  }
  // Reached only on kOk, or on kNeedsConfirmation after the user answered Yes.
  model_.Store();
  return true;
}

void CFieldOrder::accept() {
  // Save and the default-button Enter both end here, so the dialog closes only after a successful
  // OnOK; Cancel goes to reject and stores nothing.
  if (OnOK()) QDialog::accept();
}
