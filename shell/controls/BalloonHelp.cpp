/*
 * Shows help balloons: frameless tool windows with a title, an optional icon and close button, and
 * word-wrapped text, whose tail points at an anchor. The balloon:: layout functions choose their
 * size, placement and shape. Launch makes a balloon that deletes itself on close. Create sets its
 * state, positions it, enrolls it with the shared BalloonHooks filter for mouse or keyboard input,
 * fades it in and starts its time-out. Filtered input, the close button, the timer and a click on
 * the link all end in RequestClose, which either puts the close off or calls Finish to fade out
 * and then hide or close the window. Two static lists of balloons decide when the application-wide
 * event filter is installed and removed.
 */
#include "shell/controls/BalloonHelp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <vector>

#include "platform/shell/Shell.h"
#include "resources/Images.h"
#include "shell/UiServices.h"

using namespace balloon;

namespace {
// Balloons that close on mouse input, shared by every balloon and the hooks; the filter stays
// installed while this list or the keyboard list is non-empty.
std::vector<CBalloonHelp*>& MouseList() {
  static std::vector<CBalloonHelp*> list;
  return list;
}
// Balloons that close on a key press; one balloon may be in both lists.
std::vector<CBalloonHelp*>& KeyboardList() {
  static std::vector<CBalloonHelp*> list;
  return list;
}

// Side of a title-bar button as the style reports it, falling back to 16×16 when the style gives
// none; it sizes the close button and is the icon's minimum size.
QSize CaptionButtonSize() {
  int s = QApplication::style()->pixelMetric(QStyle::PM_TitleBarButtonSize);
  if (s <= 0) s = 16;
  return {s, s};
}

// Turns Qt's width and height into right and bottom edges one past the last pixel: QRect(10, 20,
// 30, 40) gives left 10, top 20, right 40, bottom 60.
Rect ToRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
}  // namespace

// Watches the program's mouse and keyboard input for the open balloons.
class BalloonHooks : public QObject {
 public:
  // Allocated once and never deleted, so a balloon destroyed late can still call Leave.
  static BalloonHooks& Get() {
    static BalloonHooks* hooks = new BalloonHooks;
    return *hooks;
  }
  // Adds a balloon to one list, ignoring a duplicate; the filter is installed only when this first
  // entry arrives while both lists are empty, so it is installed once.
  void Join(std::vector<CBalloonHelp*>& list, CBalloonHelp* b) {
    if (std::find(list.begin(), list.end(), b) != list.end()) return;
    bool wasIdle = MouseList().empty() && KeyboardList().empty();
    list.push_back(b);
    if (wasIdle) qApp->installEventFilter(this);
  }
  // Takes the balloon out of both lists and removes the filter when none are left; Finish,
  // closeEvent and the destructor all call this, and a balloon already gone is simply not found.
  void Leave(CBalloonHelp* b) {
    for (auto* list : {&MouseList(), &KeyboardList()})
      list->erase(std::remove(list->begin(), list->end(), b), list->end());
    if (MouseList().empty() && KeyboardList().empty()) qApp->removeEventFilter(this);
  }
  bool Installed() const { return !MouseList().empty() || !KeyboardList().empty(); }

 protected:
  // Maps Qt events to balloon::Input and asks balloon::InputCloses, for each balloon, whether that
  // input closes it, given the cursor's offset from where the balloon was launched; it returns
  // false in every case, so the event still reaches its widget.
  bool eventFilter(QObject* watched, QEvent* e) override {
    Input in;
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::NonClientAreaMouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        bool down = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::NonClientAreaMouseButtonPress;
        // Presses and releases of the left, middle and right buttons map to their Input; any other
        // button is ignored.
        if (m->button() == Qt::LeftButton) in = down ? Input::LButtonDown : Input::LButtonUp;
        else if (m->button() == Qt::MiddleButton) in = down ? Input::MButtonDown : Input::MButtonUp;
        else if (m->button() == Qt::RightButton) in = down ? Input::RButtonDown : Input::RButtonUp;
        else return false;
        break;
      }
      // Double clicks are not passed to the balloons.
      case QEvent::MouseButtonDblClick:
      case QEvent::NonClientAreaMouseButtonDblClick:
        return false;
      case QEvent::MouseMove:
      case QEvent::NonClientAreaMouseMove:
        in = Input::MouseMove;
        break;
      case QEvent::KeyPress:
        in = Input::KeyDown;
        break;
      default:
        return false;
    }
    // Events reach the filter once for every widget they propagate through: only the first,
    // aimed at a widget, counts.
    if (!watched->isWidgetType()) return false;
    QPoint cursor = QCursor::pos();
    // Key presses go to keyboard balloons and all other input to mouse balloons; the list is
    // copied before it is walked.
    std::vector<CBalloonHelp*> targets = in == Input::KeyDown ? KeyboardList() : MouseList();
    for (CBalloonHelp* b : targets) {
      // The offset is measured from the cursor position recorded in Create, so the move tolerance
      // counts from launch.
      QPoint offset = cursor - b->launchCursor_;
      if (!InputCloses(b->options_, in, {offset.x(), offset.y()}, b->moveTolerance_)) continue;
      // A press on the balloon's own body follows its link before the press closes it.
      if (in == Input::LButtonDown && watched == b && !b->url_.empty()) {
        QPoint local = b->mapFromGlobal(cursor);
        if (b->ClientArea().contains(local) && !b->InCloseButton(local)) {
          // Queued, so the link opens and the balloon closes after the filter returns rather than
          // in the middle of event delivery.
          QMetaObject::invokeMethod(b, [b] { b->OpenUrlAndClose(); }, Qt::QueuedConnection);
          continue;
        }
      }
      // Closing is queued, so it runs after the current event has been delivered.
      QMetaObject::invokeMethod(b, "RequestClose", Qt::QueuedConnection);
    }
    return false;
  }
};

// Starts without a parent, with a single-shot time-out timer that requests a close, and with the
// tooltip palette colours.
CBalloonHelp::CBalloonHelp() : QWidget(nullptr) {
  timer_.setSingleShot(true);
  // A coarse timer may fire 5% early; the time-out is a promise to the user.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { RequestClose(); });
  background_ = QApplication::palette().color(QPalette::ToolTipBase);
  foreground_ = QApplication::palette().color(QPalette::ToolTipText);
}

// Leaving the hook lists here means the filter never walks a deleted balloon.
CBalloonHelp::~CBalloonHelp() { BalloonHooks::Get().Leave(this); }

// Number of balloons currently watching the mouse.
int CBalloonHelp::MouseWatcherCount() { return static_cast<int>(MouseList().size()); }

// The anchor rectangle is the anchor widget's on-screen rectangle, else the main window's frame,
// else the primary screen; balloon::AnchorPoint picks the point of it named by anchorCode.
void CBalloonHelp::ShowBalloonAt(const std::string& title, const std::string& content, QWidget* anchor,
                                 int anchorCode, int iconId, uint32_t options, const std::string& url,
                                 unsigned timeoutMs) {
  QRect r;
  if (anchor) {
    r = QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
  } else if (auto* main = static_cast<QWidget*>(GetUiServices().MainWindow())) {
    r = main->frameGeometry();
  } else if (QScreen* s = QGuiApplication::primaryScreen()) {
    r = s->geometry();
  }
  Point p = balloon::AnchorPoint(ToRect(r), anchorCode);
  Launch(title, content, QPoint(p.x, p.y), iconId, options, url, timeoutMs);
}

void CBalloonHelp::Launch(const std::string& title, const std::string& content, QPoint anchorPoint,
                          int iconId, uint32_t options, const std::string& url, unsigned timeoutMs) {
  // With kNoMultipleMouseBalloons, nothing is shown while any balloon still watches the mouse.
  if ((options & kNoMultipleMouseBalloons) && !MouseList().empty()) return;
  // Made on the heap, with kDeleteThisOnClose always added so it frees itself; it is deleted here
  // only when Create reports failure.
  auto* b = new CBalloonHelp;
  if (!b->Create(title, content, anchorPoint, options | kDeleteThisOnClose, url, timeoutMs, iconId))
    delete b;
}

// The fields, fonts and icon size are set before PositionWindow, which measures the header and
// content with them.
bool CBalloonHelp::Create(const std::string& title, const std::string& content, QPoint anchorPoint,
                          uint32_t options, const std::string& url, unsigned timeoutMs, int iconId) {
  content_ = QString::fromStdString(content);
  title_ = QString::fromStdString(title);
  anchor_ = anchorPoint;
  options_ = options;
  url_ = url;
  timeout_ = timeoutMs;
  if (iconId != 0) {
    QIcon stock = StockIcon(iconId);
    if (!stock.isNull()) {
      int small = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
      QSize cap = CaptionButtonSize();
      // The icon is as large as the bigger of the caption button and the style's small icon in
      // each direction; for example, 16 and 18 give 18.
      iconSize_ = QSize(std::max(cap.width(), small), std::max(cap.height(), small));
      icon_ = stock;
    }
  }
  contentFont_ = QApplication::font();
  titleFont_ = contentFont_;
  titleFont_.setWeight(QFont::Bold);
  // The fade is turned off unless the desktop enables both tooltip animation and tooltip fading.
  if (!QApplication::isEffectEnabled(Qt::UI_AnimateTooltip) || !QApplication::isEffectEnabled(Qt::UI_FadeTooltip))
    options_ |= kDisableFade;

  // Placed by itself, its tail on the anchor: a window manager that ignores the frameless hint
  // would give it a title bar and move it down by that much.
  Qt::WindowFlags flags =
      Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint;
  // Only kShowTopmost keeps the balloon above other windows.
  if (options_ & kShowTopmost) flags |= Qt::WindowStaysOnTopHint;
  // Owned by the main window when there is one, so it goes with it.
  if (auto* main = static_cast<QWidget*>(GetUiServices().MainWindow())) setParent(main->window());
  setWindowFlags(flags);
  setAttribute(Qt::WA_ShowWithoutActivating);
  // The widget is deleted on close only when kDeleteThisOnClose is set without kHideOnly; a
  // hide-only balloon survives to be shown again.
  setAttribute(Qt::WA_DeleteOnClose, (options_ & kDeleteThisOnClose) && !(options_ & kHideOnly));
  setWindowTitle(title_);
  // What it says, for screen readers: the words are painted.
  setAccessibleDescription(content_);
  setMouseTracking(true);
  if (options_ & kRtlLayout) setLayoutDirection(Qt::RightToLeft);
  PositionWindow();

  // Any option within the 0x7F mask makes the balloon watch the mouse, so the cursor is recorded
  // as the origin for the move tolerance.
  if (options_ & 0x7F) {
    launchCursor_ = QCursor::pos();
    BalloonHooks::Get().Join(MouseList(), this);
    // Grabs the mouse only when no other widget already holds the grab.
    if ((options_ & kTrackMouse) && (options_ & 0x3F) && !QWidget::mouseGrabber()) grabMouse();
  }
  if (options_ & kCloseOnKeyPress) BalloonHooks::Get().Join(KeyboardList(), this);

  // Fades opacity from 0 to 1 over kFadeMs; the animation deletes itself once it stops.
  if (!(options_ & kDisableFadeIn)) {
    setWindowOpacity(0.0);
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  }
  show();
  // With kDelayClose the timer is not started here; RequestClose starts it once a close has been
  // put off.
  if (!(options_ & kDelayClose) && timeout_ > 0) timer_.start(static_cast<int>(timeout_));
  return true;
}

// Word-wrapped size of the text, wrapped at half the work area's width and at least 1 px, so a
// 1920 px wide work area wraps at 960 px; the 100000 px height only leaves room for text of any
// length.
QSize CBalloonHelp::ContentSize() const {
  if (content_.isEmpty()) return {0, 0};
  QFontMetrics fm(contentFont_);
  int maxWidth = std::max(1, workArea_.width() / 2);
  QRect r = fm.boundingRect(QRect(0, 0, maxWidth, 100000), Qt::TextWordWrap | Qt::TextExpandTabs, content_);
  return r.size();
}

// Measures on the screen under the anchor (the primary screen, then 1024×768 when there is none)
// and lets balloon:: pick quadrant, size and placement; the mask of rounded body plus tail is
// reset and repainted only when it changes.
void CBalloonHelp::PositionWindow() {
  QScreen* screen = QGuiApplication::screenAt(anchor_);
  if (!screen) screen = QGuiApplication::primaryScreen();
  workArea_ = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  QFontMetrics tfm(titleFont_);
  QSize titleSize = title_.isEmpty() ? QSize() : QSize(tfm.horizontalAdvance(title_), tfm.height());
  QSize cap = CaptionButtonSize();
  Size header = HeaderSize({iconSize_.width(), iconSize_.height()}, options_ & kShowCloseButton,
                           {cap.width(), cap.height()}, {titleSize.width(), titleSize.height()},
                           !title_.isEmpty());
  QSize content = ContentSize();
  Size window = WindowSize(header, {content.width(), content.height()});
  quadrant_ = balloon::Quadrant({anchor_.x(), anchor_.y()}, ToRect(workArea_), options_);
  Placement place = Place({anchor_.x(), anchor_.y()}, window, quadrant_, ToRect(workArea_));
  shape_ = place.shape;
  setGeometry(place.topLeft.x, place.topLeft.y, window.width, window.height);
  QPolygon tail;
  for (const Point& p : shape_.tail) tail << QPoint(p.x, p.y);
  QPainterPath body;
  body.addRoundedRect(QRectF(shape_.body.left, shape_.body.top, shape_.body.Width(), shape_.body.Height()),
                      kCornerEllipse / 2.0, kCornerEllipse / 2.0);
  QRegion region = QRegion(body.toFillPolygon().toPolygon()) | QRegion(tail);
  if (region != region_) {
    region_ = region;
    setMask(region_);
    update();
  }
}

// Inner rectangle from balloon::ClientRect for the current size and quadrant; the header and text
// are laid out in it, and presses in it follow the link.
QRect CBalloonHelp::ClientArea() const {
  Rect c = ClientRect({width(), height()}, quadrant_);
  return QRect(c.left, c.top, c.Width(), c.Height());
}

QRect CBalloonHelp::CloseButtonRect() const {
  if (!(options_ & kShowCloseButton)) return {};
  QRect c = ClientArea();
  QSize cap = CaptionButtonSize();
  // The close button sits at the client area's top right, or its top left in right-to-left layout.
  int x = (options_ & kRtlLayout) ? c.left() : c.right() + 1 - cap.width();
  return QRect(x, c.top(), cap.width(), cap.height());
}

bool CBalloonHelp::InCloseButton(const QPoint& p) const { return CloseButtonRect().contains(p); }

// A hot button gets a bevel with white top and left edges, and a pressed one gets the colours
// swapped; the X is inset 4 px and shifts 1 px down-right while pressed.
void CBalloonHelp::DrawCloseButton(QPainter& p, const QRect& r) const {
  if (closeHot_) {
    p.setPen(closePressed_ ? foreground_ : QColor(255, 255, 255));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(closePressed_ ? QColor(255, 255, 255) : foreground_);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
  }
  p.setPen(QPen(foreground_, 2));
  QRect x = r.adjusted(4, 4, -4, -4);
  if (closePressed_ && closeHot_) x.translate(1, 1);
  p.drawLine(x.topLeft(), x.bottomRight());
  p.drawLine(x.topRight(), x.bottomLeft());
}

void CBalloonHelp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), background_);
  // Frames are drawn inside the region's edge, as a region frame is.
  auto frame = [](const QRegion& r, int w, int h) {
    QRegion inner = r & r.translated(w, 0) & r.translated(-w, 0) & r.translated(0, h) & r.translated(0, -h);
    return r - inner;
  };
  auto fillRegion = [&](const QRegion& r, const QColor& c) {
    p.save();
    p.setClipRegion(r);
    p.fillRect(rect(), c);
    p.restore();
  };
  // The inner shadow is a light 2 px ring shifted down-right and a dark one shifted up-left; the 1
  // px outline is drawn over both afterwards.
  if (options_ & kShowInnerShadow) {
    QColor light(ShadowLight(background_.red()), ShadowLight(background_.green()), ShadowLight(background_.blue()));
    QColor dark(ShadowDark(foreground_.red(), background_.red()), ShadowDark(foreground_.green(), background_.green()),
                ShadowDark(foreground_.blue(), background_.blue()));
    fillRegion(frame(region_.translated(1, 1), 2, 2), light);
    fillRegion(frame(region_.translated(-1, -1), 2, 2), dark);
  }
  fillRegion(frame(region_, 1, 1), foreground_);

  QRect c = ClientArea();
  bool rtl = options_ & kRtlLayout;
  QRect header(c.left(), c.top(), c.width(), 0);
  // The header is as tall as the tallest of the icon, the caption button and a title line.
  int headerHeight = std::max({iconSize_.height(), CaptionButtonSize().height(),
                               title_.isEmpty() ? 0 : QFontMetrics(titleFont_).height()});
  header.setHeight(headerHeight);
  // Left and right narrow as the icon and the close button take their places, so the title is
  // centred in the space that remains.
  int left = header.left(), right = header.right() + 1;
  if (!icon_.isNull()) {
    QRect ir(rtl ? right - iconSize_.width() : left, header.top(), iconSize_.width(), iconSize_.height());
    icon_.paint(&p, ir);
    if (rtl) right = ir.left() - kMargin; else left = ir.right() + 1 + kMargin;
  }
  if (options_ & kShowCloseButton) {
    QRect cb = CloseButtonRect();
    DrawCloseButton(p, cb);
    if (rtl) left = cb.right() + 1 + kMargin; else right = cb.left() - kMargin;
  }
  if (!title_.isEmpty()) {
    p.setFont(titleFont_);
    p.setPen(foreground_);
    p.drawText(QRect(left, header.top(), std::max(0, right - left), headerHeight),
               Qt::AlignCenter | Qt::TextSingleLine | Qt::TextExpandTabs, title_);
  }
  if (!content_.isEmpty()) {
    p.setFont(contentFont_);
    p.setPen(foreground_);
    // The text starts kMargin below the header and fills the rest of the client area.
    QRect body(c.left(), c.top() + headerHeight + kMargin, c.width(), c.height() - headerHeight - kMargin);
    p.drawText(body, (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs,
               content_);
  }
}

void CBalloonHelp::mousePressEvent(QMouseEvent* e) {
  // A left press on the close button grabs the mouse, so the release arrives here even when it
  // happens outside the balloon.
  if (e->button() == Qt::LeftButton && InCloseButton(e->position().toPoint())) {
    closePressed_ = true;
    closeHot_ = true;
    grabMouse();
    update(CloseButtonRect());
  }
  e->accept();
}

void CBalloonHelp::mouseMoveEvent(QMouseEvent* e) {
  if (options_ & kShowCloseButton) {
    // The button is repainted only when its hot state changes.
    bool hot = InCloseButton(e->position().toPoint());
    if (hot != closeHot_) {
      closeHot_ = hot;
      update(CloseButtonRect());
    }
  }
  e->accept();
}

void CBalloonHelp::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  QPoint pt = e->position().toPoint();
  // The balloon closes only when the release is still on the button; a release elsewhere just
  // repaints the button and closes nothing.
  if (closePressed_) {
    releaseMouse();
    closePressed_ = false;
    if (InCloseButton(pt)) RequestClose();
    else update(CloseButtonRect());
    return;
  }
  // Without a pending button press, a left release in the client area follows the link.
  if (!url_.empty() && ClientArea().contains(pt)) OpenUrlAndClose();
}

void CBalloonHelp::OpenUrlAndClose() {
  // closing_ stops a second click or filter call from opening the link again.
  if (closing_) return;
  std::string url = url_;
  RequestClose();
  // Only web and mail addresses are opened; anything else the balloon carries is ignored.
  platform::shell::OpenUrl(url);
}

void CBalloonHelp::RequestClose() {
  if (closing_) return;
  // wasDelayed is read before balloon::RequestClose is asked whether to close now.
  bool wasDelayed = options_ & kDelayClose;
  if (!balloon::RequestClose(options_)) {
    if (wasDelayed) {
      // The triggers are gone now: the time-out alone closes the balloon.
      BalloonHooks::Get().Leave(this);
      timer_.stop();
      if (timeout_ > 0) timer_.start(static_cast<int>(timeout_));
    }
    return;
  }
  timer_.stop();
  Finish();
}

void CBalloonHelp::Finish() {
  // closing_ is set first, so further triggers do nothing while the fade runs; a hide-only balloon
  // clears it after hiding, so later requests count again.
  closing_ = true;
  if (QWidget::mouseGrabber() == this) releaseMouse();
  BalloonHooks::Get().Leave(this);
  auto done = [this] {
    if (options_ & kHideOnly) {
      hide();
      closing_ = false;
      return;
    }
    close();
  };
  // Fades from the current opacity, which may still be mid fade-in, down to 0 and only then hides
  // or closes; an invisible balloon finishes at once.
  if (!(options_ & kDisableFadeOut) && isVisible()) {
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(kFadeMs);
    fade->setStartValue(windowOpacity());
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, done);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  } else {
    done();
  }
}

// A close that comes from elsewhere also takes the balloon out of the hook lists.
void CBalloonHelp::closeEvent(QCloseEvent* e) {
  BalloonHooks::Get().Leave(this);
  QWidget::closeEvent(e);
}
