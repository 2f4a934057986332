/*
 * Exercises MRwViewerWindow, the Qt window that shows the renderer's picture, under a live
 * QApplication. The tests cover stretching to the client area, repaints driven from the player's
 * interpreter thread, full-screen switching, limits applied at creation, keys passed on to the
 * owner, dragging, edge resizing and cursor hiding. Each test creates the viewer as a popup over
 * an Owner widget. Some then build a renderer on ScreenDevices and attach the viewer. TearDown
 * deletes the viewer before the renderer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <memory>
#include <vector>

#include "playback/cdg/RwPlayer.h"
#include "playback/cdg/RwRenderer.h"
#include "playback/ui/RwScreens.h"
#include "playback/ui/ViewerWindow.h"
#include "tests/fixtures/CdgStream.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr uint32_t kSongPlayerStyle = 0x90040000u;  // popup, visible, sizing frame
// The feature bits passed by default; one case clears kMinimumSize from them.
constexpr uint32_t kAllFeatures = 0x17;

// Stands in for the main window: keeps the key events that reach it.
class Owner : public QWidget {
 public:
  // One entry per key press that reaches the owner.
  struct Key {
    int key;
    QString text;
    Qt::KeyboardModifiers modifiers;
  };
  std::vector<Key> keys;

 protected:
  void keyPressEvent(QKeyEvent* e) override { keys.push_back({e->key(), e->text(), e->modifiers()}); }
};

// Red rises by 16 per index, so the 16 entries are all distinct.
QRgb Colour(int index) { return qRgb(index * 16, 255 - index * 16, (index * 37) & 0xFF); }

void LoadColours(MRwRenderer& r) {
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) {
    const QRgb c = Colour(i);
    // Red in the low byte, green next and blue third, the packing LoadColours takes.
    colours[i] = qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16);
  }
  r.LoadColours(0, 16, colours);
}

// Tile (row, col) in colour (row + col) % 16, pixel by pixel checkable.
void Tiles(MRwRenderer& r) {
  const uint8_t full[12] = {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};
  // Rows 1 to 16 and columns 1 to 48 are the tiles of the visible area; with all bits set, each
  // tile is entirely its foreground colour.
  for (int row = 1; row < 17; ++row) {
    for (int col = 1; col < 49; ++col) r.DrawTile(row, col, 0, (row + col) % 16, full);
  }
}

// Runs the queued repaints, and what they queue in turn.
void Settle() {
  // Several rounds, because a repaint can queue further events.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.setGeometry(20, 20, 200, 100);
    owner.show();
  }
  // Creation failing or the window never being exposed stops the test at the helper's assertion.
  void Create(int x, int y, int w, int h, uint32_t features = kAllFeatures) {
    ASSERT_TRUE(viewer->CreateViewer(&owner, QString(), kSongPlayerStyle, 0, x, y, w, h, features));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
  }
  void Attach() {
    renderer = std::make_unique<MRwRenderer>(ScreenDevices());
    ASSERT_GE(renderer->GetDeviceCount(), 1);
    renderer->AttachWindow(viewer.get());
  }
  void SendMouse(QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // Local and global positions both come from the viewer, and sendEvent delivers the event
    // synchronously.
    QMouseEvent e(type, QPointF(local), QPointF(viewer->mapToGlobal(local)), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(viewer.get(), &e);
  }

  Owner owner;
  // Made first so its screens are the renderer's devices, deleted by its owner's end otherwise.
  std::unique_ptr<MRwViewerWindow> viewer = std::make_unique<MRwViewerWindow>(true);
  std::unique_ptr<MRwRenderer> renderer;

  void TearDown() override {
    // Deletes the viewer first, while the renderer it is attached to still exists.
    viewer.reset();
    renderer.reset();
  }
};

// 600 by 432 is twice the memory size, so memory (x,y) fills a 2 by 2 block with the colour of
// tile (y/12, x/6).
TEST_F(ViewerTest, ShowsThePictureStretchedToItsClientArea) {
  Create(200, 150, 600, 432);
  Attach();
  LoadColours(*renderer);
  Tiles(*renderer);
  renderer->BorderPreset(15);
  Settle();
  ASSERT_EQ(viewer->geometry(), QRect(200, 150, 600, 432));
  const QImage shot = viewer->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(600, 432));
  for (int y = 12; y < 204; y += 5) {
    for (int x = 6; x < 294; x += 7) {
      const QRgb want = Colour(((y / 12) + (x / 6)) % 16);
      ASSERT_EQ(shot.pixel(2 * x, 2 * y), want) << x << "," << y;
      ASSERT_EQ(shot.pixel(2 * x + 1, 2 * y + 1), want) << x << "," << y;
    }
  }
  for (QPoint p : {QPoint(0, 0), QPoint(11, 200), QPoint(300, 23), QPoint(599, 431), QPoint(588, 30)}) {
    EXPECT_EQ(shot.pixel(p), Colour(15)) << p.x() << "," << p.y();
  }
}

TEST_F(ViewerTest, TilesDrawnByTheInterpreterThreadReachTheScreen) {
  Create(100, 100, 300, 216);
  Attach();
  LoadColours(*renderer);
  Settle();
  cdgfix::CdgStream s;
  // One tile of colour 9 followed by three empty packets.
  s.Tile(5, 10, 0, 9, {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F}).Empty(3);
  std::atomic<uint32_t> frames{0};
  MRwPlayer player(renderer.get());
  player.SetBuffer(s.Bytes().data(), static_cast<uint32_t>(s.Bytes().size()));
  player.AttachClock(&frames);
  player.Start(true);
  // Advances the clock the player reads, so the interpreter can reach the tile.
  frames = 147 * 2;
  // What the X server holds, so the repaint must have travelled from the interpreter thread.
  QScreen* screen = viewer->screen();
  const bool shown = testenv::WaitUntil([&] {
    // At 1:1 scale, tile (5,10) covers x 60 to 65 and y 60 to 71, so (63,63) lies inside it.
    return screen->grabWindow(viewer->winId()).toImage().pixel(63, 63) == Colour(9);
  }, 2000, 10);
  // Stopped before the check, so the thread ends even when the wait fails.
  player.Stop();
  EXPECT_TRUE(shown);
}

TEST_F(ViewerTest, FullScreenTakesTheScreensGeometryAndRestoresTheOldRectangle) {
  Create(100, 120, 400, 300);
  // Without a renderer the request is ignored.
  viewer->SetFullScreen(true, 1);
  EXPECT_FALSE(viewer->IsFullScreen()) << "no renderer: the request changes nothing";
  Attach();
  LoadColours(*renderer);
  Tiles(*renderer);

  viewer->SetFullScreen(true, 1);  // one screen here: device 0
  Settle();
  const QRect screen = QGuiApplication::screens().at(0)->geometry();
  EXPECT_TRUE(viewer->IsFullScreen());
  EXPECT_EQ(viewer->geometry(), screen);
  EXPECT_EQ(viewer->GetStyle(), MRwViewerWindow::kStylePopup | MRwViewerWindow::kStyleVisible);
  EXPECT_EQ(viewer->GetExStyle(), MRwViewerWindow::kExStyleTopmost);
  EXPECT_TRUE(viewer->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(viewer->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(viewer->isVisible());
  const QImage shot = viewer->grab().toImage();
  const int x = 100, y = 100;  // tile (8, 16)
  // Memory (100,100) lies in tile (100/12, 100/6) = (8,16); it is scaled by the screen size over
  // the memory size, plus 3 to land inside the scaled pixel.
  EXPECT_EQ(shot.pixel(x * screen.width() / 300 + 3, y * screen.height() / 216 + 3), Colour((8 + 16) % 16));

  // While full screen the left button does not drag.
  SendMouse(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(QEvent::MouseMove, {150, 90}, Qt::NoButton, Qt::LeftButton);
  SendMouse(QEvent::MouseButtonRelease, {150, 90}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(viewer->geometry(), screen);

  // Double-click goes back to the window as it was.
  SendMouse(QEvent::MouseButtonDblClick, {50, 50}, Qt::LeftButton, Qt::LeftButton);
  Settle();
  EXPECT_FALSE(viewer->IsFullScreen());
  EXPECT_EQ(viewer->geometry(), QRect(100, 120, 400, 300));
  EXPECT_EQ(viewer->GetStyle(), kSongPlayerStyle);
  EXPECT_EQ(viewer->GetExStyle(), 0u);
  EXPECT_FALSE(viewer->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(viewer->isVisible());
  // A second double-click enters full screen again.
  SendMouse(QEvent::MouseButtonDblClick, {50, 50}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(viewer->IsFullScreen());
}

TEST_F(ViewerTest, CreationKeepsTheMinimumSizeAndTheWindowOnTheScreen) {
  const QSize screen = viewer->ScreenSize();
  ASSERT_EQ(screen, QGuiApplication::primaryScreen()->virtualGeometry().size());
  struct Case {
    QRect given, expected;
    uint32_t features;
  } cases[] = {
      {{10, 10, 100, 50}, {10, 10, 160, 120}, kAllFeatures},
      {{10, 10, 100, 50}, {10, 10, 100, 50}, kAllFeatures & ~MRwViewerWindow::kMinimumSize},
      {{screen.width() - 370, 40, 400, 300}, {screen.width() - 400, 40, 400, 300}, kAllFeatures},
      {{-50, screen.height() - 250, 400, 300}, {-50, screen.height() - 300, 400, 300}, kAllFeatures},
  };
  for (const Case& c : cases) {
    // Replacing the viewer deletes the previous one before the next creation.
    viewer = std::make_unique<MRwViewerWindow>(true);
    Create(c.given.x(), c.given.y(), c.given.width(), c.given.height(), c.features);
    EXPECT_EQ(viewer->geometry(), c.expected) << c.given.x() << "," << c.given.y();
  }
  viewer->resize(50, 40);
  EXPECT_EQ(viewer->size(), QSize(160, 120)) << "minimum tracking size";
}

TEST_F(ViewerTest, KeysTypedInTheViewerReachTheOwnerAsTheSameKeys) {
  Create(100, 100, 300, 216);
  QTest::keyClick(viewer.get(), Qt::Key_A);
  QTest::keyClick(viewer.get(), Qt::Key_Plus, Qt::ShiftModifier);
  QTest::keyClick(viewer.get(), Qt::Key_Space);
  QTest::keyClick(viewer.get(), Qt::Key_Right);
  Settle();
  // Four clicks give five events: Shift arrives as its own press ahead of Plus.
  ASSERT_EQ(owner.keys.size(), 5u);
  EXPECT_EQ(owner.keys[0].key, Qt::Key_A);
  EXPECT_EQ(owner.keys[0].text, "a");
  EXPECT_EQ(owner.keys[1].key, Qt::Key_Shift);
  EXPECT_EQ(owner.keys[2].key, Qt::Key_Plus);
  EXPECT_EQ(owner.keys[2].modifiers, Qt::ShiftModifier);
  EXPECT_EQ(owner.keys[3].key, Qt::Key_Space);
  EXPECT_EQ(owner.keys[3].text, " ");
  EXPECT_EQ(owner.keys[4].key, Qt::Key_Right);
}

TEST_F(ViewerTest, DragMovesTheWindowAndKeepsItOnTheScreen) {
  Create(300, 200, 400, 300);
  SendMouse(QEvent::MouseButtonPress, {40, 30}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(QEvent::MouseMove, {90, 50}, Qt::NoButton, Qt::LeftButton);
  // The window moves by the mouse's offset (50,20).
  EXPECT_EQ(viewer->geometry(), QRect(350, 220, 400, 300));
  SendMouse(QEvent::MouseMove, {40 - 1000, 30 - 1000}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(viewer->pos(), QPoint(0, 0));
  const QSize screen = viewer->ScreenSize();
  SendMouse(QEvent::MouseMove, {40 + 5000, 30 + 5000}, Qt::NoButton, Qt::LeftButton);
  // Clamped so the whole window stays within the screen size.
  EXPECT_EQ(viewer->pos(), QPoint(screen.width() - 400, screen.height() - 300));
  SendMouse(QEvent::MouseButtonRelease, {40, 30}, Qt::LeftButton, Qt::NoButton);
  SendMouse(QEvent::MouseMove, {100, 100}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(viewer->pos(), QPoint(screen.width() - 400, screen.height() - 300)) << "drag ended";

  // The frame's edge resizes, within the screen and not below the minimum size.
  viewer->setGeometry(300, 200, 400, 300);
  SendMouse(QEvent::MouseButtonPress, {399, 299}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(QEvent::MouseMove, {499, 349}, Qt::NoButton, Qt::LeftButton);
  SendMouse(QEvent::MouseButtonRelease, {499, 349}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(viewer->geometry(), QRect(300, 200, 500, 350));
  SendMouse(QEvent::MouseButtonPress, {0, 0}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(QEvent::MouseMove, {480, 330}, Qt::NoButton, Qt::LeftButton);
  SendMouse(QEvent::MouseButtonRelease, {480, 330}, Qt::LeftButton, Qt::NoButton);
  // Dragging the top-left corner by (480,330) would leave 20 by 20. The minimum of 160 by 120 is
  // kept with the bottom-right corner fixed at (800,550), giving an origin of (640,430).
  EXPECT_EQ(viewer->geometry(), QRect(640, 430, 160, 120));
}

TEST_F(ViewerTest, CursorHidesWhenTheMouseRestsAndComesBackOutside) {
  Create(100, 100, 300, 216);
  const QPoint inside = viewer->mapToGlobal(QPoint(150, 100));
  QCursor::setPos(inside);
  Settle();
  SendMouse(QEvent::MouseMove, {150, 100}, Qt::NoButton, Qt::NoButton);
  EXPECT_FALSE(viewer->IsCursorHidden());
  // Still shown for the first second and a half: a hide that comes early ends this wait.
  EXPECT_FALSE(testenv::WaitUntil([&] { return viewer->IsCursorHidden(); }, 1500));
  EXPECT_TRUE(testenv::WaitUntil([&] { return viewer->IsCursorHidden(); }, 3000));
  EXPECT_EQ(viewer->cursor().shape(), Qt::BlankCursor);
  // Moving the cursor outside the window makes it visible again.
  QCursor::setPos(QPoint(700, 700));
  EXPECT_TRUE(testenv::WaitUntil([&] { return !viewer->IsCursorHidden(); }, 1000));
  EXPECT_NE(viewer->cursor().shape(), Qt::BlankCursor);
}

}  // namespace
