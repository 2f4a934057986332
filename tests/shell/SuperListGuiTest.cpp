/*
 * Drives a real CSuperList widget in a shown window through QTest: status cell painting, click
 * selection, the in-place editor's keys, drag and drop of rows, and the row height. ListFixture
 * builds a five-column list shown by a CPlayList and records every Command the list emits. For the
 * drop command it also moves the song, so tests can check both the values sent and the resulting
 * order. Pixel checks grab the viewport after pending events are processed and compare it against
 * images painted here with the list's own font.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "playback/player/PlayList.h"
#include "shell/controls/SuperList.h"
#include "tests/support/TestEnv.h"

namespace {

using superlist::CSuperListColumns;

// One status: its flag, the word drawn in the Status column, and the cell's background and text
// colours.
struct StatusCase {
  int flag;
  const char* word;
  QColor back, fore;
};
// Status() looks rows up here; a flag missing from the table gives nullptr.
const StatusCase kStatuses[] = {
    {SONG_IMPORTED, "IMPORTED", QColor(0, 70, 0), Qt::white},
    {SONG_RECORD, "RECORD", QColor(255, 0, 0), Qt::white},
    {SONG_ERROR, "ERROR", QColor(255, 0, 0), Qt::black},
    {SONG_ABORTED, "ABORTED", QColor(255, 0, 0), Qt::black},
    {SONG_PLAY, "PLAY", QColor(0, 128, 0), Qt::white},
    {SONG_CUE, "CUE", QColor(255, 255, 0), QColor(0, 0, 255)},
    {SONG_READY, "READY", Qt::black, QColor(255, 255, 0)},
};

// A Play List on a list with a "Status" column in front; Title and Artist editable when asked.
class ListFixture : public ::testing::Test {
 protected:
  // Builds the window, columns and songs; editable opens Title and Artist (columns 3 and 4) to the
  // editor, and drag turns row dragging on or off.
  void Build(int songs, bool editable, bool drag = true) {
    window = std::make_unique<QWidget>();
    window->resize(600, 400);
    window->move(100, 100);
    list = new CSuperList(window.get());
    list->setGeometry(10, 10, 560, 360);
    CSuperListColumns c;
    c.lastColumn = 4;
    const char* titles[] = {"Status", "Time", "Type", "Title", "Artist"};
    const int widths[] = {100, 60, 60, 150, 150};
    for (int i = 0; i < 5; ++i) {
      c.titles[i] = titles[i];
      c.widths[i] = widths[i];
      c.readOnly[i] = !(editable && (i == 3 || i == 4));
    }
    c.background = {255, 255, 255};
    c.listId = 1017;
    c.editId = 1018;
    c.allowDrag = drag;
    list->Setup(c);
    // Each song starts with the READY flag and a duration of "3:0" plus the last digit of its
    // index, e.g. 3:02 for song 2.
    for (int i = 0; i < songs; ++i) {
      auto s = std::make_unique<CSong>();
      s->SetTitle("Song " + std::to_string(i));
      s->SetArtist("Artist " + std::to_string(i));
      s->SetType(SongType::Mp3g);
      s->SetDuration("3:0" + std::to_string(i % 10));
      s->SetReadyFlag();
      playList.AddSong(std::move(s));
    }
    playList.SetView(list);
    // Records the id, the code and the list's current and drop rows as they stand when the command
    // arrives; on a drop the play list moves the current song to the drop row, and the drag test
    // checks the resulting title order.
    QObject::connect(list, &CListCtrl::Command, [this](int id, int code) {
      commands.push_back({id, code, list->GetCurrentRow(), list->GetDropRow()});
      if (id == PlayListDropCommand) playList.MoveSong(list->GetCurrentRow(), list->GetDropRow());
    });
    window->show();
    // Waits until the window is exposed and active so that clicks and keys reach the list.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(testenv::WaitUntil([&] { return QApplication::activeWindow() == window.get(); }, 2000));
  }
  void TearDown() override {
    // The play list lets go of the list first, while the widget still exists; resetting the window
    // then deletes the list along with it.
    playList.SetView(nullptr);
    window.reset();
  }
  // Gives the centre of a cell in viewport coordinates, the space that mouse clicks are sent in.
  QPoint CellCentre(int row, int column) { return list->CellRect(row, column).center(); }
  void Click(int row, int column, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseClick(list->viewport(), b, mods, CellCentre(row, column));
  }
  std::vector<int> Selected() {
    std::vector<int> s;
    // NextSelectedRow returns -1 when no selected row is left, which ends the loop.
    for (int r = list->NextSelectedRow(0); r >= 0; r = list->NextSelectedRow(r + 1)) s.push_back(r);
    return s;
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> t;
    // Field 3 is the Title column.
    for (int i = 0; i < playList.GetCount(); ++i) t.push_back(playList.GetText(i, 3));
    return t;
  }
  QImage Grab() { return list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // A mouse move with the left button held, as the window system sends it during a drag.
  void DragTo(QPoint viewportPos) {
    // sendEvent delivers the event at once, so the list's drag state has already changed by the
    // next check.
    QPoint global = list->viewport()->mapToGlobal(viewportPos);
    QMouseEvent e(QEvent::MouseMove, viewportPos, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &e);
  }

  // One recorded Command, with the rows read when it was sent.
  struct Cmd { int id, code, current, drop; };
  std::unique_ptr<QWidget> window;
  CSuperList* list = nullptr;
  CPlayList playList;
  std::vector<Cmd> commands;
};

// Compares each row's "Status" cell with the word drawn in its colours, grid lines left out, and
// checks that the row's other cells keep the row colours.
void ExpectStatusCells(CSuperList* list, const std::vector<const StatusCase*>& rows) {
  QApplication::processEvents();  // pending layout and repaints first
  QImage img = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (const char* keep = std::getenv("MELODANE_KEEP_TEST_DIRS"); keep && *keep) img.save("/tmp/superlist-status.png");
  for (size_t row = 0; row < rows.size(); ++row) {
    const StatusCase* st = rows[row];
    QRect cell = list->CellRect(static_cast<int>(row), 0);
    QColor back = st ? st->back : QColor(Qt::white);
    QColor fore = st ? st->fore : QColor(Qt::black);
    // The expected cell: the background fill with the word at an 8-pixel left inset, top-aligned,
    // in the list's font.
    QImage expect(cell.size(), QImage::Format_RGB32);
    expect.fill(back);
    {
      QPainter p(&expect);
      p.setFont(list->font());
      p.setPen(fore);
      p.drawText(QRect(8, 0, cell.width() - 8, cell.height()),
                 Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, st ? st->word : "");
    }
    int mismatches = 0, forePixels = 0;
    // The first and last pixel rows and the last pixel column are skipped, since they hold grid
    // lines.
    for (int y = 1; y < cell.height() - 1; ++y)
      for (int x = 0; x < cell.width() - 1; ++x) {
        QRgb got = img.pixel(cell.left() + x, cell.top() + y);
        if (got != expect.pixel(x, y)) ++mismatches;
        if (QColor(got) == fore) ++forePixels;
      }
    EXPECT_EQ(mismatches, 0) << "row " << row;
    if (st) {
      // More than five pixels in the text colour show that the word was drawn and not just the
      // background.
      EXPECT_GT(forePixels, 5) << st->word;
    }
    QRect time = list->CellRect(static_cast<int>(row), 1);
    // Near its top right the Time cell keeps the white row background, and its rightmost pixel
    // column is the grid colour 212, 208, 200.
    EXPECT_EQ(QColor(img.pixel(time.right() - 3, time.top() + 3)), QColor(Qt::white)) << "row " << row;
    EXPECT_EQ(QColor(img.pixel(time.right(), time.center().y())), QColor(212, 208, 200)) << "row " << row;
  }
}

// A linear search of kStatuses; nullptr stands for a row with no word, expected black on white.
const StatusCase* Status(int flag) {
  for (const auto& s : kStatuses)
    if (s.flag == flag) return &s;
  return nullptr;
}

TEST_F(ListFixture, PlayListSongsShowTheirStatusWordsAndColours) {
  Build(5, false);
  // Each song keeps READY as well: the word of the higher status must win over it.
  playList.GetSong(1)->SetCueFlag();
  playList.GetSong(2)->SetPlayFlag();
  playList.GetSong(3)->SetErrorFlag();
  // Song 3 carries both ERROR and PLAY, and ERROR is the word expected.
  playList.GetSong(3)->SetPlayFlag();
  // With no flags left the cell is expected to be blank.
  playList.GetSong(4)->ClearStatusFlags();
  // Each row is refreshed so that its changed flags are repainted.
  for (int i = 0; i < 5; ++i) playList.RefreshRow(i);
  ExpectStatusCells(list, {Status(SONG_READY), Status(SONG_CUE), Status(SONG_PLAY), Status(SONG_ERROR), nullptr});
}

TEST_F(ListFixture, ImportStatusesShowTheirWordsAndColours) {
  Build(0, false);
  // The import list's bits, with READY and the check mark beside them.
  class Flags : public TrellingCList {
   public:
    // Rows past 2 give no flags; each of the first three adds READY and 0x2000 to its pair, and
    // the expected words show the first of each pair winning.
    int GetRowFlags(int row) override {
      const int f[] = {SONG_IMPORTED | SONG_RECORD, SONG_RECORD | SONG_ERROR, SONG_ABORTED | SONG_PLAY};
      return row < 3 ? f[row] | SONG_READY | 0x2000 : 0;
    }
    const char* GetText(int, int field) override { return field == 1 ? "4:00" : ""; }
    int GetCount() override { return 3; }
  } flags;
  // flags is local, so the list is pointed back at the play list before the test ends and the
  // object goes away.
  list->SetSource(&flags);
  ExpectStatusCells(list, {Status(SONG_IMPORTED), Status(SONG_RECORD), Status(SONG_ABORTED)});
  list->SetSource(&playList);
}

TEST_F(ListFixture, PlainShiftAndCtrlClicksSelect) {
  Build(6, false);
  Click(1, 3);
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
  Click(4, 3, Qt::ShiftModifier);
  // Shift extends the selection from the current row 1 down to row 4.
  EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3, 4}));
  Click(2, 3, Qt::ControlModifier);
  // Ctrl toggles row 2 off but still makes it the current row.
  EXPECT_EQ(Selected(), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(list->GetCurrentRow(), 2);
  QApplication::processEvents();  // pending layout and repaints first
  QImage img = Grab();
  QRect r3 = list->CellRect(3, 3), r2 = list->CellRect(2, 3);
  // Selected row 3 is painted in the selection colour 10, 36, 106, while row 2, current but
  // unselected, stays white.
  EXPECT_EQ(QColor(img.pixel(r3.right() - 3, r3.top() + 3)), QColor(10, 36, 106));
  EXPECT_EQ(QColor(img.pixel(r2.right() - 3, r2.top() + 3)), QColor(Qt::white));
  // When the keep-dirs variable is set, a shot of the window is saved for inspection.
  if (const char* keep = std::getenv("MELODANE_KEEP_TEST_DIRS"); keep && *keep) window->grab().save("/tmp/superlist-select.png");
  Click(5, 3);
  // A plain click drops the other selections, and the play list also sees row 5 as current.
  EXPECT_EQ(Selected(), (std::vector<int>{5}));
  EXPECT_EQ(playList.GetCurrentRow(), 5);
  // Below the last row: nothing current.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(50, list->viewport()->height() - 5));
  EXPECT_EQ(list->GetCurrentRow(), -1);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(ListFixture, EditorKeysTabShiftTabEnterEsc) {
  Build(3, true, false);
  // Clicking the read-only Time column makes row 0 current; Enter then opens the first editable
  // column, Title.
  Click(0, 1);
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(list->IsEditing());
  CListCtrlEdit& ed = list->Editor();
  EXPECT_TRUE(ed.isVisible());
  EXPECT_EQ(ed.text(), "Song 0");
  EXPECT_EQ(ed.geometry(), list->CellRect(0, 3));
  ed.selectAll();
  QTest::keyClicks(&ed, "First");
  // Tab stores the typed text and opens the next editable cell on the same row.
  QTest::keyClick(&ed, Qt::Key_Tab);
  EXPECT_STREQ(playList.GetText(0, 3), "First");
  EXPECT_EQ(ed.text(), "Artist 0");
  EXPECT_EQ(ed.geometry(), list->CellRect(0, 4));
  QTest::keyClick(&ed, Qt::Key_Tab);  // on to the next row's first editable cell
  EXPECT_EQ(ed.text(), "Song 1");
  EXPECT_EQ(list->GetCurrentRow(), 1);
  // Shift-Tab goes back to the last editable cell of the previous row.
  QTest::keyClick(&ed, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(ed.text(), "Artist 0");
  EXPECT_EQ(list->GetCurrentRow(), 0);
  ed.selectAll();
  QTest::keyClicks(&ed, "Dropped");
  // Escape closes the editor and throws away the typed text.
  QTest::keyClick(&ed, Qt::Key_Escape);
  EXPECT_FALSE(list->IsEditing());
  EXPECT_FALSE(ed.isVisible());
  EXPECT_STREQ(playList.GetText(0, 4), "Artist 0");
  QTest::keyClick(list, Qt::Key_Return);  // Enter opens the current column again
  ASSERT_TRUE(list->IsEditing());
  ed.selectAll();
  QTest::keyClicks(&ed, "Kept");
  // Return stores the text and closes the editor.
  QTest::keyClick(&ed, Qt::Key_Return);
  EXPECT_FALSE(list->IsEditing());
  EXPECT_STREQ(playList.GetText(0, 4), "Kept");
}

TEST_F(ListFixture, DraggingARowSendsTheDropCommand) {
  Build(5, false);
  QPoint from = CellCentre(1, 3);
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
  // A 3-pixel move with the button held is enough to start the drag.
  DragTo(from + QPoint(0, 3));
  ASSERT_TRUE(list->Logic().IsDragging());
  DragTo(CellCentre(2, 3));
  DragTo(CellCentre(3, 3));
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, CellCentre(3, 3));
  // A single command is sent for the drop, with code 0 and rows 1 and 3.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].id, PlayListDropCommand);
  EXPECT_EQ(commands[0].code, 0);
  EXPECT_EQ(commands[0].current, 1);
  EXPECT_EQ(commands[0].drop, 3);
  // Song 1 leaves index 1 and is placed at index 3, and the dropped row stays selected.
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Song 0", "Song 2", "Song 3", "Song 1", "Song 4"}));
  EXPECT_EQ(Selected(), (std::vector<int>{3}));

  // Below the last row: drop row -1, the song goes to the end and the last row is selected.
  from = CellCentre(0, 3);
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
  DragTo(from + QPoint(0, 2));
  // A point 40 pixels below the last row's bottom edge, past every row.
  QPoint below(from.x(), list->CellRect(4, 3).bottom() + 40);
  DragTo(below);
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, below);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1].current, 0);
  EXPECT_EQ(commands[1].drop, -1);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Song 2", "Song 3", "Song 1", "Song 4", "Song 0"}));
  EXPECT_EQ(Selected(), (std::vector<int>{4}));

  // Released on the row it started from: nothing is sent.
  from = CellCentre(2, 3);
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
  DragTo(from + QPoint(0, 2));
  // Released at the same point it was pressed.
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, from);
  EXPECT_EQ(commands.size(), 2u);
}

TEST_F(ListFixture, RowHeightFollowsTheProfileFont) {
  Build(2, false);
  int h = list->CellRect(0, 3).height();
  // The row height is derived from the profile font's height by listctrl::RowHeight.
  EXPECT_EQ(h, listctrl::RowHeight(list->ListFontSpec().height));
  // The profile font's default face and bold weight.
  EXPECT_EQ(list->ListFontSpec().face, "Arial Rounded MT");
  EXPECT_EQ(list->ListFontSpec().weight, 700);
}

}  // namespace
