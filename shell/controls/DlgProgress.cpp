/*
 * Builds and runs the modeless progress window. Create lays out its bar, Cancel button, hidden
 * cancel note and optional LED in dialog units of its font, then places it from the rectangle
 * stored in the settings, clamped to the screen. After that, every move is clamped again and, once
 * Create has finished, written back to the settings. The clamping_ flag marks moves the window
 * makes itself, so moveEvent neither re-clamps nor stores them. Cancel disables itself, retitles
 * the window, fills the bar and sets the cancel event; closes are refused, and the owner ends the
 * window with DestroyWindow.
 */
#include "shell/controls/DlgProgress.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>
#include <QTimer>

#include "resources/resource.h"
#include "shell/SettingsStore.h"
#include "shell/controls/ProgressRules.h"

namespace {
// Dialog units of the dialog's font to pixels.
struct Units {
  int x, y;
  // Horizontal units are quarters of the average letter width and vertical ones eighths of the
  // font height; with x=6 and y=13, 186x54 maps to 279x87.
  QRect Map(int l, int t, int w, int h) const { return QRect(l * x / 4, t * y / 8, w * x / 4, h * y / 8); }
};
Units UnitsOf(const QFont& f) {
  QFontMetrics fm(f);
  const QString sample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The average width of the 52 letters, rounded: an advance of 312 gives (312/26+1)/2 = 6.
  return {(fm.horizontalAdvance(sample) / 26 + 1) / 2, fm.height()};
}
QSize ScreenSize(QWidget* w) {
  QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  // Falls back to 1024x768 when there is no screen at all.
  return s ? s->geometry().size() : QSize(1024, 768);
}
}  // namespace

CDlgProgress::CDlgProgress(QWidget* parent, bool blinkLed) : QDialog(parent), blinkLed_(blinkLed) {}

bool CDlgProgress::Create(QWidget* owner) {
  // Passing the current flags keeps the dialog a top-level window instead of a child embedded in
  // the owner.
  if (owner) setParent(owner, windowFlags());
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  // closeEvent refuses closes, so the object is in practice freed through DestroyWindow's
  // deleteLater.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  QFont f("MS Sans Serif");
  f.setPointSize(8);
  setFont(f);
  Units u = UnitsOf(font());
  // The size is fixed, so the stored rectangle only supplies the position.
  setFixedSize(u.Map(0, 0, 186, 54).size());

  progressBar_ = new QProgressBar(this);
  // Children are named by their resource ids so they can be found with findChild.
  progressBar_->setObjectName(QString::number(IDC_PROGRESS_BAR));
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);
  progressBar_->setGeometry(u.Map(7, 7, 172, 14));
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName(QString::number(IDC_PROGRESS_CANCEL));
  // Not auto-default, so Return does not press Cancel through the default-button mechanism.
  cancel_->setAutoDefault(false);
  cancel_->setGeometry(u.Map(129, 33, 50, 14));
  connect(cancel_, &QPushButton::clicked, this, &CDlgProgress::OnCancel);
  cancelNote_ = new QLabel("Cancel accepted. Please wait while current file ends.", this);
  cancelNote_->setObjectName(QString::number(IDC_PROGRESS_CANCEL_NOTE));
  cancelNote_->setGeometry(u.Map(7, 23, 172, 8));
  cancelNote_->hide();
  led_ = new CDynamicLED(this);
  led_->setObjectName(QString::number(IDC_PROGRESS_LED));
  led_->setGeometry(u.Map(7, 35, 10, 10));
  led_->hide();
  ledLabel_ = new QLabel("Enhancing error correction", this);
  ledLabel_->setObjectName(QString::number(IDC_PROGRESS_LED_LABEL));
  ledLabel_->setGeometry(u.Map(24, 36, 89, 8));
  ledLabel_->hide();

  CSettingsStore* s = GetSettings();
  progress::Rect stored{s->GetNEWProgressDLGLeftPos(), s->GetNEWProgressDLGTopPos(),
                        s->GetNEWProgressDLGRightPos(), s->GetNEWProgressDLGBottomPos()};
  QSize screen = ScreenSize(owner ? owner : this);
  // The LED and its label appear only for a blinking-LED dialog: yellow, round, with a 250 ms
  // period.
  if (blinkLed_) {
    led_->SetLED(progress::kYellow, progress::kRound, 250);
    led_->show();
    ledLabel_->show();
  }
  // The opening rectangle is cut back to the window's own size before it is clamped.
  progress::Rect r = progress::OpeningRect(stored, width(), height(), screen.width(), screen.height());
  // The window keeps its own size, so it is kept on the screen at that size too.
  r = progress::ClampToScreen({r.left, r.top, r.left + width(), r.top + height()}, screen.width(),
                              screen.height());
  // The stored rectangle is the whole window; the frame is the window manager's.
  clamping_ = true;
  move(r.left, r.top);
  clamping_ = false;
  initialised_ = true;
  return true;
}

void CDlgProgress::DestroyWindow() {
  // Cleared first, so no move during teardown is stored.
  initialised_ = false;
  hide();
  deleteLater();
}

void CDlgProgress::OnCancel() {
  // Without a cancel event, Cancel does nothing.
  if (!cancelEvent_) return;
  cancel_->setEnabled(false);
  setWindowTitle("Canceled by user...");
  progressBar_->setValue(100);
  // The operation sees the event; the window itself stays until the owner destroys it.
  cancelEvent_->Set();
}

// The title bar has no close button, and any close request that still arrives is refused.
void CDlgProgress::closeEvent(QCloseEvent* e) { e->ignore(); }

void CDlgProgress::StoreRect() {
  QRect g = frameGeometry();
  CSettingsStore* s = GetSettings();
  s->SetNEWProgressDLGLeftPos(g.left());
  s->SetNEWProgressDLGTopPos(g.top());
  // Right and bottom are stored as left+width and top+height, one past the last pixel, unlike
  // QRect::right().
  s->SetNEWProgressDLGRightPos(g.left() + g.width());
  s->SetNEWProgressDLGBottomPos(g.top() + g.height());
}

void CDlgProgress::moveEvent(QMoveEvent* e) {
  QDialog::moveEvent(e);
  // The nested move event from the correction below, and the one from Create, stop here.
  if (clamping_) return;
  QSize screen = ScreenSize(this);
  QRect g = frameGeometry();
  progress::Rect r{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  progress::Rect c = progress::ClampToScreen(r, screen.width(), screen.height());
  // Only the position is corrected; the clamped size is never applied. E.g. a returned left 30 px
  // larger moves the window 30 px right.
  if (c.left != r.left || c.top != r.top) {
    clamping_ = true;
    // The offset is added to pos() because pos and frame geometry differ by the window frame.
    move(pos() + QPoint(c.left - r.left, c.top - r.top));
    clamping_ = false;
  }
  // Stored after any correction, so the settings hold the final on-screen place.
  if (initialised_) StoreRect();
}
