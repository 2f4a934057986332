/*
 * Keeps the one write-disc dialog in a file-level pointer. It is built when the frame is up, but
 * only if a writing drive is named, and deleted when the frame closes or is destroyed. The main
 * view reaches its write list through WriteList and WriteListForView, both of which go through
 * that pointer and so see null once it is gone. The registered dialogs refuse to run while the
 * main view is busy.
 */
#include "app/DiscCommands.h"

#include <QAction>

#include "discops/ui/DuplicateDisc.h"
#include "discops/ui/WriteDiscDialog.h"
#include "drives/DeviceManager.h"
#include "library/ui/TabPlaylist.h"
#include "resources/resource.h"
#include "app/MainFrame.h"
#include "discops/WriteList.h"
#include "discops/WriteListAdd.h"
#include "shell/ui/QtUiServices.h"
#include "shell/SettingsStore.h"

namespace disccommands {

namespace {

// Owned here and deleted with the frame, while the settings it saves still exist.
CWriteDiscDialog* g_dialog = nullptr;

bool Idle() {
  CTabPlaylist* v = GetMainView();
  // With no main view, nothing can be busy.
  return !v || v->State().IsIdle();
}

bool HaveDrive() {
  CDeviceManager* m = ExistingDeviceManager();
  return m && m->GetDriveCount() > 0;
}

bool WriterChosen() {
  std::string name = GetSettings()->GetWriterName();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // An empty name, or "none" in any letter case, means no writer is chosen.
  return !name.empty() && name != "none";
}

}  // namespace

CWriteList* WriteList() { return g_dialog ? &g_dialog->List() : nullptr; }

WriteListAccess WriteListForView() {
  // Each callback reads the pointer when it is called, so adding songs gets a null list once the
  // dialog has been deleted.
  return {[] { return g_dialog != nullptr; }, &writelistadd::CanBeWritten,
          [](const std::vector<std::string>& paths, WindowRef playList, const std::function<void(int)>& sound) {
            return writelistadd::AddPlayListSongs(WriteList(), paths, playList, sound);
          }};
}

void OnFrameCreated(CMainFrame* frame) {
  // The guard keeps a second call from building another dialog.
  if (WriterChosen() && !g_dialog) {
    // It has no Qt parent, so only OnFrameClosing deletes it.
    g_dialog = new CWriteDiscDialog(nullptr);
    CSettingsStore* s = GetSettings();
    s->SetWriteListPath(s->GetDataFolder() + "project.prj");
    g_dialog->List().CountListFile();
    // OnFrameClosing may already have run from the close event; deleting the null pointer again
    // does nothing.
    QObject::connect(frame, &QObject::destroyed, [] { OnFrameClosing(); });
  }
  frame->SetCommandHandler(ID_WRITE_DISC, [frame] { GetUiServices().RunDialog(IDD_WRITE_DISC, frame, 0); });
  frame->SetUpdateHandler(ID_WRITE_DISC, [](QAction* a) {
    auto* services = dynamic_cast<QtUiServices*>(&GetUiServices());
    // Stays greyed when the UI services are not the Qt ones, because the cast then yields null.
    a->setEnabled(HaveDrive() && g_dialog && services && services->HasDialog(IDD_WRITE_DISC));
  });
}

void OnFrameClosing() {
  delete g_dialog;
  g_dialog = nullptr;
}

void RegisterDialogs(QtUiServices& services) {
  services.RegisterDialog(IDD_WRITE_DISC, [](QWidget*, int) {
    // IDCANCEL when there is no dialog or a song plays or records.
    if (!g_dialog || !Idle()) return static_cast<int>(IDCANCEL);
    g_dialog->exec();
    return static_cast<int>(IDOK);
  });
  services.RegisterDialog(IDD_DUPLICATE_DISC, [](QWidget* parent, int) {
    if (!Idle()) return static_cast<int>(IDCANCEL);
    CDuplicateDisc dialog(parent);
    dialog.exec();
    return static_cast<int>(IDOK);
  });
}

}  // namespace disccommands
