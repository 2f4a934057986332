#include "library/ui/LibraryDialogs.h"

#include "library/ui/DlgSongFolders.h"
#include "library/ui/FieldOrder.h"
#include "resources/resource.h"
#include "shell/controls/ListCtrl.h"
#include "shell/ui/QtUiServices.h"

void InstallLibraryDialogs(QtUiServices& services) {
  services.RegisterDialog(IDD_SONG_FOLDERS, [](QWidget* parent, int) {
    // Opened over My Songs it asks about a rescan; at the first start it has no owner.
    CDlgSongFolders dialog(qobject_cast<CListCtrl*>(parent), parent ? parent->window() : nullptr);
    return dialog.DoModal();
  });
  services.RegisterDialog(IDD_FIELD_ORDER, [](QWidget* parent, int mode) {
    CFieldOrder dialog(parent, mode);
    return dialog.DoModal();
  });
}
