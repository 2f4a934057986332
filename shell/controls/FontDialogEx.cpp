#include "shell/controls/FontDialogEx.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QShowEvent>
#include <QTimer>
#include <climits>
#include <cstdlib>

#include "shell/UiServices.h"

namespace {
bool IsNarrowOrWide(const QString& style) {
  for (const char* word : {"Condensed", "Expanded", "Narrow", "Wide", "Compressed"})
    if (style.contains(QLatin1String(word), Qt::CaseInsensitive)) return true;
  return false;
}
// Oblique styles slant as italic ones do; the font database calls only the latter italic.
bool IsSlanted(const QString& family, const QString& style) {
  return QFontDatabase::italic(family, style) || style.contains("Italic", Qt::CaseInsensitive) ||
         style.contains("Oblique", Qt::CaseInsensitive);
}
}  // namespace

CFontDialogEx::CFontDialogEx(const QFont& initial, QWidget* parent)
    : QFontDialog(initial, parent), wantWeight_(initial.weight()), wantItalic_(initial.italic()) {
  setOption(QFontDialog::DontUseNativeDialog, true);
  setWindowTitle("Font");
  wantNarrow_ = IsNarrowOrWide(initial.styleName());
  lastFamily_ = currentFont().family();
  // The face, style and size lists, in that order.
  if (QListView* faces = List(0))
    connect(faces->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { PickStyle(); }); });
  if (QListView* styles = List(1))
    connect(styles->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { OnStyleChanged(); });
}

int CFontDialogEx::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

void CFontDialogEx::showEvent(QShowEvent* e) {
  HideExtras();
  ShowSample();
  PickStyle();
  QFontDialog::showEvent(e);
}

QListView* CFontDialogEx::List(int index) const {
  const auto lists = findChildren<QListView*>();
  return index < lists.size() ? lists[index] : nullptr;
}

void CFontDialogEx::HideExtras() {
  for (QGroupBox* g : findChildren<QGroupBox*>())
    if (!g->title().contains("Sample")) g->hide();
  // The writing-system list and its label are the only combo box and label outside the
  // groups that are not face, style or size; the label goes with the list it names.
  for (QComboBox* c : findChildren<QComboBox*>()) c->hide();
  for (QLabel* l : findChildren<QLabel*>())
    if (qobject_cast<QComboBox*>(l->buddy()) || QString(l->text()).remove('&').contains("Writing System"))
      l->hide();
  for (QCheckBox* c : findChildren<QCheckBox*>()) c->hide();
}

void CFontDialogEx::ShowSample() {
  auto* sample = findChild<QLineEdit*>("qt_fontDialog_sampleEdit");
  if (!sample) return;
  if (sample->text().isEmpty()) sample->setText("AaBbYyZz");
  sample->setAlignment(Qt::AlignCenter);
  // Tall enough for the sample in a large size, as the sample area of the dialog is.
  sample->setMinimumHeight(std::max(sample->minimumHeight(), 60));
}

void CFontDialogEx::OnStyleChanged() {
  const QFont f = currentFont();
  if (f.family() != lastFamily_) {
    // The face changed and the dialog picked a style on its own: what the user wants stays.
    lastFamily_ = f.family();
    return;
  }
  if (picking_) return;
  if (QListView* styles = List(1)) {
    const QString style = styles->currentIndex().data().toString();
    wantWeight_ = QFontDatabase::weight(f.family(), style);
    wantItalic_ = IsSlanted(f.family(), style);
    wantNarrow_ = IsNarrowOrWide(style);
  }
}

void CFontDialogEx::PickStyle() {
  QListView* styles = List(1);
  if (!styles || !styles->model()) return;
  const QString family = currentFont().family();
  lastFamily_ = family;
  int best = -1;
  long bestScore = LONG_MAX;
  for (int row = 0; row < styles->model()->rowCount(); ++row) {
    const QString style = styles->model()->index(row, 0).data().toString();
    long score = std::abs(QFontDatabase::weight(family, style) - wantWeight_);
    if (IsSlanted(family, style) != wantItalic_) score += 1000;
    if (IsNarrowOrWide(style) != wantNarrow_) score += 500;
    if (score < bestScore) {
      bestScore = score;
      best = row;
    }
  }
  if (best < 0 || styles->currentIndex().row() == best) return;
  picking_ = true;
  styles->setCurrentIndex(styles->model()->index(best, 0));
  picking_ = false;
}
