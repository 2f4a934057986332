#include "shell/ui/FixedDialogSize.h"

#include <QDialog>
#include <QEvent>

namespace {

class SizeFixer : public QObject {
 public:
  explicit SizeFixer(QDialog* dialog) : QObject(dialog), dialog_(dialog) { dialog->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The layout has set the size by now, before the window is mapped.
    if (watched == dialog_ && event->type() == QEvent::Show) {
      dialog_->setFixedSize(dialog_->size());
      dialog_->removeEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QDialog* dialog_;
};

}  // namespace

void FixSizeWhenShown(QDialog* dialog) { new SizeFixer(dialog); }
