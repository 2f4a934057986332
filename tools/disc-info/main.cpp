// disc-info [--drive N]: the drives, then the TOC and the CDDB disc id of the disc in drive N.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "drives/DriveLayer.h"

int main(int argc, char** argv) {
  int drive = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--drive") == 0 && i + 1 < argc) {
      char* end = nullptr;
      drive = static_cast<int>(std::strtol(argv[++i], &end, 10));
      if (!end || *end || drive < 0) {
        std::fprintf(stderr, "disc-info: bad drive number %s\n", argv[i]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: disc-info [--drive N]\n");
      return 2;
    }
  }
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
  if (!ReadToc(table, false, 0)) {
    std::fprintf(stderr, "disc-info: no readable disc in drive %d\n", drive);
    DeleteDeviceManager();
    return 1;
  }
  DiscToc toc = GetDiscTocCopy();
  for (int t = 0; t < toc.block.trackCount; ++t)
    std::printf("track %d  start %d  length %d\n", t + 1, toc.block.start[t], toc.block.length[t]);
  std::printf("%08x\n", toc.discId);
  DeleteDeviceManager();
  return 0;
}
