#pragma once

class QtUiServices;

// Makes the song library's dialogs (song folders, field order) runnable by their ids.
void InstallLibraryDialogs(QtUiServices& services);
