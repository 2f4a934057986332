/*
 * A Qt dialog over DefaultDrivesModel: a list of the drives with a status column, a test and an
 * override button for each row, and combos for the default reading and writing drives. The model
 * holds all state; after each action the dialog copies it onto the widgets with ShowRows,
 * ShowCombos and ShowNotices. A 250 ms timer calls the model's Tick, which updates the test
 * buttons' text and Save's enabling. DoModal must be used to show it, since it runs OnInitDialog,
 * which builds the columns and buttons, before exec. Closing goes through CloseIf, which closes
 * only when the model's Save or Cancel allows it.
 */
#include "drives/ui/DefaultDrives.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "drives/DeviceManager.h"
#include "shell/Util.h"
#include "resources/resource.h"
#include "shell/ui/QtUiServices.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"
#include "shell/controls/ColorButton.h"
#include "shell/controls/ZavListCtrl.h"
#include "shell/ui/FixedDialogSize.h"

namespace {

constexpr int kTimerMs = 250;
constexpr int kTestColumn = 2;
constexpr int kOverrideColumn = 3;

// The tooltip is set only when tips are on; with tips off the widget keeps what it had.
void Tip(QWidget* w, int id, bool on) {
  if (on) w->setToolTip(QString::fromStdString(DefaultDrivesModel::TooltipText(id)));
}

}  // namespace

// The widgets are built here, but the list's columns, rows and row buttons wait for OnInitDialog,
// after the model's Init.
CDefaultDrives::CDefaultDrives(QWidget* parent, DefaultDrivesModel::Tester tester)
    : QDialog(parent), model_(GetDeviceManager(), GetSettings(), std::move(tester)) {
  setWindowTitle("Select Reading and Writing Drives");
  setObjectName("CDefaultDrives");
  FixSizeWhenShown(this);
  auto* layout = new QVBoxLayout(this);
  list_ = new CZavListCtrl(this, IDC_DRIVES_LIST);
  list_->setObjectName("list");
  layout->addWidget(list_);
  manual_ = new QPushButton("Read Absolute Test Procedure", this);
  manual_->setObjectName("manual");
  layout->addWidget(manual_);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Default reading drive:", this), 0, 0);
  read_ = new QComboBox(this);
  read_->setObjectName("readCombo");
  read_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  grid->addWidget(read_, 0, 1);
  grid->addWidget(new QLabel("Default writing drive:", this), 1, 0);
  write_ = new QComboBox(this);
  write_->setObjectName("writeCombo");
  write_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  grid->addWidget(write_, 1, 1);
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  save_ = new QPushButton("Save", this);
  save_->setObjectName("save");
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("cancel");
  buttons->addWidget(save_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  resize(560, 360);

  connect(save_, &QPushButton::clicked, this, &CDefaultDrives::OnOK);
  connect(cancel_, &QPushButton::clicked, this, &CDefaultDrives::OnCancel);
  connect(manual_, &QPushButton::clicked, this, &CDefaultDrives::OnTestProcedure);
  // filling_ keeps the combos' refill in ShowCombos from reaching the model as a choice.
  connect(read_, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
    if (!filling_) model_.SelectRead(i);
  });
  connect(write_, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
    if (!filling_) model_.SelectWrite(i);
  });
  // Started only at the end of OnInitDialog and stopped in CloseIf.
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &CDefaultDrives::OnTimer);
}

CDefaultDrives::~CDefaultDrives() = default;

int CDefaultDrives::DoModal() {
  OnInitDialog();
  // Any end of exec other than Accepted, the window's close button included, gives IDCANCEL.
  return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CDefaultDrives::OnInitDialog() {
  model_.Init();
  const bool tips = GetSettings()->GetShowToolTips() != 0;
  list_->SetTipsOn(tips);
  list_->InsertColumn(0, "Drive Label", 0, 300);
  list_->InsertColumn(1, "Status", 0, 65);
  list_->InsertColumn(kTestColumn, "", 0, 80);
  list_->InsertColumn(kOverrideColumn, "", 0, 60);
  const auto& rows = model_.Rows();
  for (size_t i = 0; i < rows.size(); ++i) list_->InsertItem(static_cast<int>(i), rows[i].name);
  // A drive's whole name shows, however long it is and whatever the font.
  int nameWidth = 300;
  // The name column is at least 300 px, else the widest name plus a 20 px margin: a name 350 px
  // wide makes it 370.
  for (const auto& row : rows)
    nameWidth = std::max(nameWidth, list_->fontMetrics().horizontalAdvance(QString::fromStdString(row.name)) + 20);
  list_->SetColumnWidth(0, nameWidth);
  // Two frames, a scrollbar's width and all four columns, so no column is cut when the scrollbar
  // shows.
  int listWidth = 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width();
  for (int c = 0; c <= kOverrideColumn; ++c) listWidth += list_->GetColumnWidth(c);
  list_->setMinimumWidth(listWidth);
  // Every drive has its row, and the list scrolls when there are many, so each can be tested.
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i);
    auto* test = new CColorButton(list_);
    test->setObjectName(QString("test%1").arg(r));
    auto* mark = new QPushButton(list_);
    mark->setObjectName(QString("override%1").arg(r));
    list_->setIndexWidget(list_->model()->index(r, kTestColumn), test);
    list_->setIndexWidget(list_->model()->index(r, kOverrideColumn), mark);
    connect(test, &QPushButton::clicked, this, [this, r] { OnTest(r); });
    connect(mark, &QPushButton::clicked, this, [this, r] { OnOverride(r); });
    // Rows from 3 on share the last tooltip: row 5 gets IDC_DRIVES_FIRST_TEST + 3.
    Tip(test, IDC_DRIVES_FIRST_TEST + std::min(r, 3), tips);
    Tip(mark, IDC_DRIVES_FIRST_OVERRIDE + std::min(r, 3), tips);
    tests_.push_back(test);
    overrides_.push_back(mark);
  }
  Tip(list_, IDC_DRIVES_LIST, tips);
  Tip(read_, IDC_DRIVES_READ, tips);
  Tip(write_, IDC_DRIVES_WRITE, tips);
  Tip(manual_, IDC_DRIVES_MANUAL, tips);
  Tip(save_, IDOK, tips);
  Tip(cancel_, IDCANCEL, tips);
  ShowRows();
  ShowCombos();
  // Every test button starts with "..."; ShowRows keeps that text until the model shows something
  // else.
  for (CColorButton* b : tests_) b->setText("...");
  cancel_->setEnabled(model_.CancelEnabled());
  timer_->start(kTimerMs);
}

CColorButton* CDefaultDrives::TestButton(int row) const {
  // Null for a row that has no button.
  return row >= 0 && row < static_cast<int>(tests_.size()) ? tests_[static_cast<size_t>(row)] : nullptr;
}

QPushButton* CDefaultDrives::OverrideButton(int row) const {
  return row >= 0 && row < static_cast<int>(overrides_.size()) ? overrides_[static_cast<size_t>(row)] : nullptr;
}

void CDefaultDrives::ShowRows() {
  const auto& rows = model_.Rows();
  // Stops at the shorter of the rows and the buttons, so a row the model gains after OnInitDialog
  // gets no buttons.
  for (size_t i = 0; i < rows.size() && i < tests_.size(); ++i) {
    const auto& row = rows[i];
    list_->SetItemText(static_cast<int>(i), 1, row.status);
    // Black text on the face colour the model chose for the row.
    tests_[i]->SetColours(0x000000, static_cast<long>(row.testFace));
    tests_[i]->setEnabled(row.testEnabled);
    // The text changes only when it differs and the model's text is not the "..." placeholder.
    if (tests_[i]->text().toStdString() != row.lastShown && row.lastShown != "...")
      tests_[i]->setText(QString::fromStdString(row.lastShown));
    overrides_[i]->setText(QString::fromStdString(row.overrideText));
    overrides_[i]->setEnabled(row.overrideEnabled);
  }
}

void CDefaultDrives::ShowCombos() {
  filling_ = true;
  // Both combos are refilled the same way from the model's entries and selection; a selection of
  // -1 shows none.
  for (auto [box, combo] : {std::pair{read_, &model_.Read()}, std::pair{write_, &model_.Write()}}) {
    box->clear();
    for (const std::string& e : combo->entries) box->addItem(QString::fromStdString(e));
    box->setCurrentIndex(combo->selection);
  }
  filling_ = false;
}

void CDefaultDrives::ShowNotices() {
  for (const DefaultDrivesModel::Notice& n : model_.TakeNotices()) {
    BalloonRequest b;
    b.title = n.title;
    b.text = n.text;
    // A notice is anchored on Save, on its row's test button, or else on the list.
    b.anchor = n.anchor == DefaultDrivesModel::Anchor::Save         ? static_cast<QWidget*>(save_)
               : n.anchor == DefaultDrivesModel::Anchor::TestButton ? static_cast<QWidget*>(TestButton(n.row))
                                                                    : static_cast<QWidget*>(list_);
    b.iconId = IDI_EXCLAMATION;
    b.options = 0x808;
    b.timeoutMs = 5000;
    GetUiServices().ShowBalloon(b);
  }
  if (model_.TakeFocusList()) list_->setFocus();
}

void CDefaultDrives::OnTimer() {
  // Tick gives the rows whose shown text changed; only those buttons are updated here, not the
  // whole rows.
  const std::vector<int> changed = model_.Tick();
  for (int r : changed)
    if (CColorButton* b = TestButton(r)) b->setText(QString::fromStdString(model_.Rows()[static_cast<size_t>(r)].lastShown));
  save_->setEnabled(model_.SaveEnabled());
  ShowNotices();
}

void CDefaultDrives::OnTest(int row) {
  // The wait cursor is on while model_.Test runs and is restored once it returns.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  model_.Test(row);
  QApplication::restoreOverrideCursor();
  // The new face shows at once, not at the next blink.
  model_.Tick();
  ShowRows();
  ShowCombos();
  ShowNotices();
}

void CDefaultDrives::OnOverride(int row) {
  model_.Override(row);
  ShowRows();
  ShowCombos();
  ShowNotices();
}

void CDefaultDrives::OnTestProcedure() {
  CUtil::OpenInstalledPage(GetSettings()->GetInstallFolder(), "Manual/test-drive.htm", "drive test procedure");
}

// The model decides whether the dialog may close; its notices show either way.
void CDefaultDrives::OnOK() { CloseIf(model_.Save(), QDialog::Accepted); }

void CDefaultDrives::OnCancel() { CloseIf(model_.Cancel(), QDialog::Rejected); }

void CDefaultDrives::CloseIf(bool close, int result) {
  // Notices show before the close is decided, so a refused Save or Cancel still tells the user
  // why.
  ShowNotices();
  if (!close) return;
  // Stopped before done, so no tick reaches the model after the dialog has ended.
  timer_->stop();
  done(result);
}

void RegisterDefaultDrivesDialog(QtUiServices& services) {
  // Each request builds a fresh dialog on the given parent with the default tester and gives
  // DoModal's IDOK or IDCANCEL; the int argument is not used.
  services.RegisterDialog(IDD_DEFAULT_DRIVES, [](QWidget* parent, int) { return CDefaultDrives(parent).DoModal(); });
}
