#include "shell/controls/FileDialogColumns.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <algorithm>

namespace {
// The names keep room for at least this many average letters.
constexpr int kNameLetters = 28;
}  // namespace

void FileDialogColumns::Attach(QFileDialog* dialog) { new FileDialogColumns(dialog); }

FileDialogColumns::FileDialogColumns(QFileDialog* dialog) : QObject(dialog), dialog_(dialog) {
  dialog->installEventFilter(this);
}

bool FileDialogColumns::eventFilter(QObject* watched, QEvent* event) {
  // The dialog builds its list when it is first shown.
  if (watched == dialog_ && event->type() == QEvent::Show && !tree_) {
    tree_ = dialog_->findChild<QTreeView*>("treeView");
    if (tree_) {
      if (auto* model = qobject_cast<QFileSystemModel*>(tree_->model()))
        connect(model, &QFileSystemModel::directoryLoaded, this, &FileDialogColumns::Fit, Qt::QueuedConnection);
      Fit();
    }
  }
  return QObject::eventFilter(watched, event);
}

void FileDialogColumns::Fit() {
  QHeaderView* header = tree_->header();
  const QAbstractItemView* view = tree_;
  for (int c = 1; c < header->count(); ++c) {
    if (header->isSectionHidden(c)) continue;
    const int wanted = std::max(header->sectionSizeHint(c), view->sizeHintForColumn(c));
    if (wanted > header->sectionSize(c)) header->resizeSection(c, wanted);
  }
  // The names as wide as the longest, within half the screen; then the dialog as wide as the list.
  const QScreen* screen = dialog_->screen();
  const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
  const int names = std::clamp(view->sizeHintForColumn(0), tree_->fontMetrics().averageCharWidth() * kNameLetters,
                               std::max(screenWidth / 2, 1));
  if (names > header->sectionSize(0)) header->resizeSection(0, names);
  const int missing = header->length() - tree_->viewport()->width();
  if (missing > 0) dialog_->resize(std::min(dialog_->width() + missing, screenWidth), dialog_->height());
}
