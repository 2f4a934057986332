/*
 * Test helpers shared by the disc-operation cases. Ui adds optional hooks that run before a
 * message box or a message pump is passed on to ScriptedUiServices, and TheUi is the single
 * instance every case shares. RecordingProgress creates views that append each text and percent
 * they are given to its own vectors. Case, UseCaseFolders and UseTwoBlankDrives point the settings
 * and the environment at the case's folder. A registered reset then puts the device manager, drive
 * layer, settings, util and UI back to a known state.
 */
#include "tests/discops/DiscopsTestSupport.h"

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "discops/WriteList.h"
#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "drives/DriveLayer.h"
#include "drives/SystemDrives.h"
#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "platform/sync/Event.h"
#include "playback/audio/AudioSongReader.h"
#include "shell/SettingsStore.h"
#include "shell/Util.h"
#include "tests/fixtures/DiscFixtures.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/support/TestEnv.h"
#include "tests/support/SongReaderUtil.h"

namespace discopstest {

int Ui::MessageBox(const std::string& text, const std::string& caption, unsigned type, WindowRef parent) {
  // The hook runs before the base class handles the box and returns its answer, so it can act
  // while the box is showing.
  if (onBox) onBox(text, caption);
  return ScriptedUiServices::MessageBox(text, caption, type, parent);
}

bool Ui::PumpMessages(bool idle) {
  if (onPump) onPump();
  return ScriptedUiServices::PumpMessages(idle);
}

std::vector<std::string> Ui::BoxTexts() const {
  std::vector<std::string> t;
  for (const auto& b : Boxes()) t.push_back(b.text);
  return t;
}

std::vector<std::string> Ui::BalloonTitles() const {
  std::vector<std::string> t;
  for (const auto& b : Balloons()) t.push_back(b.title);
  return t;
}

Ui& TheUi() {
  static Ui ui;
  return ui;
}

namespace {
// Holds a reference to its recorder, so the RecordingProgress must outlive every view it creates.
class View : public DiscProgressView {
 public:
  explicit View(RecordingProgress& r) : r_(r) {}
  void SetVisible(bool) override {}
  void SetText(const std::string& text) override { r_.texts.push_back(text); }
  void SetPos(int percent) override { r_.percents.push_back(percent); }

 private:
  RecordingProgress& r_;
};
}  // namespace

std::unique_ptr<DiscProgressView> RecordingProgress::Create(platform::Event* cancel) {
  ++created;
  // The cancel event may be null; only a non-null event is set, and it is set before the view is
  // returned.
  if (pressCancelAtOnce && cancel) cancel->Set();
  return std::make_unique<View>(*this);
}

std::string Case(const std::string& name) { return testenv::CaseDir() + name; }

void UseCaseFolders() {
  // A folder that cannot be made fails the first file a test writes there, which says so.
  (void)platform::fs::CreateFolders(Case("data/"));
  (void)platform::fs::CreateFolders(Case("temp/"));
  GetSettings()->SetDataFolder(Case("data/"));
  GetSettings()->SetTempFolder(Case("temp/"));
  GetSettings()->SetWriteListPath(Case("data/project.prj"));
}

std::string MakeKmaSong(const std::string& path, const std::string& duration, int kind,
                        const std::vector<uint8_t>& body, const std::string& title, const std::string& artist) {
  songfix::HeaderFields f;
  f.title = title;
  f.artist = artist;
  f.duration = duration;
  f.kind = kind;
  // Any positive kind gets the marker; zero or a negative kind gets none.
  f.kindMarker = kind > 0 ? 0x40 : 0;
  std::vector<uint8_t> bytes = songfix::Header(f);
  bytes.insert(bytes.end(), body.begin(), body.end());
  songfix::WriteBytes(path, bytes);
  return path;
}

std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A path that cannot be opened gives an empty vector, because the stream yields no characters.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> UseTwoBlankDrives() {
  std::vector<std::string> drives = {Case("drive1"), Case("drive2")};
  ::setenv("MELODANE_EMULATED_DRIVES", (drives[0] + ":" + drives[1]).c_str(), 1);
  SetDriveProvider(&SystemDriveProvider());
  ::setenv("MELODANE_IMAGE_PATH", Case("engine/IMAGE.CDI").c_str(), 1);
  UseCaseFolders();
  (void)platform::fs::CreateFolders(Case("engine/"));
  (void)platform::fs::CreateFolders(Case("songs/"));
  // The blank discs are written only after the folders and the settings are in place.
  for (const auto& d : drives) discfix::WriteBlankDisc(d);
  return drives;
}

namespace {
// The hooks are cleared so that no lambda from an earlier case runs. UseCaseFolders comes last
// because resetting the settings store would otherwise drop the case's folders.
testenv::Registrar g_reset([] {
  DeleteDeviceManager();
  SetDriveProvider(nullptr);
  ResetDriveLayer();
  ResetDiscToc();
  CSettingsStore::ResetForTests();
  DeleteUtil();
  TheUi().Clear();
  TheUi().onBox = nullptr;
  TheUi().onPump = nullptr;
  SetUiServices(&TheUi());
  platform::reg::SetProfileKey("Brelvane", "Melodane");
  testparts::UtilWithSongReader();
  ::unsetenv("MELODANE_EMULATED_DRIVES");
  UseCaseFolders();
});
}  // namespace

}  // namespace discopstest
