/*
 * Tests the colour controls by painting them in a 400 x 300 window and reading pixels back from
 * grab(). Controls are created as children of the fixture window, which deletes them when it is
 * reset. Each test configures its controls before calling Show, which exposes the window and makes
 * it active. The tests cover face and text colours, the disabled look, multi-line text placement,
 * radio groups with their keyboard and Command signal, the static's colours and font, and the
 * slider taking its parent's background after a refresh.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "shell/controls/ColorButton.h"
#include "shell/controls/ColorRadio.h"
#include "shell/controls/ColorStatic.h"
#include "shell/controls/MySliderControl.h"

namespace {

struct Dialog : ::testing::Test {
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(400, 300);
    window->setAutoFillBackground(true);
  }
  void Show() {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::setActiveWindow(window.get());
  }
  // Only exact RGB matches are counted, so anti-aliased edge pixels do not count.
  int CountColour(QWidget* w, const QColor& c) {
    QImage img = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (QColor(img.pixel(x, y)) == c) ++n;
    return n;
  }
  std::unique_ptr<QWidget> window;
};

TEST_F(Dialog, FaceColourChoosesTheTextColourAndPaintsTheFace) {
  auto* b = new CColorButton(window.get());
  b->setText("Play");
  b->setGeometry(10, 10, 100, 30);
  Show();
  // SetFaceColour returns the text colour it chose: black on mid grey, white on blue.
  EXPECT_EQ(b->SetFaceColour(QColor(128, 128, 128)), QColor(Qt::black));
  EXPECT_EQ(b->SetFaceColour(QColor(0, 0, 255)), QColor(Qt::white));
  QImage img = b->grab().toImage();
  // (5, 15) is on the face, left of the text.
  EXPECT_EQ(QColor(img.pixel(5, 15)), QColor(0, 0, 255));
  EXPECT_GT(CountColour(b, Qt::white), 10);  // the text (and the light edge)
  // COLORREF values are 0x00BBGGRR, so 0x0000FF is red. A disabled face that is not given stays at
  // the system default.
  b->SetColours(0x0000FF, 0x00FF00);  // COLORREF: red text on a green face
  EXPECT_EQ(b->TextColour(), QColor(255, 0, 0));
  EXPECT_EQ(b->FaceColour(), QColor(0, 255, 0));
  EXPECT_EQ(b->DisabledFaceColour(), CColorButton::SystemDefault(CColorButton::kDisabledFace));
}

TEST_F(Dialog, DisabledButtonShowsEmbossedGreyOnTheDisabledFace) {
  auto* b = new CColorButton(window.get());
  b->setText("Record");
  b->setGeometry(10, 10, 120, 34);
  // The disabled face 0x808000 is RGB (0, 128, 128).
  b->SetColours(0x000000, 0x00FFFF, 0x808000);
  b->setEnabled(false);
  Show();
  QImage img = b->grab().toImage();
  EXPECT_EQ(QColor(img.pixel(6, 17)), QColor(0, 128, 128));
  // Inside the edges, on the teal face, light pixels come from the embossed shadow and grey ones
  // from the text; nothing is drawn in the black text colour.
  int light = 0, grey = 0, black = 0;
  // A 3-pixel margin leaves out the button's edges.
  for (int y = 3; y < img.height() - 3; ++y)
    for (int x = 3; x < img.width() - 3; ++x) {
      QColor c(img.pixel(x, y));
      // The teal face has a red value of 0, so only light shadow pixels pass this test.
      if (c.red() > 170) ++light;
      if (c == QColor(128, 128, 128)) ++grey;
      if (c == QColor(0, 0, 0)) ++black;
    }
  EXPECT_GT(light, 5);
  EXPECT_GT(grey, 5);
  EXPECT_EQ(black, 0);
}

TEST_F(Dialog, MultiLineTopAlignedTextStartsTwoPixelsBelowTheTop) {
  auto* b = new CColorButton(window.get());
  b->setText("One\nTwo\nThree");
  b->SetButtonStyle(colour::BS_MULTILINE | colour::BS_TOP | colour::BS_CENTER);
  b->setGeometry(10, 10, 120, 90);
  b->SetColours(0x000000, 0xFFFFFF);
  // Without focus, no focus rectangle adds dark pixels to the scan.
  b->setFocusPolicy(Qt::NoFocus);
  Show();
  QImage img = b->grab().toImage();
  // Text pixels appear only from line 2 (plus the glyphs' own top bearing) and span three lines.
  int first = -1, last = -1;
  for (int y = 2; y < img.height() - 2; ++y)
    for (int x = 4; x < img.width() - 4; ++x)
      if (QColor(img.pixel(x, y)).lightness() < 100) {
        if (first < 0) first = y;
        last = y;
      }
  // The font height is the measure for the text's start, which must be within half a line of row
  // 2, and its end, which must be past two full lines.
  int lineHeight = QFontMetrics(b->font()).height();
  EXPECT_GE(first, 2);
  EXPECT_LT(first, 2 + lineHeight / 2);
  EXPECT_GT(last, 2 + 2 * lineHeight);
}

TEST_F(Dialog, CheckingOneRadioUnpushesTheRestOfItsGroup) {
  std::vector<CColorRadio*> r;
  for (int i = 0; i < 5; ++i) {
    r.push_back(new CColorRadio(window.get()));
    r[i]->setText(QString("R%1").arg(i));
    r[i]->setGeometry(10 + 70 * i, 10, 60, 30);
    r[i]->SetColours(0x000000, 0x00FF00);  // lit green while checked
  }
  r[0]->SetGroupStart(true);
  // Two group starts make the groups 0 to 2 and 3 to 4.
  r[3]->SetGroupStart(true);  // a second group: 3 and 4
  for (auto* x : r) x->ResetColours();
  Show();
  r[4]->SetCheck(true);
  // Checking r[1] unchecks the rest of its own group, but r[4] in the other group keeps its check.
  r[1]->SetCheck(true);
  EXPECT_TRUE(r[1]->GetCheck());
  EXPECT_FALSE(r[0]->GetCheck());
  EXPECT_FALSE(r[2]->GetCheck());
  EXPECT_TRUE(r[4]->GetCheck());  // another group keeps its choice
  EXPECT_EQ(r[1]->FaceColour(), QColor(0, 255, 0));
  // An unchecked radio goes back to the system default face.
  EXPECT_EQ(r[0]->FaceColour(), CColorButton::SystemDefault(CColorButton::kFace));
  QTest::mouseClick(r[2], Qt::LeftButton);
  EXPECT_TRUE(r[2]->GetCheck());
  EXPECT_FALSE(r[1]->GetCheck());
  EXPECT_EQ(QColor(r[2]->grab().toImage().pixel(5, 15)), QColor(0, 255, 0));
  // The keyboard moving within the group checks the radio it lands on and tells the parent.
  int commands = 0;
  // Only r[1]'s Command signal is counted.
  QObject::connect(r[1], &CColorRadio::Command, [&](int) { ++commands; });
  r[2]->setFocus();
  // Up moves focus from r[2] to r[1], checks r[1] and emits once.
  QTest::keyClick(r[2], Qt::Key_Up);
  EXPECT_TRUE(r[1]->hasFocus());
  EXPECT_TRUE(r[1]->GetCheck());
  EXPECT_FALSE(r[2]->GetCheck());
  EXPECT_EQ(commands, 1);
  QTest::keyClick(r[1], Qt::Key_Space);
  EXPECT_TRUE(r[1]->GetCheck());
  EXPECT_EQ(commands, 2) << "the space bar checks the radio as a click does, and tells the parent so";
}

TEST_F(Dialog, StaticIsGreenOnBlack) {
  auto* s = new CColorStatic(window.get());
  s->setText("00:42");
  s->setGeometry(10, 10, 120, 24);
  Show();
  EXPECT_TRUE(s->isReadOnly());
  // The static uses a 16-pixel font.
  EXPECT_EQ(s->font().pixelSize(), 16);
  EXPECT_GT(CountColour(s, QColor(0, 0, 0)), 100);
  EXPECT_GT(CountColour(s, QColor(0, 255, 0)), 5);
}

TEST_F(Dialog, SliderShowsTheParentsBackgroundAfterARefresh) {
  QPalette pal = window->palette();
  pal.setColor(QPalette::Window, QColor(0, 0, 128));
  window->setPalette(pal);
  auto* slider = new CMySliderControl(Qt::Horizontal, window.get());
  slider->setGeometry(10, 10, 200, 40);
  Show();
  // Reads pixel (1, 1) of the window area under the slider.
  auto corner = [&] { return QColor(window->grab(QRect(10, 10, 200, 40)).toImage().pixel(1, 1)); };
  EXPECT_EQ(corner(), QColor(0, 0, 128));
  pal.setColor(QPalette::Window, QColor(0, 128, 0));
  window->setPalette(pal);
  // After the palette change, Refresh(true) makes the slider show the new parent colour.
  slider->Refresh(true);
  EXPECT_EQ(corner(), QColor(0, 128, 0));
}

}  // namespace
