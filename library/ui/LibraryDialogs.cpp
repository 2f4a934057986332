#include "library/ui/LibraryDialogs.h"

#include "library/ui/DlgSongFolders.h"
#include "library/ui/FieldOrder.h"
#include "library/ui/TabPlaylist.h"
#include "resources/resource.h"
#include "shell/ui/QtUiServices.h"

void InstallLibraryDialogs(QtUiServices& services) {
  services.RegisterDialog(IDD_SONG_FOLDERS, [](QWidget* parent, int) {
    // Opened by the main view it asks about a rescan; at the first start it has no owner.
    CDlgSongFolders dialog(qobject_cast<CTabPlaylist*>(parent), parent ? parent->window() : nullptr);
    return dialog.DoModal();
  });
  services.RegisterDialog(IDD_FIELD_ORDER, [](QWidget* parent, int mode) {
    CFieldOrder dialog(parent, mode);
    return dialog.DoModal();
  });
}
