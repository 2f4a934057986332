// The device manager and its devices.

#include <mutex>

#include "DeviceParts.h"
#include "platform/fs/Fs.h"
#include "platform/scsi/MachineDrives.h"
#include "platform/scsi/MmcWriterDisc.h"

namespace sc = platform::scsi;

namespace {

// Guards g_manager, which LookupDevice reads from whichever thread opens a device.
std::mutex g_mutex;
// The most recently constructed manager; its destructor clears this only if it is still the
// registered one.
const CCdxDeviceMgr* g_manager = nullptr;
// Time limit for each probe command sent while the drives are being listed.
constexpr uint32_t kProbeMs = 5000;

// Device 0, the virtual image device, which can both read and write and reads R-W; its identity is
// fixed.
CCdxDeviceInfo ImageDevice() {
  CCdxDeviceInfo d;
  d.deviceNumber = 0;
  d.vendor = "MELODANE";
  d.product = "IMAGE DEVICE";
  d.revision = "1.0";
  d.isVirtual = d.reader = d.writer = true;
  d.readCaps[0] = CCdxDeviceInfo::kReadsRw;
  d.writeRW = d.writeCdText = d.writeRawSdao = d.writeRawMmc = 1;
  d.word1 = 0;
  d.word2 = 0x3;
  return d;
}

// A drive as the engine lists it, with what it says it can read and write.
CCdxDeviceInfo DriveDevice(const sc::DriveNode& node, int number) {
  CCdxDeviceInfo d;
  d.deviceNumber = number;
  d.root = node.root;
  d.path = node.devicePath;
  d.emulated = node.emulated;
  d.vendor = node.vendor;
  d.product = node.product;
  d.revision = node.revision;
  d.word1 = static_cast<uint32_t>(number);
  d.word2 = 0x1;
  d.reader = true;
  std::string error;
  std::unique_ptr<sc::ScsiTransport> drive = sc::OpenMachineDrive(node, false, &error);
  if (!drive) return d;
  uint8_t inquiry[96] = {};
  const uint8_t inq[6] = {0x12, 0, 0, 0, sizeof inquiry, 0};
  if (drive->Execute(inq, sizeof inq, sc::Direction::In, inquiry, sizeof inquiry, kProbeMs).ok) {
    auto field = [&](size_t at, size_t n) {
      std::string s(reinterpret_cast<const char*>(inquiry + at), n);
      while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
      return s;
    };
    // INQUIRY bytes 8, 16 and 32 fill in the vendor, product and revision only when the node left
    // them empty, with trailing spaces and NULs trimmed.
    if (d.vendor.empty()) d.vendor = field(8, 8);
    if (d.product.empty()) d.product = field(16, 16);
    if (d.revision.empty()) d.revision = field(32, 4);
  }
  // The capabilities page says whether it reads R-W.
  std::vector<uint8_t> page(64, 0);
  const uint8_t sense[10] = {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 64, 0};
  if (drive->Execute(sense, sizeof sense, sc::Direction::In, page.data(), page.size(), kProbeMs).ok) {
    // The block descriptor length in bytes 6–7 is added to the 8-byte header to find the page; for
    // example, a length of 0 puts it at byte 8, and the page is checked only when byte 8 + 6 still
    // lies inside the 64-byte buffer.
    const size_t at = 8 + ((page[6] << 8) | page[7]);
    if (at + 6 < page.size() && (page[at] & 0x3F) == 0x2A && (page[at + 5] & 0x04)) d.readCaps[0] = CCdxDeviceInfo::kReadsRw;
  }
  const sc::WriterFeatures f = sc::ReadWriterFeatures(*drive, kProbeMs);
  // Writing is offered only with session-at-once; the drive's raw R-W support alone decides
  // writeRawSdao.
  if (f.sessionAtOnce) {
    d.writer = true;
    d.word2 = 0x3;
    d.writeRW = f.rwRaw || f.rwPacked;
    d.writeRawSdao = f.rwRaw;
    d.writeCdText = 1;
    d.burnProof = f.bufferUnderrunFree;
  }
  return d;
}

// Example: the image device is 0, the first listed drive is 1, the second is 2.
std::vector<CCdxDeviceInfo> FindDevices() {
  std::vector<CCdxDeviceInfo> devices{ImageDevice()};
  // Device N is the drive layer's drive N-1: both number the one list.
  for (const sc::DriveNode& node : sc::ListMachineDrives())
    devices.push_back(DriveDevice(node, static_cast<int>(devices.size())));
  return devices;
}

}  // namespace

namespace pfc {

// Copies the device info under the lock and returns false when no manager is registered or the
// number is out of range.
bool LookupDevice(int device, CCdxDeviceInfo* info) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_manager || device < 0 || device >= static_cast<int>(g_manager->Devices().size())) return false;
  *info = g_manager->Devices()[device];
  return true;
}

}  // namespace pfc

// The scan runs in the member initialiser, before the log is told; registration under the lock is
// the last step before result is set to 1.
CCdxDeviceMgr::CCdxDeviceMgr(int& result, uint32_t timeoutMs, CCdxLog* log, int, int)
    : devices_(FindDevices()), timeoutMs_(timeoutMs) {
  // Told first: a log that fails leaves no half-made manager behind as the engine's.
  if (log) log->Post(0, std::to_string(devices_.size()) + " devices ready");
  std::lock_guard<std::mutex> lock(g_mutex);
  g_manager = this;
  result = 1;
}

CCdxDeviceMgr::~CCdxDeviceMgr() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_manager == this) g_manager = nullptr;
}

int CCdxDeviceMgr::DeviceTot(int, CCdxLog*) const { return static_cast<int>(devices_.size()); }

// An out-of-range index returns 0 and leaves info untouched.
int CCdxDeviceMgr::DeviceGet(int index, CCdxDeviceInfo& info, int, CCdxLog*) const {
  if (index < 0 || index >= static_cast<int>(devices_.size())) return 0;
  info = devices_[index];
  return 1;
}

// Returns null for an unknown device or one that cannot read; the virtual device gets the image
// reader and every other device gets a drive reader.
CCdxCDReader* CDReaderOpen(int device, int, const CCdxCDChangerRange*, CCdxLog* log, platform::Event* abort) {
  CCdxDeviceInfo info;
  if (!pfc::LookupDevice(device, &info) || !info.reader) return nullptr;
  if (info.isVirtual) return pfc::NewImageReader(info, log, abort);
  return pfc::NewDriveReader(info, log, abort);
}

// Readers come from new in the factories, so closing one deletes it.
void CDReaderClose(CCdxCDReader* reader) { delete reader; }

CCdxCDWriter* CDWriterOpen(const int* units, int, int unitCount, int, const CCdxCDChangerRange*,
                           CCdxLog* log, platform::Event* abort) {
  CCdxDeviceInfo info;
  // Only the first unit is used; whether a drive can write is left to NewDriveWriter.
  if (!units || unitCount < 1 || !pfc::LookupDevice(units[0], &info)) return nullptr;
  if (info.isVirtual) return pfc::NewImageWriter(info, log, abort);
  return pfc::NewDriveWriter(info, log, abort);
}

void CDWriterClose(CCdxCDWriter* writer) { delete writer; }

// A non-empty environment variable overrides the path; otherwise it is a fixed file under the
// common application data folder.
std::string PfcDefaultImagePath() {
  if (const char* v = std::getenv("MELODANE_IMAGE_PATH"); v && *v) return v;
  return platform::fs::CommonAppDataFolder() + "Brelvane/Melodane/IMAGE.CDI";
}
