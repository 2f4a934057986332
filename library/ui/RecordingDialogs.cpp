/*
 * Registers the two recording dialogs by id. Each factory runs its dialog modally and turns the
 * result into IDOK or IDCANCEL.
 */
#include "library/ui/RecordingDialogs.h"

#include "library/ui/RecordSettingsDialog.h"
#include "library/ui/SaveRecordedSongDialog.h"
#include "library/SaveRecording.h"
#include "resources/resource.h"
#include "shell/ui/QtUiServices.h"

void RegisterRecordingDialogs(QtUiServices* services) {
  services->RegisterDialog(IDD_SAVE_RECORDED_SONG, [](QWidget* parent, int withMusic) {
    CSaveRecordedSongDialog dialog(parent);
    dialog.SetWithMusic(withMusic != 0);
    const int result = dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
    // Only on OK is the saved path handed over, for CRecorderPane::OnSaveRecording to read after
    // the dialog returns.
    if (result == IDOK) saverecording::SetSavedPath(dialog.GetDestPath());
    return result;
  });
  services->RegisterDialog(IDD_RECORD_SETTINGS, [](QWidget* parent, int) {
    CRecordSettings dialog(parent);
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
  });
}
