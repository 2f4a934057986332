#include "shell/controls/FontDialogEx.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QShowEvent>

#include "shell/UiServices.h"

CFontDialogEx::CFontDialogEx(const QFont& initial, QWidget* parent) : QFontDialog(initial, parent) {
  setOption(QFontDialog::DontUseNativeDialog, true);
  setWindowTitle("Font");
}

int CFontDialogEx::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

void CFontDialogEx::showEvent(QShowEvent* e) {
  HideExtras();
  QFontDialog::showEvent(e);
}

void CFontDialogEx::HideExtras() {
  for (QGroupBox* g : findChildren<QGroupBox*>())
    if (!g->title().contains("Sample")) g->hide();
  // The writing-system list and its label are the only combo box and label outside the
  // groups that are not face, style or size.
  for (QComboBox* c : findChildren<QComboBox*>()) c->hide();
  for (QLabel* l : findChildren<QLabel*>())
    if (l->text().contains("Writing")) l->hide();
  for (QCheckBox* c : findChildren<QCheckBox*>()) c->hide();
}
