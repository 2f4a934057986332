// disc-info [--drive N] [--lookup]: the drives, then the TOC and the CDDB disc id of the disc in
// drive N; with --lookup also what the lookup server of the settings knows of it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "drives/DriveLayer.h"
#include "app/CoreServices.h"
#include "drives/SystemDrives.h"

int main(int argc, char** argv) {
  int drive = 0;
  bool lookup = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--drive") == 0 && i + 1 < argc) {
      char* end = nullptr;
      drive = static_cast<int>(std::strtol(argv[++i], &end, 10));
      if (!end || *end || drive < 0) {
        std::fprintf(stderr, "disc-info: bad drive number %s\n", argv[i]);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--lookup") == 0) {
      lookup = true;
    } else {
      std::fprintf(stderr, "usage: disc-info [--drive N] [--lookup]\n");
      return 2;
    }
  }
  // The lookup server and the drives are those of the program's settings.
  CoreParts parts;
  parts.drives = &SystemDriveProvider();
  CoreServices services(CoreServices::Kind::Tool, std::move(parts));
  services.Start();
  CDeviceManager* m = GetDeviceManager(nullptr);
  const int count = m->GetDriveCount();
  for (int i = 0; i < count; ++i) {
    DriveRecord r;
    m->GetDrive(i, &r);
    std::printf("%d  %s  %s\n", i, r.displayName, r.readsRwSubcode ? "reads R-W" : "no R-W");
  }
  DriveRecord r;
  const int table = m->GetDrive(drive, &r);
  if (table < 0) {
    std::fprintf(stderr, "disc-info: no drive %d (%d found)\n", drive, count);
    DeleteDeviceManager();
    return 1;
  }
  if (!ReadToc(table, lookup, 0)) {
    std::fprintf(stderr, "disc-info: no readable disc in drive %d\n", drive);
    DeleteDeviceManager();
    return 1;
  }
  DiscToc toc = GetDiscTocCopy();
  for (int t = 0; t < toc.block.trackCount; ++t)
    std::printf("track %d  start %d  length %d\n", t + 1, toc.block.start[t], toc.block.length[t]);
  std::printf("%08x\n", toc.discId);
  if (lookup) {
    std::printf("brand  %s\nDiscID  %s\n", GetDiscBrand().c_str(), GetDiscId().c_str());
    for (int t = 0; t < toc.block.trackCount; ++t)
      std::printf("title %d  %s  %s\n", t + 1, GetTrackArtist(t).c_str(), GetTrackTitle(t).c_str());
  }
  DeleteDeviceManager();
  return 0;
}
