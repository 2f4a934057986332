#pragma once

#include <QRect>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "playback/cdg/RwRenderer.h"

// The window the CD+G screen is shown in: borderless, resizable at its edges, dragged with the
// left button, full screen on a chosen monitor by double-click, and the cursor hidden while it
// rests over it. It draws nothing of its own: the renderer it is attached to paints it.
class MRwViewerWindow : public QWidget, public MRwWindowTarget {
  Q_OBJECT

 public:
  // Feature flags of CreateViewer.
  static constexpr uint32_t kDragToMove = 0x01;
  static constexpr uint32_t kDoubleClickFullScreen = 0x02;
  static constexpr uint32_t kMinimumSize = 0x04;
  static constexpr uint32_t kCursorAutoHide = 0x10;
  // Window styles as the song player gives them.
  static constexpr uint32_t kStylePopup = 0x80000000u;
  static constexpr uint32_t kStyleVisible = 0x10000000u;
  static constexpr uint32_t kStyleSizingFrame = 0x00040000u;
  static constexpr uint32_t kExStyleTopmost = 0x00000008u;

  static constexpr int kMinWidth = 160;
  static constexpr int kMinHeight = 120;

  // virtualScreen: the screen size is the whole virtual screen's, else the primary screen's.
  explicit MRwViewerWindow(bool virtualScreen = true);
  ~MRwViewerWindow() override;

  // Creates the window owned by parent (key strokes go to it). False when it cannot be created.
  bool CreateViewer(QWidget* parent, const QString& title, uint32_t style, uint32_t exStyle, int x,
                    int y, int width, int height, uint32_t features);
  void SetFullScreen(bool on, int monitorIndex);
  bool IsFullScreen() const { return fullScreen_; }
  void FitToScreen();

  uint32_t GetStyle() const { return style_; }
  uint32_t GetExStyle() const { return exStyle_; }
  bool IsCursorHidden() const { return cursorHidden_; }
  QSize ScreenSize() const { return screenSize_; }

  // MRwWindowTarget
  void SetRendererLink(MRwRenderer* renderer) override { renderer_ = renderer; }
  MRwRenderer* GetRendererLink() const override { return renderer_; }
  RwRect GetClientScreenRect() const override;
  void InvalidateClient(const RwRect& clientRect) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ApplyStyle();
  void ApplyMinimumSize();
  QRect FittedRect(QRect rect) const;
  void UpdateClientRect();
  void FlushInvalidated();
  void ShowCursorAgain();
  void HideCursor();
  void OnHideTimer();
  void OnShowTimer();
  Qt::Edges EdgesAt(const QPoint& clientPos) const;

  std::atomic<MRwRenderer*> renderer_{nullptr};
  bool fullScreen_ = false;
  QRect windowRect_{QPoint(50, 50), QSize(300, 200)};  // remembered
  bool dragging_ = false;
  bool cursorHidden_ = false;
  QPoint anchor_;
  Qt::Edges resizing_;
  QRect resizeStart_;
  QPoint resizeStartPos_;
  uint32_t style_ = 0;
  uint32_t exStyle_ = 0;
  uint32_t savedStyle_ = 0;
  uint32_t savedExStyle_ = 0;
  uint32_t features_ = 0;
  bool virtualScreen_;
  QSize screenSize_;
  QPoint virtualOrigin_;
  QTimer hideTimer_;  // after the mouse rests
  QTimer showTimer_;  // while the cursor is hidden

  // Written by the UI thread, read by the renderer from any thread.
  mutable std::mutex clientLock_;
  RwRect clientRect_;
  // Repaints asked for from any thread, flushed on the UI thread.
  std::mutex pendingLock_;
  QRegion pending_;
  bool flushPosted_ = false;
};
