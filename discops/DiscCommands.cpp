/*
 * Wires the write-disc command and the duplicate-disc dialog into the main frame. A single
 * write-disc dialog is made at frame creation, only when a writer is chosen, and is kept until
 * OnFrameClosing. Both commands do nothing while playback is not idle.
 */
#include "discops/DiscCommands.h"

#include <QAction>
#include <memory>

#include "discops/DuplicateDisc.h"
#include "discops/WriteDiscDialog.h"
#include "drives/DeviceManager.h"
#include "library/TabPlaylist.h"
#include "resources/resource.h"
#include "shell/MainFrame.h"
#include "shell/QtUiServices.h"
#include "shell/SettingsStore.h"

namespace disccommands {

namespace {

std::unique_ptr<CWriteDiscDialog> g_dialog;

bool Idle() {
  CTabPlaylist* v = GetMainView();
  return !v || v->GetPlayState() == kStateIdle;
}

bool HaveDrive() {
  CDeviceManager* m = ExistingDeviceManager();
  return m && m->GetDriveCount() > 0;
}

bool WriterChosen() {
  std::string name = GetSettings()->GetWriterName();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The name is lowercased first, so "None" or "NONE" also count as no writer.
  return !name.empty() && name != "none";
}

}  // namespace

CWriteDiscDialog* WriteDiscDialog() { return g_dialog.get(); }

void OnFrameCreated(CMainFrame* frame) {
  if (WriterChosen() && !g_dialog) {
    g_dialog = std::make_unique<CWriteDiscDialog>(nullptr);
    CSettingsStore* s = GetSettings();
    s->SetWriteListPath(s->GetDataFolder() + "project.prj");
    g_dialog->List().CountListFile();
  }
  frame->SetCommandHandler(ID_WRITE_DISC, [] {
    if (g_dialog && Idle()) g_dialog->exec();
  });
  // With no writer chosen when the frame was made there is no dialog, so the item stays disabled
  // even when drives exist.
  frame->SetUpdateHandler(ID_WRITE_DISC, [](QAction* a) { a->setEnabled(HaveDrive() && g_dialog != nullptr); });
  // The duplicate dialog is registered only when the UI services are the Qt ones.
  if (auto* services = dynamic_cast<QtUiServices*>(&GetUiServices()))
    services->RegisterDialog(IDD_DUPLICATE_DISC, [](QWidget* parent, int) {
      // With no main view, Idle counts as idle.
      if (!Idle()) return static_cast<int>(IDCANCEL);
      CDuplicateDisc dialog(parent);
      return dialog.exec() == QDialog::Accepted ? static_cast<int>(IDOK) : static_cast<int>(IDCANCEL);
    });
}

void OnFrameClosing() { g_dialog.reset(); }

}  // namespace disccommands
