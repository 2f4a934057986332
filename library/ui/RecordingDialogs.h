#pragma once

class QtUiServices;

// The save-recorded-song and record-settings dialogs, run through the UI services by their ids.
void RegisterRecordingDialogs(QtUiServices* services);
