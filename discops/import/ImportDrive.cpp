/*
 * Adapts the device manager to the CdgReaderDrive interface that the CD+G reader rips through,
 * fetching the manager with GetDeviceManager(nullptr) on each call. The drive used is whichever
 * one the manager reports as its read drive. The table of contents is reused while the manager
 * reports the same disc. ImportTempFolder supplies the folder for rips, from the settings or a
 * private fallback.
 */
#include "discops/import/ImportDrive.h"

#include "discops/import/Importer.h"
#include "drives/DeviceManager.h"
#include "platform/fs/Fs.h"
#include "playback/songs/CdgReader.h"
#include "shell/SettingsStore.h"

namespace {

class DeviceManagerDrive : public CdgReaderDrive {
 public:
  // Only a reference to the importer is kept, so the importer must outlive the drive.
  explicit DeviceManagerDrive(const CImporter& importer) : importer_(importer) {}
  bool PrepareToc() override {
    CDeviceManager* m = GetDeviceManager(nullptr);
    // The table of contents already read is reused only when it succeeded, has tracks and belongs
    // to the disc now in the drive.
    if (m->GetTocReadOk() && m->GetTocTrackCount() > 0 && m->IsSameDisc()) return true;
    DriveRecord r;
    const int index = m->GetReadDrive(&r);
    // A disc changed under the import is read again for the rip alone: its track places and
    // times, without asking the lookup server.
    return index >= 0 && m->LoadToc(index, false, false) > 0;
  }
  int TrackSeconds(int track) override { return GetDeviceManager(nullptr)->GetTrackSeconds(track); }
  bool WaitReady() override {
    CDeviceManager* m = GetDeviceManager(nullptr);
    DriveRecord r;
    int index = m->GetReadDrive(&r);
    // WaitDriveReady takes the drive index through a pointer; a failed drive lookup gives false
    // without waiting.
    return index >= 0 && m->WaitDriveReady(&index);
  }
  bool RipTrack(const std::string& path, int track, bool subcode, int* writeError) override {
    RawReadReport report;
    const bool ripped = GetDeviceManager(nullptr)->RipTrack(path.c_str(), track, subcode, &report);
    // The write error is reported only when the caller passed somewhere to put it.
    if (writeError) *writeError = report.writeError;
    return ripped;
  }
  bool RipTrackTo(RawSectorSink& sink, int track, bool subcode) override {
    return GetDeviceManager(nullptr)->RipTrackTo(sink, track, subcode);
  }
  // The importer's kind is read at each call, so it follows any change to that kind.
  bool RipSubcode() override { return importer_.GetKind() == kImportKaraoke; }
  std::string TempFolder() override { return ImportTempFolder(); }

 private:
  const CImporter& importer_;
};

}  // namespace

std::string ImportTempFolder() {
  std::string t = GetSettings()->GetTempFolder();
  if (t.empty()) {
    t = platform::fs::PrivateTempFolder();
    // A folder that is not there fails the rip written into it, which says so.
    (void)platform::fs::EnsurePrivateFolder(t);
  }
  // Ensures the folder ends with a separator, so file names can be appended directly.
  CSettingsStore::AddTrailingBackslash(t);
  return t;
}

std::unique_ptr<CdgReaderDrive> MakeImportDrive(const CImporter& importer) {
  return std::make_unique<DeviceManagerDrive>(importer);
}
