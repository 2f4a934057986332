#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "resources/resource.h"
#include "shell/ui/AboutDlg.h"
#include "app/AppCommands.h"
#include "shell/controls/BalloonHelp.h"
#include "app/MainFrame.h"
#include "library/ui/TabPlaylist.h"
#include "shell/ui/QtUiServices.h"
#include "shell/SettingsStore.h"
#include "tests/support/TestEnv.h"

namespace {

// SavedInt's key path is built from the same two names, so it reads what the settings store
// writes.
testenv::Registrar reset([] {
  CSettingsStore::ResetForTests();
  platform::reg::SetProfileKey("Brelvane", "Melodane");
});

// Runs fn on the modal dialog that the next command opens.
void OnNextModal(std::function<void(QWidget*)> fn) {
  // A modal dialog's exec blocks trigger(), so fn must be queued first; after 50 ms it runs inside
  // the dialog's own event loop.
  QTimer::singleShot(50, [fn] {
    QWidget* w = QApplication::activeModalWidget();
    // This ASSERT only leaves the lambda; the test carries on, marked as failed.
    ASSERT_NE(w, nullptr) << "no dialog opened";
    fn(w);
  });
}

// What the settings file holds now, read as another process would.
int SavedInt(const char* name) {
  auto key = platform::reg::RegKey::Open(platform::reg::Hive::CurrentUser, "Software\\Brelvane\\Melodane\\Default");
  // -1000 means "absent". No test writes that value, so a missing key or value is never mistaken
  // for 0 or 1.
  if (!key) return -1000;
  return static_cast<int>(key->QueryDword(name).value_or(static_cast<uint32_t>(-1000)));
}

class MainFrameTest : public ::testing::Test {
 protected:
  // OnCreate must succeed before the services are given the window and the commands are installed.
  // Command states are computed before show(), so the first isEnabled and isChecked checks see
  // them.
  void SetUp() override {
    frame_ = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame_->OnCreate());
    services_.SetMainWindow(frame_.get());
    SetUiServices(&services_);
    InstallApplicationCommands(frame_.get(), &services_);
    frame_->UpdateCommandUI();
    frame_->show();
  }
  void TearDown() override {
    SetUiServices(nullptr);
    frame_.reset();
  }
  QAction* A(int id) {
    // EXPECT rather than ASSERT, so a missing id is reported and the caller gets nullptr.
    QAction* a = frame_->Action(id);
    EXPECT_NE(a, nullptr) << id;
    return a;
  }
  // The item the user picks: the menu bar's entry, then the items of its menus, by their texts.
  QAction* MenuItem(const QStringList& path) {
    // The first text is matched among the menu bar's items and each later text within the menu of
    // the previous match. Texts are compared exactly, with their '&' mnemonics and any padding.
    QList<QAction*> actions = frame_->menuBar()->actions();
    QAction* found = nullptr;
    for (const QString& text : path) {
      if (found) {
        // An item along the path that has no menu ends the search with nullptr and no failure
        // added.
        if (!found->menu()) return nullptr;
        actions = found->menu()->actions();
      }
      auto it = std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return a->text() == text; });
      if (it == actions.end()) {
        ADD_FAILURE() << "no menu item " << path.join(" > ").toStdString();
        return nullptr;
      }
      found = *it;
    }
    return found;
  }
  // A frame made anew, for settings it reads when it is made.
  void Rebuild() {
    // Used after writing settings that the frame reads only when it is made.
    TearDown();
    SetUp();
  }

  QtUiServices services_;
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(MainFrameTest, WindowTitleAndMenuBar) {
  EXPECT_EQ(frame_->windowTitle(), "Melodane");
  EXPECT_GE(frame_->minimumWidth(), 872);
  EXPECT_GE(frame_->minimumHeight(), 500);
  QStringList bar;
  // The '&' mnemonics are dropped, so only the visible names and their order are compared.
  for (QAction* a : frame_->menuBar()->actions()) bar << QString(a->text()).remove('&');
  EXPECT_EQ(bar, QStringList({"File", "Tools", "Import Tracks", "Write Disc", "Duplicate Disc", "Brisel",
                              "Tonmark", "Dalvor", "Ostrelix", "Help", "Buy Songs", "Manual"}));
}

// The web pages of the menus, each on the host its setting names.
TEST_F(MainFrameTest, WebPageItemsOpenTheirPages) {
  struct Case {
    QStringList item;
    const char* setting;
    const char* host;
    const char* page;
  } cases[] = {
      {{"&Help", "Online &Support"}, "WebSite", "https://www.example.org", "https://www.example.org/support/support-frame.htm"},
      {{"&Help", "Ask the &ZAV Community"}, "ForumSite", "https://forum.example.org/", "https://forum.example.org/"},
      {{"&Help", "Visit us on &Facebook"}, "SocialPage", "https://social.example.org/us", "https://social.example.org/us"},
      // The song shop's page is on the shop's own host, not the web site's.
      {{"&Buy Songs"}, "SongShop", "https://shop.example.org", "https://shop.example.org/buy-mp3g-songs-melodane.htm"},
  };
  ASSERT_TRUE(platform::reg::WriteProfileString("Settings", "WebSite", "https://www.example.org/"));
  for (const Case& c : cases) ASSERT_TRUE(platform::reg::WriteProfileString("Settings", c.setting, c.host));
  // The frame reads these hosts when it is made, so it is rebuilt after writing them.
  Rebuild();
  const std::string opener = testenv::CaseDir() + "opener.sh", opened = testenv::CaseDir() + "opened.txt";
  {
    std::ofstream script(opener);
    // The script writes to a .part file and then renames it, so opened.txt appears only when
    // complete and the wait never reads half of it.
    script << "#!/bin/sh\nprintf '%s' \"$1\" > " << opened << ".part && mv " << opened << ".part " << opened << "\n";
  }
  // owner_all replaces the file's permissions with owner read, write and execute, which makes the
  // script runnable.
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  platform::shell::SetOpenerForTests(opener);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.join(" > ").toStdString());
    // Removed before each case, so the wait sees this item's page and not the previous one's.
    std::filesystem::remove(opened);
    QAction* a = MenuItem(c.item);
    ASSERT_NE(a, nullptr);
    a->trigger();
    EXPECT_TRUE(testenv::WaitUntil([&] { return std::filesystem::exists(opened); }, 10000, 20));
    EXPECT_EQ(platform::fs::ReadWholeFile(opened).value_or(""), c.page);
  }
  // Restores the usual opener for the tests that follow.
  platform::shell::SetOpenerForTests("xdg-open");
}

// A sibling program that is not installed: a balloon offers its page.
TEST_F(MainFrameTest, SiblingProgramItemsOfferThePageOfOneNotInstalled) {
  for (const char* name : {"&Brisel", "&Tonmark", "D&alvor", "&Ostrelix"}) {
    // The page is the item's text without '&' in lower case: "X&yz" gives "upgrades/xyz.htm".
    const QString page = "upgrades/" + QString(name).remove('&').toLower() + ".htm";
    SCOPED_TRACE(page.toStdString());
    QAction* a = MenuItem({name});
    ASSERT_NE(a, nullptr);
    a->trigger();
    // QPointer turns null when the balloon is deleted, so the second wait proves RequestClose
    // destroys it, not merely hides it.
    QPointer<CBalloonHelp> shown;
    EXPECT_TRUE(testenv::WaitUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<CBalloonHelp*>(w); b && b->isVisible() && b->Url().endsWith(page)) shown = b;
      return !shown.isNull();
    }, 5000, 20));
    if (shown) shown->RequestClose();
    EXPECT_TRUE(testenv::WaitUntil([&] { return shown.isNull(); }, 5000, 20));
  }
}

TEST_F(MainFrameTest, ShowHiddenMessagesAndExit) {
  // Set to 1 so the command's clearing of it shows; the default of 1 below also makes an absent
  // value fail.
  ASSERT_TRUE(platform::reg::WriteProfileInt("Default", "HideCDGMessage", 1));
  QAction* show = MenuItem({"&Tools", "&Show Hidden Messages"});
  ASSERT_NE(show, nullptr);
  show->trigger();
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "HideCDGMessage", 1), 0);

  // The item's text holds the padding and the shortcut exactly as the menu shows them.
  QAction* exit = MenuItem({"&File", "E&xit              Alt+X"});
  ASSERT_NE(exit, nullptr);
  ASSERT_TRUE(frame_->isVisible());
  exit->trigger();
  EXPECT_TRUE(testenv::WaitUntil([&] { return !frame_->isVisible(); }, 3000, 20));
}

TEST_F(MainFrameTest, ToggleCommandsFlipTheirSettingsAndChecks) {
  struct Toggle {
    QStringList item;
    // A pointer to the settings getter, called on GetSettings() with ->*.
    int (CSettingsStore::*get)() const;
    const char* saved;
  };
  for (const Toggle& t : {Toggle{{"&Tools", "&Enable Database Lookup"}, &CSettingsStore::GetEnableFreeDB, "EnableFreeDB"},
                          Toggle{{"&Help", "Show &Tool Tips"}, &CSettingsStore::GetShowToolTips, "ShowToolTips"}}) {
    SCOPED_TRACE(t.saved);
    QAction* a = MenuItem(t.item);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isEnabled());
    // Both settings start on in a fresh store, so each item starts checked and the first trigger
    // turns it off.
    EXPECT_TRUE(a->isChecked());
    a->trigger();
    EXPECT_EQ((GetSettings()->*t.get)(), 0);
    EXPECT_FALSE(a->isChecked());
    EXPECT_EQ(SavedInt(t.saved), 0) << "written at once, not only at exit";
    a->trigger();
    EXPECT_EQ((GetSettings()->*t.get)(), 1);
    EXPECT_TRUE(a->isChecked());
    EXPECT_EQ(SavedInt(t.saved), 1);
  }
}

TEST_F(MainFrameTest, CommandsOfLaterScreensAreGreyUntilTheirDialogsExist) {
  for (const QStringList& item : {QStringList{"&File", "&Rename"}, QStringList{"&File", "&Delete"},
                                  QStringList{"&Tools", "&Record Settings..."},
                                  QStringList{"&Tools", "Define Field &Order..."},
                                  QStringList{"&Tools", "&Default Drives..."},
                                  QStringList{"&Tools", "Default &Folder..."}}) {
    QAction* a = MenuItem(item);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->isEnabled()) << item.join(" > ").toStdString();
  }
  std::vector<std::pair<int, int>> runs;
  // The registered callbacks stand in for the dialogs: they record the dialog id and the argument
  // the command passes, then return IDOK without showing anything.
  services_.RegisterDialog(IDD_RECORD_SETTINGS, [&](QWidget*, int arg) { runs.emplace_back(IDD_RECORD_SETTINGS, arg); return IDOK; });
  services_.RegisterDialog(IDD_FIELD_ORDER, [&](QWidget*, int arg) { runs.emplace_back(IDD_FIELD_ORDER, arg); return IDOK; });
  // Command states are re-evaluated only here; without this call the items would stay grey after
  // registering.
  frame_->UpdateCommandUI();
  ASSERT_TRUE(A(ID_RECORD_SETTINGS)->isEnabled());
  MenuItem({"&Tools", "&Record Settings..."})->trigger();
  MenuItem({"&Tools", "Define Field &Order..."})->trigger();
  // The record-settings command passes 0 and the field-order command passes 1.
  EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{IDD_RECORD_SETTINGS, 0}, {IDD_FIELD_ORDER, 1}}));
}

TEST_F(MainFrameTest, AboutShowsTheProgramAndVersion) {
  bool seen = false;
  OnNextModal([&](QWidget* w) {
    EXPECT_NE(qobject_cast<CAboutDlg*>(w), nullptr);
    QStringList texts;
    for (QLabel* l : w->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.join("|").contains("Version 4.0.0")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("Brelvane"));
    seen = true;
    qobject_cast<QDialog*>(w)->accept();
  });
  MenuItem({"&Help", "&About Melodane..."})->trigger();
  // The dialog has already been handled by the time trigger() returns, so seen can be checked at
  // once.
  EXPECT_TRUE(seen);
}

TEST_F(MainFrameTest, SetFontStoresANegativePointSize) {
  ASSERT_EQ(frame_->logicalDpiY(), 96) << "the test screen runs at 96 dpi";
  int initialPixels = 0;
  OnNextModal([&](QWidget* w) {
    auto* dlg = qobject_cast<QFontDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    QFont current = dlg->currentFont();
    // The font's size in pixels is used when set that way; otherwise points are converted at 96
    // dpi, where -12 points gives 12 × 96 / 72 = 16 pixels.
    initialPixels = current.pixelSize() > 0 ? current.pixelSize() : qRound(current.pointSizeF() * 96 / 72);
    QFont f("DejaVu Sans");
    f.setPointSize(12);
    f.setWeight(QFont::Normal);
    dlg->setCurrentFont(f);
    dlg->accept();
  });
  MenuItem({"&Tools", "&Customize Display", "Set &Font..."})->trigger();
  EXPECT_EQ(initialPixels, 16) << "-12 points open as a 16-pixel font";
  // The size is stored as a negative point count and Normal weight as 400.
  EXPECT_EQ(platform::reg::GetProfileInt("Font", "FontSize", 0), -12);
  EXPECT_EQ(platform::reg::GetProfileInt("Font", "FontWeight", 0), 400);
  EXPECT_EQ(platform::reg::GetProfileString("Font", "FontName", ""), "DejaVu Sans");

  // Any value the dialog could not have chosen would do; after cancel the value must still read
  // -20.
  EXPECT_TRUE(platform::reg::WriteProfileInt("Font", "FontSize", -20));
  OnNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  MenuItem({"&Tools", "&Customize Display", "Set &Font..."})->trigger();
  EXPECT_EQ(platform::reg::GetProfileInt("Font", "FontSize", 0), -20) << "cancel writes nothing";
}

TEST_F(MainFrameTest, SetColorStoresTheBackgroundAndKeepsCustomColours) {
  // Colours are stored with red in the low byte. So 0x123456 shows as red 0x56, green 0x34, blue
  // 0x12; the chosen (0x20, 0x40, 0x60) is stored as 0x604020; and custom slot 5 set to (1, 2, 3)
  // reads back as 0x030201.
  CustomColors()[3] = 0x123456;
  QColor customSeen;
  OnNextModal([&](QWidget* w) {
    auto* dlg = qobject_cast<QColorDialog*>(w);
    ASSERT_NE(dlg, nullptr);
    customSeen = QColorDialog::customColor(3);
    QColorDialog::setCustomColor(5, QColor(1, 2, 3));
    dlg->setCurrentColor(QColor(0x20, 0x40, 0x60));
    dlg->accept();
  });
  MenuItem({"&Tools", "&Customize Display", "Set &Color..."})->trigger();
  EXPECT_EQ(customSeen, QColor(0x56, 0x34, 0x12));
  EXPECT_EQ(GetSettings()->GetBackgroundColor(), 0x604020u);
  EXPECT_EQ(SavedInt("BackgroundColor"), 0x604020) << "written at once, not only at exit";
  EXPECT_EQ(GetSettings()->GetTextColor(), 0xFFFFFFu);
  EXPECT_EQ(CustomColors()[5], 0x030201u);
}

// With no program that opens folders, the command says where the data folder is.
TEST_F(MainFrameTest, DataFolderCommandSaysWhereTheFolderIsWhenNothingOpensIt) {
  const std::string folder = testenv::CaseDir() + "data/Brelvane/Melodane/";
  GetSettings()->SetDataFolder(folder);
  // /bin/false always fails, so the command cannot open the folder and must tell where it is
  // instead.
  platform::shell::SetOpenerForTests("/bin/false");
  QString shown;
  QTimer poll;
  // A repeating poll, not a single shot: it accepts any modal message box whenever it appears and
  // keeps its text.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->accept();
    }
  });
  poll.start(20);
  MenuItem({"&Tools", "Melodane Data Fo&lder..."})->trigger();
  testenv::WaitUntil([&] { return !shown.isEmpty(); }, 10000, 20);
  // Restored before the check, so the failing opener does not outlast this test.
  platform::shell::SetOpenerForTests("xdg-open");
  EXPECT_TRUE(shown.contains(QString::fromStdString(folder))) << shown.toStdString();
}

// A placement saved on a larger screen (or at another scale) is fitted onto this one; one that
// fits stays where it was.
TEST_F(MainFrameTest, RestoredWindowIsFittedOntoItsScreen) {
  // The first case is twice the screen's size. The second fits in size but is placed near the
  // bottom-right corner. The third has a negative origin and is wider than the screen. Only the
  // last fits as saved.
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    int left, top, width, height;
    bool fits;
  } cases[] = {
      {50, 40, avail.width() * 2, avail.height() * 2, false},
      {avail.width() - 100, avail.height() - 100, 1000, 650, false},
      {-300, -200, avail.width() + 10, 650, false},
      {60, 50, 1000, 650, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top) + " " + std::to_string(c.width) +
                 "x" + std::to_string(c.height));
    for (auto [name, value] : {std::pair<const char*, int>{"WindowLeft_X", c.left}, {"WindowTop_Y", c.top},
                               {"WindowWidth", c.width}, {"WindowHeight", c.height}, {"WindowMaximized", 0}})
      ASSERT_TRUE(platform::reg::WriteProfileInt("Default", name, value));
    // A frame of its own, not the fixture's, so that it reads the placement just written.
    CMainFrame frame;
    ASSERT_TRUE(frame.OnCreate());
    const QRect g = frame.geometry();
    EXPECT_TRUE(avail.contains(g)) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
    // The minimum sizes must not exceed 1000 × 650, or the fitting case would be enlarged and its
    // exact geometry could not hold.
    ASSERT_LE(frame.minimumWidth(), 1000);
    ASSERT_LE(frame.minimumHeight(), 650);
    if (c.fits) {
      EXPECT_EQ(g, QRect(c.left, c.top, c.width, c.height));
    } else {
      // A window that overflows keeps its saved size up to the available size: for example, 1000
      // wide on a wider screen stays 1000 wide. It is moved so that it lies fully on the screen.
      EXPECT_EQ(g.width(), std::min(c.width, avail.width()));
      EXPECT_EQ(g.height(), std::min(c.height, avail.height()));
    }
  }
}

TEST(MainFrameStart, TheFrameEmptiesTheTempFolderOfTheLastRun) {
  const std::string temp = testenv::CaseDir() + "cache/melodane/temp/DADUDI86/";
  ASSERT_TRUE(platform::fs::CreateFolders(temp));
  for (const char* f : {"zipped-7-1.mp3", "zipped-7-1.cdg", "cuesheet.inf"}) std::ofstream{temp + f} << "x";
  GetSettings()->SetTempFolder(temp);
  CMainFrame frame;
  // Only the frame's constructor runs here (no OnCreate), and the folder is already empty
  // afterwards.
  EXPECT_TRUE(platform::fs::ListFolder(temp).empty());
}

}  // namespace
