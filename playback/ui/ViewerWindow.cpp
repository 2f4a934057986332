/*
 * A frameless Qt window that a renderer paints into. The renderer may run on any thread: it reads
 * the client rectangle under one mutex and queues repaints under another. The UI thread flushes
 * those repaints and paints through a canvas that hands fills and stretched blits to a QPainter.
 * Mouse handlers drag the window, resize it from a 4-pixel frame, toggle full screen on
 * double-click and hide a resting cursor. Every geometry change goes through UpdateClientRect so
 * the renderer's rectangle follows the widget. CreateViewer sets the style and feature flags that
 * the other handlers read.
 */
#include "playback/ui/ViewerWindow.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "playback/ui/RwScreens.h"

namespace {

// How long the mouse must rest before the cursor is hidden.
constexpr int kHideAfterMs = 2000;
// How often a hidden cursor checks whether the mouse has left the window.
constexpr int kCheckShownMs = 100;
constexpr int kSizingFrame = 4;  // the part of the window's edge that resizes it

// RwRect is built in this file from left, top, right and bottom edges; the QRect takes its
// top-left corner and its own Width() and Height().
QRect ToQRect(const RwRect& r) { return QRect(QPoint(r.left, r.top), QSize(r.Width(), r.Height())); }

// Lets the renderer draw through the painter of one paint event. It holds a reference, so it must
// not outlive that painter.
class PainterCanvas : public MRwCanvas {
 public:
  explicit PainterCanvas(QPainter& painter) : painter_(painter) {}
  void SetClip(const RwRect& clip) override { painter_.setClipRect(ToQRect(clip)); }
  void Fill(const RwRect& dst, uint32_t pixel) override {
    painter_.fillRect(ToQRect(dst), QColor::fromRgb(pixel));
  }
  void StretchBlit(const uint32_t* image, const RwRect& src, const RwRect& dst) override {
    // The buffer is wrapped, not copied, as a kWidth x kHeight picture with 4 bytes per pixel, so
    // it must stay valid during the draw. src picks the part that is scaled into dst.
    const QImage picture(reinterpret_cast<const uchar*>(image), MRwRenderer::kWidth,
                         MRwRenderer::kHeight, MRwRenderer::kWidth * 4, QImage::Format_RGB32);
    painter_.drawImage(ToQRect(dst), picture, ToQRect(src));
  }

 private:
  QPainter& painter_;
};

}  // namespace

// The screen size and the virtual origin are read once here. With no primary screen they stay
// empty and (0, 0), and fitting and clamping then use those values.
MRwViewerWindow::MRwViewerWindow(bool virtualScreen) : QWidget(nullptr), virtualScreen_(virtualScreen) {
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    const QRect virt = primary->virtualGeometry();
    virtualOrigin_ = virt.topLeft();
    screenSize_ = virtualScreen ? virt.size() : primary->geometry().size();
  }
  // paintEvent fills its whole rectangle, so Qt need not clear it first. Mouse tracking sends
  // button-less moves to mouseMoveEvent, for the auto-hide and the resize cursors.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // The hide timer fires once per rest; the show timer repeats until stopped.
  hideTimer_.setSingleShot(true);
  connect(&hideTimer_, &QTimer::timeout, this, &MRwViewerWindow::OnHideTimer);
  connect(&showTimer_, &QTimer::timeout, this, &MRwViewerWindow::OnShowTimer);
}

MRwViewerWindow::~MRwViewerWindow() {
  // After this the renderer no longer calls us, from any thread.
  if (MRwRenderer* renderer = renderer_.load()) renderer->DetachWindow(this);
  // A cursor this window blanked is set back before the window goes.
  ShowCursorAgain();
}

bool MRwViewerWindow::CreateViewer(QWidget* parent, const QString& title, uint32_t style,
                                   uint32_t exStyle, int x, int y, int width, int height,
                                   uint32_t features) {
  // The flags must be stored before ApplyStyle and FitToScreen read them; the function never
  // reports failure.
  windowRect_ = QRect(x, y, width, height);
  features_ = features;
  style_ = style;
  exStyle_ = exStyle;
  setParent(parent);
  setWindowTitle(title);
  ApplyStyle();
  FitToScreen();
  return true;
}

void MRwViewerWindow::ApplyStyle() {
  // An owned popup: no caption, no task-bar button, above its owner.
  Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint;
  if (exStyle_ & kExStyleTopmost) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  ApplyMinimumSize();
  // setWindowFlags hides the widget, so it is shown again only when the style asks for it.
  if (style_ & kStyleVisible) show();
}

void MRwViewerWindow::ApplyMinimumSize() {
  // Full screen drops the minimum so the window can take the monitor's exact rectangle.
  if (!fullScreen_ && (features_ & kMinimumSize)) {
    setMinimumSize(kMinWidth, kMinHeight);
  } else {
    setMinimumSize(0, 0);
  }
}

// Grows the rectangle to the minimum when that feature is on, then shifts it back inside the right
// and bottom limits. Example: origin 0, width limit 1920, left 1800, width 300. Right is 2100, 180
// beyond, so left becomes 1620.
QRect MRwViewerWindow::FittedRect(QRect rect) const {
  if (features_ & kMinimumSize) {
    rect.setWidth(std::max(rect.width(), kMinWidth));
    rect.setHeight(std::max(rect.height(), kMinHeight));
  }
  // Only ever moved left or up, so a window beyond the left or top edge stays there.
  const int rightLimit = virtualOrigin_.x() + screenSize_.width();
  const int bottomLimit = virtualOrigin_.y() + screenSize_.height();
  const int right = rect.left() + rect.width(), bottom = rect.top() + rect.height();
  if (right > rightLimit) rect.moveLeft(rect.left() - (right - rightLimit));
  if (bottom > bottomLimit) rect.moveTop(rect.top() - (bottom - bottomLimit));
  return rect;
}

void MRwViewerWindow::FitToScreen() {
  windowRect_ = FittedRect(windowRect_);
  setGeometry(windowRect_);
  UpdateClientRect();
  // The client rectangle is published before the refresh, so the renderer sees the new size.
  if (MRwRenderer* renderer = renderer_.load()) renderer->Refresh();
}

void MRwViewerWindow::SetFullScreen(bool on, int monitorIndex) {
  // Entering full screen needs a renderer with a device, else nothing changes. It saves the
  // geometry and styles, switches to a topmost popup and drops any drag or resize. Leaving
  // restores the saved styles and refits the saved rectangle.
  if (fullScreen_ == on) return;
  MRwRenderer* renderer = renderer_.load();
  if (on) {
    if (!renderer || renderer->GetDeviceCount() == 0) return;
    windowRect_ = geometry();
    savedStyle_ = style_;
    savedExStyle_ = exStyle_;
    style_ = kStylePopup | kStyleVisible;
    exStyle_ = kExStyleTopmost;
    fullScreen_ = true;
    dragging_ = false;
    resizing_ = {};
    ApplyStyle();
    // The monitor index counts only for a virtual-screen window and when in range; otherwise
    // device 0 is used. Index 3 with 2 devices gives 0.
    const int index =
        virtualScreen_ && monitorIndex >= 0 && monitorIndex < renderer->GetDeviceCount() ? monitorIndex
                                                                                         : 0;
    setGeometry(ToQRect(renderer->GetDeviceAt(index)->monitor));
  } else {
    style_ = savedStyle_;
    exStyle_ = savedExStyle_;
    fullScreen_ = false;
    ApplyStyle();
    windowRect_ = FittedRect(windowRect_);
    setGeometry(windowRect_);
  }
  UpdateClientRect();
  // The renderer clears, presents its whole screen and refreshes, so no picture at the old size is
  // left.
  if (renderer) {
    renderer->FillScreen(0);
    renderer->Present(MRwRenderer::kWhole);
    renderer->Refresh();
  }
}

RwRect MRwViewerWindow::GetClientScreenRect() const {
  // Locked because the renderer reads it from its own thread.
  std::lock_guard<std::mutex> guard(clientLock_);
  return clientRect_;
}

void MRwViewerWindow::UpdateClientRect() {
  const QRect g = geometry();
  // A top-level window's geometry is already global; a child's origin is mapped to screen
  // coordinates.
  const QPoint origin = isWindow() ? g.topLeft() : mapToGlobal(QPoint(0, 0));
  std::lock_guard<std::mutex> guard(clientLock_);
  clientRect_ = {origin.x(), origin.y(), origin.x() + g.width(), origin.y() + g.height()};
}

// Callable from any thread. Rectangles gather into one region, and only the first call since the
// last flush posts a flush, so a burst of calls costs one repaint.
void MRwViewerWindow::InvalidateClient(const RwRect& clientRect) {
  std::lock_guard<std::mutex> guard(pendingLock_);
  pending_ += ToQRect(clientRect);
  if (flushPosted_) return;
  flushPosted_ = true;
  // Queued to the UI thread; dropped by Qt if the window is gone by then.
  QMetaObject::invokeMethod(this, &MRwViewerWindow::FlushInvalidated, Qt::QueuedConnection);
}

void MRwViewerWindow::FlushInvalidated() {
  QRegion region;
  {
    std::lock_guard<std::mutex> guard(pendingLock_);
    // The region is taken and the flag cleared under the lock, so an invalidation during the
    // repaint posts a new flush instead of being lost.
    region.swap(pending_);
    flushPosted_ = false;
  }
  // Painted now rather than at a later turn of the event loop: while a song plays the loop turns
  // only when the player pumps it, and the picture must not wait another turn.
  repaint(region);
}

void MRwViewerWindow::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Without a renderer the window stays black.
  painter.fillRect(event->rect(), Qt::black);
  if (MRwRenderer* renderer = renderer_.load()) {
    PainterCanvas canvas(painter);
    renderer->PaintWindow(this, canvas);
  }
}

void MRwViewerWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UpdateClientRect();
  // A resize needs a refresh at the new size; a move only updates the rectangle.
  if (MRwRenderer* renderer = renderer_.load()) renderer->Refresh();
}

void MRwViewerWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  UpdateClientRect();
}

void MRwViewerWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  UpdateClientRect();
}

// Returns the frame edges that hold a client point, with none in full screen or without the
// sizing-frame style. On a 300-wide window, x 297 is the right edge and x 2 the left.
Qt::Edges MRwViewerWindow::EdgesAt(const QPoint& p) const {
  Qt::Edges edges;
  if (fullScreen_ || !(style_ & kStyleSizingFrame)) return edges;
  if (p.x() < kSizingFrame) edges |= Qt::LeftEdge;
  if (p.x() >= width() - kSizingFrame) edges |= Qt::RightEdge;
  if (p.y() < kSizingFrame) edges |= Qt::TopEdge;
  if (p.y() >= height() - kSizingFrame) edges |= Qt::BottomEdge;
  return edges;
}

void MRwViewerWindow::mousePressEvent(QMouseEvent* event) {
  // A press in the frame starts a resize, keeping the start geometry and the global press point.
  // Elsewhere it starts a drag if dragging is on. Nothing starts in full screen or while another
  // drag or resize runs.
  if (event->button() != Qt::LeftButton || fullScreen_ || dragging_ || resizing_) return;
  const QPoint pos = event->position().toPoint();
  if (Qt::Edges edges = EdgesAt(pos)) {
    resizing_ = edges;
    resizeStart_ = geometry();
    resizeStartPos_ = event->globalPosition().toPoint();
    return;
  }
  if (!(features_ & kDragToMove)) return;
  anchor_ = pos;
  dragging_ = true;
}

void MRwViewerWindow::mouseMoveEvent(QMouseEvent* event) {
  // Any move restarts the two-second rest and brings a hidden cursor back.
  if (features_ & kCursorAutoHide) {
    hideTimer_.stop();
    if (cursorHidden_) ShowCursorAgain();
    hideTimer_.start(kHideAfterMs);
  }
  if (dragging_ && (features_ & kDragToMove)) {
    const QPoint pos = event->position().toPoint();
    const QRect g = geometry();
    // The window moves so the anchor stays under the mouse, kept between 0 and the screen size
    // less its own size. Screen 1920, window 300, wanted left 1700: left is capped at 1620.
    int left = std::min(g.left() + pos.x() - anchor_.x(), screenSize_.width() - g.width());
    int top = std::min(g.top() + pos.y() - anchor_.y(), screenSize_.height() - g.height());
    move(std::max(left, 0), std::max(top, 0));
    return;
  }
  if (resizing_) {
    // The offset is taken from the press, not from the last move, so each dragged edge follows the
    // mouse exactly.
    const QPoint d = event->globalPosition().toPoint() - resizeStartPos_;
    // The minimum size keeps each dragged edge that far from the opposite edge.
    const int minW = minimumWidth(), minH = minimumHeight();
    int left = resizeStart_.left(), top = resizeStart_.top();
    int right = left + resizeStart_.width(), bottom = top + resizeStart_.height();
    // The frame stays on the screen: left and top from 0, right and bottom within its size.
    if (resizing_ & Qt::LeftEdge) left = std::clamp(left + d.x(), 0, right - minW);
    if (resizing_ & Qt::RightEdge) right = std::clamp(right + d.x(), left + minW, screenSize_.width());
    if (resizing_ & Qt::TopEdge) top = std::clamp(top + d.y(), 0, bottom - minH);
    if (resizing_ & Qt::BottomEdge) bottom = std::clamp(bottom + d.y(), top + minH, screenSize_.height());
    setGeometry(left, top, right - left, bottom - top);
    return;
  }
  // Corners get the diagonal cursors and sides the horizontal or vertical one. A hidden cursor
  // stays hidden.
  const Qt::Edges edges = EdgesAt(event->position().toPoint());
  if (cursorHidden_) return;
  if ((edges & (Qt::LeftEdge | Qt::TopEdge)) == (Qt::LeftEdge | Qt::TopEdge) ||
      (edges & (Qt::RightEdge | Qt::BottomEdge)) == (Qt::RightEdge | Qt::BottomEdge)) {
    setCursor(Qt::SizeFDiagCursor);
  } else if ((edges & (Qt::RightEdge | Qt::TopEdge)) == (Qt::RightEdge | Qt::TopEdge) ||
             (edges & (Qt::LeftEdge | Qt::BottomEdge)) == (Qt::LeftEdge | Qt::BottomEdge)) {
    setCursor(Qt::SizeBDiagCursor);
  } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
    setCursor(Qt::SizeHorCursor);
  } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
    setCursor(Qt::SizeVerCursor);
  } else {
    setCursor(Qt::ArrowCursor);
  }
}

void MRwViewerWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = false;
  resizing_ = {};
}

void MRwViewerWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !(features_ & kDoubleClickFullScreen)) return;
  dragging_ = false;
  resizing_ = {};
  // Asks for monitor 1; SetFullScreen falls back to device 0 when that is out of range.
  SetFullScreen(!fullScreen_, 1);
}

void MRwViewerWindow::keyPressEvent(QKeyEvent* event) {
  // The owner's key handling sees the very key that was typed.
  if (QWidget* owner = parentWidget()) {
    // A copy is posted because the original event belongs to the caller; the owner handles it on a
    // later turn of the loop.
    QCoreApplication::postEvent(owner, event->clone());
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MRwViewerWindow::HideCursor() {
  setCursor(Qt::BlankCursor);
  cursorHidden_ = true;
}

void MRwViewerWindow::ShowCursorAgain() {
  if (!cursorHidden_) return;
  setCursor(Qt::ArrowCursor);
  cursorHidden_ = false;
}

void MRwViewerWindow::OnHideTimer() {
  hideTimer_.stop();
  // Hides the cursor only while it is still over the window, then polls until the mouse leaves.
  if (!cursorHidden_ && frameGeometry().contains(QCursor::pos())) {
    HideCursor();
    showTimer_.start(kCheckShownMs);
  }
}

void MRwViewerWindow::OnShowTimer() {
  // Stops polling once a move has shown the cursor, or shows it when the mouse is outside the
  // frame.
  if (!cursorHidden_) {
    showTimer_.stop();
  } else if (!frameGeometry().contains(QCursor::pos())) {
    showTimer_.stop();
    ShowCursorAgain();
  }
}
