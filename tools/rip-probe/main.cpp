// rip-probe --drive N --track T OUT [--cdg|--wav]: rips track T (0 the first) of drive N (0 the
// first) to OUT as raw sectors with corrected subcode (--cdg, the default) or as a WAV file. A
// rip that fails leaves OUT as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drives/DeviceManager.h"
#include "drives/DriveLayer.h"
#include "shell/SettingsStore.h"
#include "app/CoreServices.h"
#include "drives/SystemDrives.h"

namespace {
void Progress(const char* text, int percent, int) { std::printf("%s %d%%\n", text, percent); }

bool Number(const char* text, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!end || *end || v < 0 || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: rip-probe --drive N --track T OUT [--cdg|--wav]\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  int drive = -1, track = -1;
  bool cdg = true;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--drive") == 0 && i + 1 < argc) {
      if (!Number(argv[++i], &drive)) return Usage();
    } else if (std::strcmp(argv[i], "--track") == 0 && i + 1 < argc) {
      if (!Number(argv[++i], &track)) return Usage();
    } else if (std::strcmp(argv[i], "--cdg") == 0) {
      cdg = true;
    } else if (std::strcmp(argv[i], "--wav") == 0) {
      cdg = false;
    } else if (argv[i][0] == '-' || !out.empty()) {
      return Usage();
    } else {
      out = argv[i];
    }
  }
  if (drive < 0 || track < 0 || out.empty()) return Usage();

  CoreParts parts;
  parts.drives = &SystemDriveProvider();
  CoreServices services(CoreServices::Kind::Tool, std::move(parts));
  services.Start();
  CDeviceManager* m = GetDeviceManager(nullptr);
  DriveRecord r;
  if (m->GetDrive(drive, &r) < 0) {
    std::fprintf(stderr, "rip-probe: no drive %d (%d found)\n", drive, m->GetDriveCount());
    DeleteDeviceManager();
    return 1;
  }
  m->SelectReadDrive(r.displayName);
  const int tracks = m->LoadToc(0, false, false);
  if (tracks <= 0) {
    std::fprintf(stderr, "rip-probe: no readable disc in drive %d\n", drive);
    DeleteDeviceManager();
    return 1;
  }
  if (track >= tracks) {
    std::fprintf(stderr, "rip-probe: the disc has %d tracks\n", tracks);
    DeleteDeviceManager();
    return 1;
  }
  m->SetRipProgress(&Progress);
  // The rip goes to a file of its own beside OUT, which it replaces only when it succeeds: a
  // failed rip leaves what was at OUT as it was.
  std::string temp = out + ".rip-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    std::fprintf(stderr, "rip-probe: cannot create a file beside %s: %s\n", out.c_str(), std::strerror(errno));
    DeleteDeviceManager();
    return 1;
  }
  // With the permissions a new OUT would have had.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  RawReadReport report;
  bool whole = m->RipTrack(temp.c_str(), track, cdg, &report);
  if (report.sectorsLost > 0) std::printf("sectors lost: %lld\n", static_cast<long long>(report.sectorsLost));
  std::printf("sectors read: %lld\n", static_cast<long long>(report.sectorsRead));
  DeleteDeviceManager();
  if (whole && std::rename(temp.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "rip-probe: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
    whole = false;
  }
  if (!whole) ::unlink(temp.c_str());
  return whole ? 0 : 1;
}
