#include "app/CoreServices.h"

#include "drives/DeviceManager.h"
#include "drives/DriveLayer.h"
#include "playback/cdg/CdgPlayer.h"
#include "playback/player/Player.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"
#include "shell/UiThread.h"
#include "shell/ZavPrompts.h"

CoreServices::CoreServices(Kind kind, CoreParts parts) : kind_(kind), parts_(std::move(parts)) {}

CoreServices::~CoreServices() { End(); }

void CoreServices::Tell(const std::string& text, unsigned type) {
  if (parts_.tell) parts_.tell(text, type);
  else GetUiServices().MessageBox(text, startup::kAppName, type, nullptr);
}

const startup::StartFolders& CoreServices::Start() {
  if (started_) return folders_;
  started_ = true;
  SetUiServices(parts_.ui);
  if (parts_.drives) SetDriveProvider(parts_.drives);
  if (kind_ == Kind::Program) MarkUiThread();
  if (parts_.screenWidth > 0 && parts_.screenHeight > 0)
    CSettingsStore::SetPrimaryScreenSize(parts_.screenWidth, parts_.screenHeight);

  if (kind_ == Kind::Program) {
    // The disc engine and the disc-access library, held until the end.
    const bool pfcLoaded = pfc_.Load(platform::kPfcLibrary);
    const bool zavLoaded = zav_.Load(platform::kZavLibrary);
    // The library's prompts appear as the program's message boxes.
    if (zavLoaded) {
      using Handler = int (*)(void*, const char*, const char*, unsigned);
      if (auto give = zav_.Function<void (*)(Handler)>("ZavSetPromptHandler")) give(&ZavPromptThroughUi);
    }
    if (!pfcLoaded || !zavLoaded) Tell(startup::MissingLibraryMessage(), MB_OK | MB_ICONEXCLAMATION);
  }

  // The profile key: every setting is read from and written to the program's profile.
  startup::UseProgramProfile();
  if (parts_.settingsWriteFailed) platform::reg::SetWriteFailureHandler(parts_.settingsWriteFailed);

  CreateUtil({parts_.mediaReader, parts_.upgradeView});
  // No AutoRun for CD drives while the program runs; after the profile key, so that the value it
  // keeps lands in the profile the end reads it back from.
  if (kind_ == Kind::Program) {
    GetUtil()->HoldAutoRun(false);
    heldAutoRun_ = true;
  }

  // The settings store, loaded, with the folders every process of the program uses.
  folders_ = startup::PrepareSettingsAndFolders();
  return folders_;
}

void CoreServices::End() {
  if (ended_ || !started_) return;
  ended_ = true;
  // What plays and reads drives ends first: the song players' audio players, then the CD+G
  // engine, which reads a drive track through the device manager, then the device manager.
  EndSongPlayerEngines();
  DeleteCdgPlayer();
  DeleteDeviceManager();
  if (parts_.drives) SetDriveProvider(nullptr);
  if (heldAutoRun_) GetUtil()->HoldAutoRun(true);
  DeleteUtil();
  // The settings store last of what uses it, saved; a tool saves nothing.
  if (kind_ == Kind::Program) CSettingsStore::SaveAndDelete();
  if (parts_.settingsWriteFailed) platform::reg::SetWriteFailureHandler({});
  // After the engines and the device manager, which reach the drives through them.
  zav_.Free();
  pfc_.Free();
  SetUiServices(nullptr);
}
