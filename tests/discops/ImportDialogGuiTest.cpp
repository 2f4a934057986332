// The import dialog on screen: Read Disc with a lookup, the refused imports, an import with its
// progress window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "discops/import/ui/TabImport.h"
#include "drives/DeviceManager.h"
#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "shell/controls/DlgProgress.h"
#include "shell/controls/SuperList.h"
#include "tests/drives/CddbTestServer.h"
#include "tests/drives/DriveTestSupport.h"
#include "tests/support/GuiTexts.h"

using namespace drivetest;

namespace {

// Records what the dialog asks of the screen, and lets the window system run while the importer
// waits.
class PumpingUi : public ScriptedUiServices {
 public:
  bool PumpMessages(bool idle) override {
    ScriptedUiServices::PumpMessages(idle);
    QCoreApplication::processEvents();
    return true;
  }
};

std::vector<std::string> BalloonTitles(const ScriptedUiServices& ui) {
  std::vector<std::string> t;
  for (const auto& b : ui.Balloons()) t.push_back(b.title);
  return t;
}

// A lookup server that names the disc's brand for both TOC reads of Read Disc (the first with its
// lookup, the second to fill the list), twice over.
std::unique_ptr<CddbTestServer> ServeTheBrand() {
  const CannedReply query{HttpReply("200 karaoke 10025603 SoundBrand / SB1234-05\r\n")}, read{ReadReplyOf(XmcdRecord())};
  auto server = std::make_unique<CddbTestServer>(std::vector<CannedReply>{query, read, query, read});
  GetSettings()->SetCDDBServerHost("127.0.0.1");
  GetSettings()->SetCDDBServerPort(server->Port());
  GetSettings()->SetEnableFreeDB(1);
  return server;
}

// The song folder the imported tracks go to.
std::string UseASongFolder() {
  const std::string songs = DiscFolder("songs/");
  std::filesystem::create_directories(songs);
  GetSettings()->SetDefaultSongFolderPath(songs, false);
  return songs;
}

TEST(ImportDialog, ReadsTheDiscRefusesWhatItMustAndImports) {
  discfix::FixtureDisc d;
  for (int i = 0; i < 3; ++i) {
    discfix::FixtureTrack t;
    t.audio = RandomAudio(i == 0 ? 1500 : 150, static_cast<uint32_t>(i + 1));
    t.cdg = RandomCdg(150, static_cast<uint32_t>(i + 7));
    d.tracks.push_back(t);
  }
  const std::string folder = DiscFolder("disc");
  ASSERT_TRUE(discfix::WriteFixtureDisc(folder, d));
  UseEmulatedDrives({folder});
  // Read Disc reads the TOC with its lookup, then again to fill the list.
  const auto server = ServeTheBrand();
  const std::string songs = UseASongFolder();
  PumpingUi ui;
  SetUiServices(&ui);
  {
    CTabImport dlg;
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* read = dlg.findChild<QPushButton*>("readDisc");
    auto* import = dlg.findChild<QPushButton*>("import");
    auto* playList = dlg.findChild<QPushButton*>("playList");
    auto* discId = dlg.findChild<QLineEdit*>("discId");
    auto* close = dlg.findChild<QPushButton*>("close");
    auto* folder = dlg.findChild<QLineEdit*>("folder");
    ASSERT_TRUE(read && import && playList && discId && close && folder);
    EXPECT_FALSE(import->isEnabled());
    EXPECT_TRUE(close->isVisible());
    // The folder fits the box the layout gave it, so it shows whole.
    EXPECT_EQ(folder->text().toStdString(), songs);

    QTest::mouseClick(read, Qt::LeftButton);
    CImportList* list = dlg.Importer()->GetImportList();
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(server->Requests().size(), 4u);
    EXPECT_EQ(guitest::CutTexts(&dlg), std::vector<std::string>{});
    EXPECT_STREQ(list->GetText(0, 3), "First Song");
    EXPECT_STREQ(list->GetText(0, 4), "Singer One");
    EXPECT_STREQ(list->GetText(0, 1), "01");
    EXPECT_EQ(discId->text().toStdString(), "SB123405");
    EXPECT_EQ(dlg.List()->GetItemCount(), 3);
    EXPECT_TRUE(import->isEnabled());

    // Nothing ticked; then ticked without a DiscID.
    ui.Clear();
    QTest::mouseClick(import, Qt::LeftButton);
    EXPECT_EQ(BalloonTitles(ui), std::vector<std::string>{"Nothing Selected"});
    list->CheckRow(0);
    discId->clear();
    ui.Clear();
    QTest::mouseClick(import, Qt::LeftButton);
    EXPECT_EQ(BalloonTitles(ui), std::vector<std::string>{"DiscID Required"});
    EXPECT_FALSE(list->GetRowFlags(0) & importflags::kImporting);

    // The import: its progress window shows while the dialog stays open and its controls rest.
    discId->setText("SB123405");
    int maxPercent = -1;
    bool sawWindow = false, closeRefused = false, readDisabled = false, closeDisabled = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!dlg.ImportRunning()) return;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<CDlgProgress*>(w); p && p->isVisible()) {
          sawWindow = true;
          maxPercent = std::max(maxPercent, p->ProgressBar()->value());
        }
      readDisabled = readDisabled || !read->isEnabled();
      closeDisabled = closeDisabled || !close->isEnabled();
      dlg.close();
      closeRefused = closeRefused || dlg.isVisible();
    });
    watch.start();
    QTest::mouseClick(import, Qt::LeftButton);
    watch.stop();
    EXPECT_TRUE(sawWindow);
    EXPECT_GT(maxPercent, 0);
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(readDisabled);
    EXPECT_TRUE(closeDisabled);
    // The count of new tracks is kept as soon as they are imported.
    EXPECT_EQ(platform::reg::GetProfileInt("Default", "SongBookNewTrkCount", 0), 1);
    // "IMPORTED" and the times fit their columns.
    EXPECT_GE(dlg.List()->GetColumnWidth(5), dlg.List()->fontMetrics().horizontalAdvance("IMPORTED") + 16);
    EXPECT_GE(dlg.List()->GetColumnWidth(2), dlg.List()->fontMetrics().horizontalAdvance("00:25") + 16);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(list->GetRowFlags(0) & importflags::kImported) << list->GetRowFlags(0);
    const std::string path = list->Entry(0)->path;
    EXPECT_EQ(path.rfind(songs, 0), 0u) << path;
    EXPECT_TRUE(platform::fs::FileExists(path));
    EXPECT_TRUE(playList->isEnabled());
    EXPECT_TRUE(read->isEnabled());
    // Close keeps the window's place for the next opening.
    dlg.move(130, 140);
    const QRect placed = dlg.normalGeometry();
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(GetSettings()->GetImportDlgLeftPos(), placed.left());
    EXPECT_EQ(GetSettings()->GetImportDlgBottomPos(), placed.top() + placed.height());
  }
  {
    (void)platform::reg::DeleteProfileValue("Default", "ImportScreenPlacement");
    CTabImport again;
    again.OnInitDialog();
    EXPECT_EQ(again.geometry().left(), GetSettings()->GetImportDlgLeftPos());
    EXPECT_EQ(again.geometry().top(), GetSettings()->GetImportDlgTopPos());
  }
  DeleteDeviceManager();
  SetUiServices(nullptr);
}

// A disc changed between Read Disc and the import is read again for the rip without asking the
// lookup server.
TEST(ImportDialog, ADiscChangedBeforeTheImportIsReadAgainWithoutALookup) {
  auto disc = [](int tracks, int sectors, uint32_t seed) {
    discfix::FixtureDisc d;
    for (int i = 0; i < tracks; ++i) {
      discfix::FixtureTrack t;
      t.audio = RandomAudio(sectors, seed + static_cast<uint32_t>(i));
      t.cdg = RandomCdg(sectors, seed + 7 + static_cast<uint32_t>(i));
      d.tracks.push_back(t);
    }
    return d;
  };
  const std::string folder = DiscFolder("disc");
  ASSERT_TRUE(discfix::WriteFixtureDisc(folder, disc(3, 150, 1)));
  UseEmulatedDrives({folder});
  const auto server = ServeTheBrand();
  UseASongFolder();
  PumpingUi ui;
  SetUiServices(&ui);
  {
    CTabImport dlg;
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::mouseClick(dlg.findChild<QPushButton*>("readDisc"), Qt::LeftButton);
    CImportList* list = dlg.Importer()->GetImportList();
    ASSERT_EQ(list->GetCount(), 3);
    const size_t asked = server->Requests().size();
    ASSERT_EQ(asked, 4u);

    ASSERT_TRUE(discfix::WriteFixtureDisc(folder, disc(2, 300, 40)));
    list->CheckRow(0);
    QTest::mouseClick(dlg.findChild<QPushButton*>("import"), Qt::LeftButton);
    EXPECT_TRUE(list->GetRowFlags(0) & importflags::kImported) << list->GetRowFlags(0);
    EXPECT_TRUE(platform::fs::FileExists(list->Entry(0)->path));
    EXPECT_EQ(server->Requests().size(), asked);
    dlg.reject();
  }
  DeleteDeviceManager();
  SetUiServices(nullptr);
}

}  // namespace
