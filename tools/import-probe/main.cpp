// import-probe --drive N --tracks T,T... --format bin|mp3g|zip|wav|mp3 [--bitrate K] [--folder DIR]
//              [--overwrite yes|no] [--cancel-track T --cancel-percent P]
//
// Imports tracks (1 the first) of the disc in drive N (0 the first) through the importer, as the
// import dialog would, into the default song folder (or DIR). Titles come from the disc's lookup
// (when "EnableFreeDB" is set) or are automatic. --cancel-* presses Cancel in the progress window
// once track T's progress reaches P %. Prints "<track> <state> <file>" per track; exit status 0
// when every track was imported, 1 otherwise, 2 on a usage error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "discops/import/Importer.h"
#include "discops/import/LameEncoder.h"
#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "app/CoreServices.h"
#include "drives/SystemDrives.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: import-probe --drive N --tracks T,T... --format bin|mp3g|zip|wav|mp3 [--bitrate K] "
               "[--folder DIR] [--overwrite yes|no] [--cancel-track T --cancel-percent P]\n");
  return 2;
}

// Accepts only a whole decimal string within [low, high]. Trailing text, an empty string, an
// overflow that sets errno, or a value out of range gives false and leaves *out as it was; for
// example "12x", or "0" with low 1.
bool Number(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end || errno || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

// -1 matches no track, because g_currentTrack is either 0 or a 1-based track number, so without
// --cancel-track nothing is cancelled.
int g_cancelTrack = -1;
int g_cancelPercent = 0;
// The 1-based number of the row the importer flags as importing. The list-changed callback in main
// keeps it current, and SetPercent reads it.
int g_currentTrack = 0;

// The progress window as text on stderr; it presses Cancel when told to.
class ConsoleProgress : public ImportProgressView {
 public:
  void Open(platform::Event* cancel) override { cancel_ = cancel; }
  void SetTitle(const std::string& title) override { std::fprintf(stderr, "[%s]\n", title.c_str()); }
  void SetPercent(int percent) override {
    // Presses Cancel at most once: pressed_ stops later percents from setting the event again. A
    // null cancel_, before Open or after DisableCancel, means there is nothing to press. The
    // importer is marked aborted before the event is set.
    if (g_currentTrack == g_cancelTrack && percent >= g_cancelPercent && cancel_ && !pressed_) {
      pressed_ = true;
      std::fprintf(stderr, "cancel at %d%%\n", percent);
      if (CImporter* imp = GetImporter()) imp->SetAborted();
      cancel_->Set();
    }
  }
  void SetBlink(bool) override {}
  void DisableCancel() override { cancel_ = nullptr; }
  void Close() override {}

 private:
  platform::Event* cancel_ = nullptr;
  bool pressed_ = false;
};

// The flags are tested in this order, so a row with both kImported and kFailed reads IMPORTED.
const char* StateOf(int flags) {
  if (flags & importflags::kImported) return "IMPORTED";
  if (flags & importflags::kFailed) return "ABORTED";
  if (flags & importflags::kExists) return "KEPT";
  return "UNTOUCHED";
}

}  // namespace

int main(int argc, char** argv) {
  int drive = -1, bitRate = 128;
  std::vector<int> tracks;
  std::string format, folder, overwrite;
  // An option that takes a value needs a following argument (more). Such an option given last, or
  // any unknown argument, ends in Usage.
  for (int i = 1; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (!std::strcmp(argv[i], "--drive") && more) {
      if (!Number(argv[++i], 0, 99, &drive)) return Usage();
    } else if (!std::strcmp(argv[i], "--tracks") && more) {
      // The list is split at commas, and each item must be 1 to 99. An empty item, as in "1,,3",
      // fails Number and refuses the whole command. Duplicates are kept.
      std::stringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) {
        int t;
        if (!Number(item.c_str(), 1, 99, &t)) return Usage();
        tracks.push_back(t);
      }
    } else if (!std::strcmp(argv[i], "--format") && more) {
      format = argv[++i];
    } else if (!std::strcmp(argv[i], "--bitrate") && more) {
      if (!Number(argv[++i], 8, 320, &bitRate)) return Usage();
    } else if (!std::strcmp(argv[i], "--folder") && more) {
      folder = argv[++i];
    } else if (!std::strcmp(argv[i], "--overwrite") && more) {
      overwrite = argv[++i];
      if (overwrite != "yes" && overwrite != "no") return Usage();
    } else if (!std::strcmp(argv[i], "--cancel-track") && more) {
      if (!Number(argv[++i], 1, 99, &g_cancelTrack)) return Usage();
    } else if (!std::strcmp(argv[i], "--cancel-percent") && more) {
      if (!Number(argv[++i], 0, 100, &g_cancelPercent)) return Usage();
    } else {
      return Usage();
    }
  }
  // The format picks both the import kind and the index passed to ImportTracks; for example, mp3
  // gives kImportAudio with index 1.
  int kind, formatIndex;
  if (format == "bin") kind = kImportKaraoke, formatIndex = 0;
  else if (format == "mp3g") kind = kImportKaraoke, formatIndex = 1;
  else if (format == "zip") kind = kImportKaraoke, formatIndex = 2;
  else if (format == "wav") kind = kImportAudio, formatIndex = 0;
  else if (format == "mp3") kind = kImportAudio, formatIndex = 1;
  else return Usage();
  if (drive < 0 || tracks.empty()) return Usage();

  ScriptedUiServices ui;
  // With --overwrite yes, one YES answer is queued for a message box; otherwise no answer is
  // queued.
  if (overwrite == "yes") ui.QueueMessageBoxAnswer(IDYES);
  // The song folders, the lookup server and the temporary folder are the program's.
  CoreParts parts;
  parts.ui = &ui;
  parts.drives = &SystemDriveProvider();
  CoreServices services(CoreServices::Kind::Tool, std::move(parts));
  const startup::StartFolders started = services.Start();
  if (started.temp.empty() || started.tempCreateFailed) {
    std::fprintf(stderr, "import-probe: no private temp folder\n");
    return 1;
  }
  CSettingsStore* settings = GetSettings();
  if (!folder.empty()) {
    CSettingsStore::AddTrailingBackslash(folder);
    settings->SetDefaultSongFolderPath(folder, false);
  }
  // Formats with an index above 0 (mp3g, zip, mp3) load the encoder library. A failed load is only
  // reported, and the import still runs.
  if (formatIndex > 0 && !LoadLameLibrary())
    std::fprintf(stderr, "import-probe: the MP3 encoder library could not be loaded\n");

  CDeviceManager* m = GetDeviceManager(nullptr);
  DriveRecord r;
  if (m->GetDrive(drive, &r) < 0) {
    std::fprintf(stderr, "import-probe: no drive %d (%d found)\n", drive, m->GetDriveCount());
    DeleteDeviceManager();
    return 1;
  }
  m->SelectReadDrive(r.displayName);
  const bool lookup = settings->GetEnableFreeDB() != 0;
  // The result is the number of tracks; 0 or less means no disc could be read.
  const int count = m->LoadToc(r.index, lookup, false);
  if (count <= 0) {
    std::fprintf(stderr, "import-probe: no readable disc in drive %d\n", drive);
    DeleteDeviceManager();
    return 1;
  }

  int status = 0;
  {
    CImporter importer;
    std::string discId;
    // The characters ' " - . # & are dropped from the looked-up disc id, and an id left empty
    // becomes UNKNOWN.
    for (char c : GetDiscId())
      if (!std::strchr("'\"-.#&", c)) discId += c;
    importer.SetSetNumber("1");
    importer.SetBrand(GetDiscBrand());
    importer.SetDiscId(discId.empty() ? "UNKNOWN" : discId);
    importer.SetKind(kind);
    importer.SetBitRate(bitRate);
    importer.SetProgressViewFactory([] { return std::make_unique<ConsoleProgress>(); });
    // Rows are added in disc order, stopping at count or at the first track with no length, so row
    // i is track i + 1. The time is mm:ss; 245 s, for example, gives 04:05.
    for (int i = 0; i < count && m->GetTrackSeconds(i) > 0; ++i) {
      char number[16], time[16];
      std::snprintf(number, sizeof number, "%02d", i + 1);
      const int s = m->GetTrackSeconds(i);
      std::snprintf(time, sizeof time, "%02d:%02d", s / 60, s % 60);
      importer.AddEntry(number, time);
      _importdata* e = importer.GetImportList()->Entry(i);
      std::string title = lookup ? GetTrackTitle(i) : std::string();
      std::string artist = lookup ? GetTrackArtist(i) : std::string();
      // Both title and artist must come from the lookup. If either is empty, both become
      // automatic, for example Track-03 by Unknown.
      if (title.empty() || artist.empty()) {
        title = std::string("Track-") + number;
        artist = "Unknown";
      }
      SetField(e->title, title);
      SetField(e->artist, artist);
    }
    for (int t : tracks) {
      // A requested track beyond the rows added stops the program before anything is imported.
      if (t > importer.GetImportList()->GetCount()) {
        std::fprintf(stderr, "import-probe: the disc has %d tracks\n", importer.GetImportList()->GetCount());
        DeleteDeviceManager();
        return 1;
      }
      importer.GetImportList()->CheckRow(t - 1);
    }
    // After each list change, the last row flagged importing sets g_currentTrack, so
    // ConsoleProgress knows which track a percent belongs to.
    importer.SetListChanged([&] {
      for (int i = 0; i < importer.GetImportList()->GetCount(); ++i)
        if (importer.GetImportList()->GetRowFlags(i) & importflags::kImporting) g_currentTrack = i + 1;
    });
    importer.ImportTracks(formatIndex);
    // Every requested track is reported, duplicates included, and any track not imported makes the
    // exit status 1.
    for (int t : tracks) {
      const _importdata* e = importer.GetImportList()->Entry(t - 1);
      std::printf("%d %s %s\n", t, StateOf(e->flags), e->path);
      if (!(e->flags & importflags::kImported)) status = 1;
    }
    for (const auto& box : ui.Boxes()) std::fprintf(stderr, "message: %s\n", box.text.c_str());
  }
  // Runs after the importer's block has closed, so the importer is destroyed before the services
  // end.
  services.End();
  return status;
}
