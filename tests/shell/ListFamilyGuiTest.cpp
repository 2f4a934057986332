/*
 * Drives the real list controls with synthetic mouse and key events and checks the rules from the
 * list-control tests as they appear on screen. Shown builds a window holding one list of the given
 * class with the id 1410, and Fill gives it rows named a, b, c and so on with per-cell text. Order
 * reads the first column back, so drag results compare as strings. Pop-up menus block while they
 * run, so AnswerMenu answers them from a timer set just before the call that opens them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <memory>

#include "shell/controls/DragDropListCtrl.h"
#include "shell/controls/ListCtrl_Column_Picker.h"
#include "shell/controls/MyListCtrl.h"
#include "tests/support/TestEnv.h"

namespace {

template <typename List>
struct Shown {
  Shown() {
    window = std::make_unique<QWidget>();
    window->resize(500, 300);
    // The list is created with the window as parent, so the unique_ptr owning the window also
    // deletes the list.
    list = new List(window.get(), 1410);
    list->setGeometry(5, 5, 480, 280);
  }
  void Show() {
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::setActiveWindow(window.get());
  }
  std::unique_ptr<QWidget> window;
  List* list;
};

void Fill(CListCtrl* list, int rows, int columns) {
  // Column c is 80 + 10c wide, so column 2 is 100, the width the picker test expects back.
  for (int c = 0; c < columns; ++c) list->InsertColumn(c, "Col " + std::to_string(c), 0, 80 + 10 * c);
  for (int r = 0; r < rows; ++r) {
    list->InsertItem(r, std::string(1, static_cast<char>('a' + r)));
    for (int c = 1; c < columns; ++c) list->SetItemText(r, c, "r" + std::to_string(r) + "c" + std::to_string(c));
  }
}

std::string Order(CListCtrl* list) {
  std::string s;
  for (int r = 0; r < list->GetItemCount(); ++r) s += list->GetItemText(r, 0);
  return s;
}

// Answers the next pop-up menu: picks the entry with this text, or dismisses it when empty.
void AnswerMenu(const QString& entry) {
  // The timer has to be started before the menu is opened, because the opening call does not
  // return until the menu closes. With no active popup after 100 ms it does nothing.
  QTimer::singleShot(100, [entry] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    if (entry.isEmpty()) {
      QTest::keyClick(menu, Qt::Key_Escape);
      return;
    }
    for (QAction* a : menu->actions())
      if (a->text() == entry) menu->setActiveAction(a);
    QTest::keyClick(menu, Qt::Key_Return);
  });
}

TEST(ListFamily, FixedFontRowsAreFifteenPixelsAt96Dpi) {
  Shown<CZavListCtrl> s;
  // The 15-pixel row holds only at 96 dpi, so other screens skip the test instead of failing it.
  if (s.list->logicalDpiY() != 96) GTEST_SKIP() << "screen is not at 96 dpi";
  Fill(s.list, 2, 2);
  s.Show();
  EXPECT_EQ(s.list->ListFontSpec().face, "MS Sans Serif");
  EXPECT_EQ(s.list->RowRect(0).height(), 15);
}

TEST(ListFamily, HeaderTooltipsComeFromTheTipTexts) {
  Shown<CZavListCtrl> s;
  std::vector<std::string> tips{"Shows the song or track durations", "Shows the title"};
  s.list->SetTipTexts(&tips);
  Fill(s.list, 1, 2);
  // The tip for header section 1 is the second string. With tips off the header gives no tooltip
  // value at all, not an empty string.
  EXPECT_EQ(s.list->model()->headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(), "Shows the title");
  s.list->SetTipsOn(false);
  EXPECT_FALSE(s.list->model()->headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

TEST(ListFamily, ColumnPickerMenuHidesAndShowsAndDismissHidesNothing) {
  Shown<CListCtrl_Column_Picker> s;
  Fill(s.list, 3, 4);
  // With the first pickable column at 3 of 4, the menu has just one entry, checked because the
  // column is visible.
  s.list->SetFirstPickable(3);
  s.Show();
  auto menu = s.list->BuildPickerMenu();
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), "Col 3");
  EXPECT_TRUE(menu->actions()[0]->isChecked());

  QPoint at = s.list->header()->mapToGlobal(QPoint(10, 5));
  AnswerMenu("");  // dismissed: the first entry must not be taken for a choice
  s.list->RunPickerMenu(at);
  EXPECT_TRUE(s.list->IsColumnVisible(3));
  // Column 0 is made pickable and the menu dismissed again: its command number must not be read as
  // a choice of column 0.
  s.list->SetFirstPickable(0);
  AnswerMenu("");
  s.list->RunPickerMenu(at);
  EXPECT_TRUE(s.list->IsColumnVisible(0));

  AnswerMenu("Col 2");
  s.list->RunPickerMenu(at);
  EXPECT_FALSE(s.list->IsColumnVisible(2));
  EXPECT_EQ(s.list->GetColumnWidth(2), 0);
  // A hidden column moves to visual place 0. It refuses SetColumnWidth, and a divider drag is put
  // back to width 0.
  EXPECT_EQ(s.list->header()->visualIndex(2), 0);  // hidden columns stand in front
  EXPECT_FALSE(s.list->SetColumnWidth(2, 50));
  s.list->header()->resizeSection(2, 40);  // as a drag of its divider would
  EXPECT_EQ(s.list->GetColumnWidth(2), 0);

  AnswerMenu("Col 2");
  s.list->RunPickerMenu(at);
  EXPECT_TRUE(s.list->IsColumnVisible(2));
  // Showing it again restores its 100-pixel width and puts every column back in its own visual
  // place.
  EXPECT_EQ(s.list->GetColumnWidth(2), 100);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(s.list->header()->visualIndex(c), c);
}

struct DragList : Shown<CDragDropListCtrl> {
  QPoint Centre(int row) { return list->CellRect(row, 1).center(); }
  void Drag(int fromRow, QPoint to) {
    QPoint from = Centre(fromRow);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
    // The first two moves step the cursor down a little from the press point before the jump to
    // the target, and only then is the button released.
    for (QPoint p : {from + QPoint(0, 8), from + QPoint(0, 12), to}) {
      QMouseEvent e(QEvent::MouseMove, p, list->viewport()->mapToGlobal(p), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(list->viewport(), &e);
    }
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, to);
  }
};

TEST(ListFamily, DraggingSelectedRowsBelowTheLastRowAppendsThemInOrder) {
  DragList s;
  Fill(s.list, 5, 2);
  s.Show();
  QTest::mouseClick(s.list->viewport(), Qt::LeftButton, {}, s.Centre(0));
  QTest::mouseClick(s.list->viewport(), Qt::LeftButton, Qt::ControlModifier, s.Centre(2));
  QTest::mouseClick(s.list->viewport(), Qt::LeftButton, Qt::ControlModifier, s.Centre(4));
  EXPECT_EQ(s.list->GetSelectedRows(), (std::vector<int>{0, 2, 4}));
  // The item data, the check state and the sub-item text of row c must travel with it to its new
  // index 3.
  s.list->SetItemData(2, 77);
  s.list->SetCheck(2, true);
  // The drop row is the last row the cursor passed; below the rows it stays there.
  s.Drag(4, QPoint(s.Centre(4).x(), s.list->viewport()->height() - 3));
  EXPECT_EQ(Order(s.list), "bdace");
  EXPECT_EQ(s.list->GetItemData(3), 77);
  EXPECT_TRUE(s.list->GetCheck(3));
  EXPECT_EQ(s.list->GetItemText(3, 1), "r2c1");
}

TEST(ListFamily, DroppingARowOnItselfKeepsTheOrder) {
  DragList s;
  Fill(s.list, 4, 2);
  s.Show();
  QTest::mouseClick(s.list->viewport(), Qt::LeftButton, {}, s.Centre(1));
  s.Drag(1, s.Centre(1) + QPoint(3, 0));
  EXPECT_EQ(Order(s.list), "abcd");
  QTest::mouseClick(s.list->viewport(), Qt::LeftButton, {}, s.Centre(0));
  // Row a moved down onto c lands after it, giving "bcad".
  s.Drag(0, s.Centre(2));
  EXPECT_EQ(Order(s.list), "bcad");
}

TEST(ListFamily, HoldingTheCursorAboveTheRowsMovesTheMarkUpEvery100Ms) {
  DragList s;
  Fill(s.list, 8, 2);
  s.Show();
  QTest::mouseClick(s.list->viewport(), Qt::LeftButton, {}, s.Centre(6));
  QPoint from = s.Centre(6);
  QTest::mousePress(s.list->viewport(), Qt::LeftButton, {}, from);
  auto move = [&](QPoint p) {
    QMouseEvent e(QEvent::MouseMove, p, s.list->viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(s.list->viewport(), &e);
  };
  move(from + QPoint(0, 8));
  move(from + QPoint(0, 12));
  move(s.Centre(5));
  ASSERT_TRUE(s.list->IsDragging());
  EXPECT_EQ(s.list->DropRow(), 5);
  // y = -4 is above the first row but still inside the viewport's coordinates reaching the header.
  // The list scrolls upwards (direction 1) and moves the drop mark up on a timer, so the test
  // waits for it to reach row 3 or less.
  move(QPoint(from.x(), -4));  // above the rows, below the header
  EXPECT_EQ(s.list->ScrollDirection(), 1);
  EXPECT_TRUE(testenv::WaitUntil([&] { return s.list->DropRow() <= 3; }, 3000));
  int row = s.list->DropRow();
  EXPECT_GE(row, 1);
  EXPECT_LE(row, 3);
  move(s.Centre(4));  // back over the rows: scrolling stops
  EXPECT_EQ(s.list->ScrollDirection(), 0);
  QTest::mouseRelease(s.list->viewport(), Qt::LeftButton, {}, s.Centre(4));
  EXPECT_EQ(Order(s.list), "abcdgefh");  // moved up: it goes in front of the drop row
}

TEST(ListFamily, MyListRadioComboAndCheckColumns) {
  Shown<CMyListCtrl> s;
  s.list->SetCheckBoxes(true);
  Fill(s.list, 3, 4);
  s.Show();
  // A combo column is refused for column 0 and for an empty item list. A radio column is refused
  // for a column out of range (9) and for a starting row out of range (5). The accepted radio
  // column marks its starting row with item data 1.
  EXPECT_FALSE(s.list->SetComboColumn(0, ";Karaoke;Audio"));
  EXPECT_FALSE(s.list->SetComboColumn(2, ""));
  EXPECT_TRUE(s.list->SetComboColumn(2, ";Karaoke;Audio;Karaoke/Audio"));
  EXPECT_FALSE(s.list->SetRadioColumn(9, 0));
  EXPECT_FALSE(s.list->SetRadioColumn(3, 5));
  EXPECT_TRUE(s.list->SetRadioColumn(3, 0));
  EXPECT_EQ(s.list->GetItemData(0), 1);

  QTest::mouseClick(s.list->viewport(), Qt::LeftButton, {}, s.list->CellRect(2, 3).center());
  // Clicking row 2's radio cell moves the mark: only that row keeps item data 1.
  for (int r = 0; r < 3; ++r) EXPECT_EQ(s.list->GetItemData(r), r == 2 ? 1 : 0);

  s.list->SetItemText(1, 2, "Audio");
  QTest::mouseClick(s.list->viewport(), Qt::LeftButton, {}, s.list->CellRect(1, 2).center());
  ASSERT_TRUE(s.list->IsComboActive());
  EXPECT_EQ(s.list->ComboBox()->currentText(), "Audio");
  s.list->ComboBox()->setCurrentIndex(2);
  // The editor opens on the cell's current text, and Tab closes it and writes the chosen entry
  // into the cell.
  QTest::keyClick(s.list->ComboBox(), Qt::Key_Tab);
  EXPECT_FALSE(s.list->IsComboActive());
  EXPECT_EQ(s.list->GetItemText(1, 2), "Karaoke/Audio");

  std::vector<std::pair<int, int>> commands;
  QObject::connect(s.list, &CListCtrl::Command, [&](int id, int code) { commands.push_back({id, code}); });
  QRect row = s.list->RowRect(0);
  // A click 8 pixels in from the row's left edge lands on the check box. The list reports the
  // change as a Command carrying its id 1410 and kCheckChanged, and the test waits for it to
  // arrive.
  QTest::mouseClick(s.list->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 8, row.center().y()));
  EXPECT_TRUE(s.list->GetCheck(0));
  EXPECT_TRUE(testenv::WaitUntil([&] { return !commands.empty(); }, 2000));
  EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{{1410, CMyListCtrl::kCheckChanged}}));
}

}  // namespace
