#pragma once

#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <string>

#include "shell/controls/BalloonRules.h"

// A balloon tip: a frameless tool window shaped as a rounded body with a tail that points at
// the control concerned, holding an icon, a bold title, the text and a close button. It closes
// after its time-out, on the clicks or keys its options name, or from its close button, and it
// deletes itself. Mouse and keyboard are watched by one application event filter, installed with
// the first balloon that needs it and removed with the last.
class CBalloonHelp : public QWidget {
  Q_OBJECT
 public:
  // The one way the program shows a balloon. anchor null: the main window, or the screen.
  static void ShowBalloonAt(const std::string& title, const std::string& content, QWidget* anchor,
                            int anchorCode, int iconId, uint32_t options, const std::string& url,
                            unsigned timeoutMs);
  static void Launch(const std::string& title, const std::string& content, QPoint anchorPoint,
                     int iconId, uint32_t options, const std::string& url, unsigned timeoutMs);

  ~CBalloonHelp() override;

  uint32_t Options() const { return options_; }
  int Quadrant() const { return quadrant_; }
  QPoint AnchorPoint() const { return anchor_; }
  QRect ClientArea() const;
  QRect CloseButtonRect() const;
  const balloon::Shape& Shape() const { return shape_; }
  bool HasIcon() const { return !icon_.isNull(); }
  QString Url() const { return QString::fromStdString(url_); }
  QColor Background() const { return background_; }
  QColor Foreground() const { return foreground_; }

  // Asks the balloon to close, as its triggers do.
  Q_INVOKABLE void RequestClose();

  // The balloons open now that watch the mouse.
  static int MouseWatcherCount();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  friend class BalloonHooks;
  CBalloonHelp();
  bool Create(const std::string& title, const std::string& content, QPoint anchorPoint,
              uint32_t options, const std::string& url, unsigned timeoutMs, int iconId);
  void PositionWindow();
  QSize ContentSize() const;
  void DrawCloseButton(QPainter& p, const QRect& r) const;
  void Finish();
  void OpenUrlAndClose();
  bool InCloseButton(const QPoint& p) const;

  uint32_t options_ = 0;
  unsigned timeout_ = 0;
  QTimer timer_;
  QString content_;
  QString title_;
  std::string url_;
  QPoint anchor_;
  QIcon icon_;
  QSize iconSize_;
  QFont titleFont_, contentFont_;
  QColor background_, foreground_;
  QRect workArea_;
  QRegion region_;
  QPoint launchCursor_;
  bool closeHot_ = false, closePressed_ = false;
  int moveTolerance_ = balloon::kDefaultMoveTolerance;
  int quadrant_ = 0;
  balloon::Shape shape_;
  bool closing_ = false;
};
