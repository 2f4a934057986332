#include "library/LibraryDialogs.h"

#include "library/DlgSongFolders.h"
#include "library/FieldOrder.h"
#include "library/TabPlaylist.h"
#include "resources/resource.h"
#include "shell/QtUiServices.h"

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
