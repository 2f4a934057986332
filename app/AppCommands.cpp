/*
 * Registers the handlers behind the frame's application menu commands and defines the two dialog
 * commands for colour and font. The colour dialog shares a set of custom colours that lasts for
 * the whole process. Each change of a setting is saved at once, and the main view, if there is
 * one, reapplies it. Update handlers enable an item only while its dialog is registered with the
 * UI services, and the disc items also need a drive.
 */
#include "app/AppCommands.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QPointer>

#include "drives/DeviceManager.h"
#include "library/ui/MySongsPane.h"
#include "library/ui/TabPlaylist.h"
#include "platform/shell/Shell.h"
#include "resources/resource.h"
#include "shell/ui/AboutDlg.h"
#include "shell/ListFont.h"
#include "app/MainFrame.h"
#include "shell/ui/QtUiServices.h"
#include "shell/SettingsStore.h"
#include "app/Startup.h"
#include "shell/controls/FontDialogEx.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
// COLORREF keeps red in the low byte, green in the next and blue in the third. For example,
// 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
QColor FromColorRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
COLORREF ToColorRef(const QColor& c) {
  return static_cast<COLORREF>(c.red()) | (static_cast<COLORREF>(c.green()) << 8) |
         (static_cast<COLORREF>(c.blue()) << 16);
}
}  // namespace

std::array<COLORREF, 16>& CustomColors() {
  // Zero-initialised, so the first colour dialog of a run shows 16 black custom colours.
  static std::array<COLORREF, 16> colors{};
  return colors;
}

void OnSetColor(CMainFrame* frame) {
  QColorDialog dialog(FromColorRef(GetSettings()->GetBackgroundColor()), frame);
  auto& custom = CustomColors();
  // QColorDialog keeps its custom colours in one shared table, so they are loaded just before the
  // dialog runs.
  for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, FromColorRef(custom[static_cast<size_t>(i)]));
  int result = dialog.exec();
  // They are read back before the result is checked, so colours edited in a cancelled dialog are
  // still kept.
  for (int i = 0; i < 16; ++i) custom[static_cast<size_t>(i)] = ToColorRef(QColorDialog::customColor(i));
  if (result != QDialog::Accepted) return;
  GetSettings()->SetBackgroundColor(ToColorRef(dialog.selectedColor()));
  // A settings write that fails is told once by the settings-file notice.
  (void)GetSettings()->SaveValue("BackgroundColor");
  if (CTabPlaylist* v = GetMainView()) v->ApplyColors();
}

bool OnSetFont(CMainFrame* frame) {
  ListFontSetting stored = ReadListFont();
  // With no frame, or a DPI that is zero or negative, 96 is used.
  int dpi = frame ? frame->logicalDpiY() : 96;
  if (dpi <= 0) dpi = 96;
  QFont initial(Q(stored.name));
  // The stored size becomes a log-font height for this DPI. ProfileSizeFor below reverses this
  // with the same sign change.
  initial.setPixelSize(-LogFontHeightFor(stored.size, dpi));
  initial.setWeight(static_cast<QFont::Weight>(stored.weight));
  initial.setItalic(stored.italic);
  CFontDialogEx dialog(initial, frame);
  if (dialog.DoModal() != IDOK) return false;
  QFont chosen = dialog.currentFont();
  // A font chosen in points has no pixel size, so it is converted: 12 pt at 96 DPI gives 12 * 96 /
  // 72 + 0.5 = 16.5, truncated to 16 pixels.
  int pixels = chosen.pixelSize() > 0 ? chosen.pixelSize()
                                      : static_cast<int>(chosen.pointSizeF() * dpi / 72.0 + 0.5);
  ListFontSetting result;
  result.name = chosen.family().toStdString();
  result.size = ProfileSizeFor(-pixels, dpi);
  result.weight = chosen.weight();
  result.italic = chosen.italic();
  WriteListFont(result);
  return true;
}

void InstallApplicationCommands(CMainFrame* f, QtUiServices* services) {
  f->SetCommandHandler(ID_APP_ABOUT, [f] {
    CAboutDlg dlg(f);
    dlg.exec();
  });
  f->SetCommandHandler(ID_APP_EXIT, [f] { f->close(); });
  f->SetCommandHandler(ID_DATA_FOLDER, [f] {
    const std::string folder = GetSettings()->GetDataFolder();
    // The shell may report back after the frame is gone, and the QPointer then reads as null.
    QPointer<CMainFrame> frame(f);
    platform::shell::OpenPath(folder, [frame, folder](bool opened) {
      if (opened) return;
      // Where no file manager is set up, the user still learns where the folder is.
      QCoreApplication* app = QCoreApplication::instance();
      if (!app) return;
      // Queued onto the application object's thread, so the message box is shown from the event
      // loop and not from inside the callback.
      QMetaObject::invokeMethod(app, [frame, folder] {
        if (!frame) return;
        GetUiServices().MessageBox(std::string("No program could open the ") + startup::kAppName +
                                       " data folder. It is:\n\n" + folder,
                                   startup::kAppName, MB_OK | MB_ICONINFORMATION, nullptr);
      }, Qt::QueuedConnection);
    });
  });
  f->SetCommandHandler(ID_ENABLE_DATABASE_LOOKUP, [] {
    // Flips between 0 and 1; any nonzero value counts as on.
    GetSettings()->SetEnableFreeDB(GetSettings()->GetEnableFreeDB() ? 0 : 1);
    // A settings write that fails is told once by the settings-file notice.
    (void)GetSettings()->SaveValue("EnableFreeDB");
  });
  f->SetUpdateHandler(ID_ENABLE_DATABASE_LOOKUP, [](QAction* a) {
    a->setEnabled(true);
    // Keeps the check mark in step with the stored setting each time the menu updates.
    a->setChecked(GetSettings()->GetEnableFreeDB() != 0);
  });
  f->SetCommandHandler(ID_SHOW_TOOL_TIPS, [] {
    GetSettings()->SetShowToolTips(GetSettings()->GetShowToolTips() ? 0 : 1);
    // A settings write that fails is told once by the settings-file notice.
    (void)GetSettings()->SaveValue("ShowToolTips");
    if (CTabPlaylist* v = GetMainView()) v->ApplyToolTips();
  });
  f->SetUpdateHandler(ID_SHOW_TOOL_TIPS, [](QAction* a) {
    a->setEnabled(true);
    a->setChecked(GetSettings()->GetShowToolTips() != 0);
  });
  f->SetCommandHandler(ID_SET_COLOR, [f] { OnSetColor(f); });
  f->SetCommandHandler(ID_SET_FONT, [f] {
    if (OnSetFont(f))
      if (CTabPlaylist* v = GetMainView()) v->ApplyListFonts();
  });
  // The dialogs of later screens run once they are registered with the UI services.
  auto dialogCommand = [f, services](int command, int dialog, int argument) {
    // The dialog runs with no parent and the argument that was fixed when the command was
    // registered.
    f->SetCommandHandler(command, [dialog, argument] { GetUiServices().RunDialog(dialog, nullptr, argument); });
    // The item is greyed until some screen registers the dialog.
    f->SetUpdateHandler(command, [services, dialog](QAction* a) { a->setEnabled(services->HasDialog(dialog)); });
  };
  f->SetCommandHandler(ID_DEFAULT_FOLDER, [] {
    CTabPlaylist* v = GetMainView();
    // Nothing is refreshed when the folders dialog returns false. Only the two file modes list
    // songs from those folders.
    if (!v || !v->MySongsPane().EditSongFolders()) return;
    const int mode = v->State().GetSourceMode();
    if (mode == kModeKaraokeFiles || mode == kModeAudioFiles) v->MySongsPane().RefreshMySongs(mode, false);
  });
  f->SetUpdateHandler(ID_DEFAULT_FOLDER,
                      [services](QAction* a) { a->setEnabled(services->HasDialog(IDD_SONG_FOLDERS)); });
  // Disc commands need a drive as well as their dialog.
  auto haveDrive = [] {
    CDeviceManager* m = ExistingDeviceManager();
    // A device manager with zero drives counts as having no drive.
    return m && m->GetDriveCount() > 0;
  };
  auto driveCommand = [f, services, haveDrive](int command, int dialog) {
    // Disc dialogs always get argument 0.
    f->SetCommandHandler(command, [dialog] { GetUiServices().RunDialog(dialog, nullptr, 0); });
    f->SetUpdateHandler(command, [services, dialog, haveDrive](QAction* a) {
      a->setEnabled(haveDrive() && services->HasDialog(dialog));
    });
  };
  driveCommand(ID_IMPORT_TRACKS, IDD_IMPORT);
  driveCommand(ID_DUPLICATE_DISC, IDD_DUPLICATE_DISC);
  // Goes through the frame, which also clears a listed disc when the chosen drives change.
  f->SetCommandHandler(ID_DEFAULT_DRIVES, [f] { f->OnDefaultDrives(); });
  f->SetUpdateHandler(ID_DEFAULT_DRIVES, [services, haveDrive](QAction* a) {
    a->setEnabled(haveDrive() && services->HasDialog(IDD_DEFAULT_DRIVES));
  });
  dialogCommand(ID_RECORD_SETTINGS, IDD_RECORD_SETTINGS, 0);
  // Field Order is run with argument 1 from the menu; the first-paint check in the frame runs it
  // with 0.
  dialogCommand(ID_DEFINE_FIELD_ORDER, IDD_FIELD_ORDER, 1);
}

