/*
 * Turns Qt's own, non-native file dialog into a folder chooser. The constructor converts the
 * filter string and opens in the caller's folder. On the first show, OnInitDone hides the file
 * name field, and the type list when there is no filter. It then renames the button, rewires it to
 * OnSelect, keeps it enabled, and centres the dialog on its owner window or the screen, plus the
 * offset. Select writes the shown directory into the caller's string and accepts; opening a file
 * goes through accept instead.
 */
#include "shell/controls/FolderDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "shell/UiServices.h"
#include "shell/controls/FileDialogColumns.h"

QStringList CFolderDialog::NameFilters(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    // A pair of empty fields ends the list, so a trailing "||" adds nothing; a final description
    // without patterns is dropped by the loop bound.
    if (parts[i].isEmpty() && parts[i + 1].isEmpty()) break;
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    // E.g. "Songs|*.mp3;*.cdg||" gives "Songs (*.mp3 *.cdg)".
    out << parts[i] + " (" + patterns + ")";
  }
  return out;
}

CFolderDialog::CFolderDialog(std::string& result, const std::string& filter, QWidget* parent, QPoint offset)
    : QFileDialog(parent), result_(result), offset_(offset) {
  // Qt's own dialog is required: OnInitDone changes its child widgets by name, and
  // FileDialogColumns needs its list.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setOption(QFileDialog::ReadOnly, false);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::ExistingFile);
  setDefaultSuffix({});
  setSizeGripEnabled(true);
  FileDialogColumns::Attach(this);
  filters_ = NameFilters(filter);
  hasFilter_ = !filters_.isEmpty();
  if (hasFilter_) setNameFilters(filters_);
  // result_ is both input and output: its folder is where the dialog opens.
  if (!result_.empty()) setDirectory(QString::fromStdString(result_));
}

void CFolderDialog::SetInitialDir(const std::string& folder) {
  if (!folder.empty()) setDirectory(QString::fromStdString(folder));
}

void CFolderDialog::SetFilterIndex(int index) {
  // Out-of-range indices, 0 included, leave the filter as it is.
  if (index >= 1 && index <= filters_.size()) selectNameFilter(filters_[index - 1]);
}

int CFolderDialog::GetFilterIndex() const {
  int i = static_cast<int>(filters_.indexOf(selectedNameFilter()));
  // 0 when the selected filter is none of these.
  return i < 0 ? 0 : i + 1;
}

int CFolderDialog::DoModal() {
  int r = exec();
  // Any result but Accepted, e.g. Escape, counts as cancel.
  if (r != QDialog::Accepted) return IDCANCEL;
  return IDOK;
}

void CFolderDialog::showEvent(QShowEvent* e) {
  QFileDialog::showEvent(e);
  // Only the first show adapts the widgets, so the button is rewired just once.
  if (!adapted_) {
    adapted_ = true;
    OnInitDone();
  }
}

void CFolderDialog::OnInitDone() {
  auto hide = [this](const char* name) {
    if (QWidget* w = findChild<QWidget*>(name)) w->hide();
  };
  hide("fileNameEdit");
  hide("fileNameLabel");
  if (!hasFilter_) {
    hide("fileTypeCombo");
    hide("fileTypeLabel");
  }
  setLabelText(QFileDialog::Accept, "Select");
  setWindowTitle("Choose folder");
  // "Select" always delivers the folder on show, whatever is selected in the list.
  if (auto* box = findChild<QDialogButtonBox*>("buttonBox")) {
    // Drops every connection from accepted, including the dialog's own handler, which would pick a
    // file.
    disconnect(box, &QDialogButtonBox::accepted, nullptr, nullptr);
    connect(box, &QDialogButtonBox::accepted, this, &CFolderDialog::OnSelect);
    if (QPushButton* ok = box->button(QDialogButtonBox::Open)) {
      ok->setText("Select");
      ok->setEnabled(true);
      // The file dialog greys its button while no file is chosen; a folder is always there.
      connect(this, &QFileDialog::currentChanged, ok, [ok] { ok->setEnabled(true); });
      connect(this, &QFileDialog::directoryEntered, ok, [ok] { ok->setEnabled(true); });
      if (auto* edit = findChild<QLineEdit*>("fileNameEdit"))
        connect(edit, &QLineEdit::textChanged, ok, [ok] { ok->setEnabled(true); });
    }
  }
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  // With neither owner nor screen the area is an empty QRect, and the dialog lands near the origin
  // plus the offset.
  QRect area = owner ? owner->frameGeometry() : (screen() ? screen()->availableGeometry() : QRect());
  QPoint centred = area.center() - QPoint(width() / 2, height() / 2);
  move(centred + offset_);
}

void CFolderDialog::OnSelect() {
  // The folder being shown, not any selection in the list.
  result_ = directory().absolutePath().toStdString();
  done(QDialog::Accepted);
}

void CFolderDialog::accept() {
  // Reached by opening a file in the list: the caller's folder stays as it was and the file is
  // kept as the path name.
  QStringList files = selectedFiles();
  // Only the first selected file is kept.
  if (!files.isEmpty()) pathName_ = files.front().toStdString();
  QFileDialog::accept();
}
