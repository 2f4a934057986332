#pragma once

#include <QObject>

class QFileDialog;
class QTreeView;

// Keeps the size, type and date columns of a file dialog's detail list as wide as what they show,
// and the dialog wide enough for them beside the names, each time a folder has been read. Only the
// program's own file dialog has the list; a desktop's dialog is left as it is.
class FileDialogColumns : public QObject {
  Q_OBJECT
 public:
  // The dialog owns what is attached.
  static void Attach(QFileDialog* dialog);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit FileDialogColumns(QFileDialog* dialog);
  void Fit();

  QFileDialog* dialog_;
  QTreeView* tree_ = nullptr;
};
