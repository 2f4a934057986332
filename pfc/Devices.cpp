// The device manager and its devices.

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>

#include "DeviceParts.h"
#include "platform/fs/Fs.h"
#include "platform/vdisc/EmulatedDrives.h"

namespace vd = platform::vdisc;

namespace {

std::mutex g_mutex;
const CCdxDeviceMgr* g_manager = nullptr;

std::string ReadSysText(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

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

std::vector<CCdxDeviceInfo> FindDevices() {
  std::vector<CCdxDeviceInfo> devices{ImageDevice()};
  auto emulated = vd::EmulatedDriveFolders();
  if (emulated) {
    for (const std::string& folder : *emulated) {
      CCdxDeviceInfo d;
      d.deviceNumber = static_cast<int>(devices.size());
      d.root = "vcd" + std::to_string(d.deviceNumber - 1);
      d.vendor = vd::kEmulatedVendor;
      d.product = vd::kEmulatedProduct;
      d.revision = vd::kEmulatedRevision;
      d.reader = d.writer = true;
      d.readCaps[0] = CCdxDeviceInfo::kReadsRw;
      d.writeRW = d.writeCdText = d.writeRawSdao = d.writeRawMmc = d.burnProof = 1;
      d.path = folder;
      d.emulated = true;
      d.word1 = static_cast<uint32_t>(d.deviceNumber);
      d.word2 = 0x3;
      devices.push_back(d);
    }
    return devices;
  }
  // Real drives: listed for reading; the engine cannot write to them yet.
  std::vector<std::string> names;
  if (DIR* dir = ::opendir("/sys/class/block")) {
    while (dirent* e = ::readdir(dir))
      if (!std::strncmp(e->d_name, "sr", 2)) names.push_back(e->d_name);
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    CCdxDeviceInfo d;
    d.deviceNumber = static_cast<int>(devices.size());
    d.root = name;
    std::string sys = "/sys/class/block/" + name + "/device/";
    d.vendor = ReadSysText(sys + "vendor");
    d.product = ReadSysText(sys + "model");
    d.revision = ReadSysText(sys + "rev");
    d.reader = true;
    d.readCaps[0] = CCdxDeviceInfo::kReadsRw;
    d.path = "/dev/" + name;
    d.word1 = static_cast<uint32_t>(d.deviceNumber);
    d.word2 = 0x1;
    devices.push_back(d);
  }
  return devices;
}

}  // namespace

namespace pfc {

bool LookupDevice(int device, CCdxDeviceInfo* info) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_manager || device < 0 || device >= static_cast<int>(g_manager->Devices().size())) return false;
  *info = g_manager->Devices()[device];
  return true;
}

}  // namespace pfc

CCdxDeviceMgr::CCdxDeviceMgr(int& result, uint32_t timeoutMs, CCdxLog* log, int, int)
    : devices_(FindDevices()), timeoutMs_(timeoutMs) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_manager = this;
  result = 1;
  if (log) log->Post(0, std::to_string(devices_.size()) + " devices ready");
}

CCdxDeviceMgr::~CCdxDeviceMgr() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_manager == this) g_manager = nullptr;
}

int CCdxDeviceMgr::DeviceTot(int, CCdxLog*) const { return static_cast<int>(devices_.size()); }

int CCdxDeviceMgr::DeviceGet(int index, CCdxDeviceInfo& info, int, CCdxLog*) const {
  if (index < 0 || index >= static_cast<int>(devices_.size())) return 0;
  info = devices_[index];
  return 1;
}

CCdxCDReader* CDReaderOpen(int device, int, const CCdxCDChangerRange*, CCdxLog* log, platform::Event* abort) {
  CCdxDeviceInfo info;
  if (!pfc::LookupDevice(device, &info) || !info.reader) return nullptr;
  if (info.isVirtual) return pfc::NewImageReader(info, log, abort);
  return pfc::NewDriveReader(info, log, abort);
}

void CDReaderClose(CCdxCDReader* reader) { delete reader; }

CCdxCDWriter* CDWriterOpen(const int* units, int, int unitCount, int, const CCdxCDChangerRange*,
                           CCdxLog* log, platform::Event* abort) {
  CCdxDeviceInfo info;
  if (!units || unitCount < 1 || !pfc::LookupDevice(units[0], &info)) return nullptr;
  if (info.isVirtual) return pfc::NewImageWriter(info, log, abort);
  return pfc::NewDriveWriter(info, log, abort);
}

void CDWriterClose(CCdxCDWriter* writer) { delete writer; }

std::string PfcDefaultImagePath() {
  if (const char* v = std::getenv("MELODANE_IMAGE_PATH"); v && *v) return v;
  return platform::fs::CommonAppDataFolder() + "Brelvane/Melodane/IMAGE.CDI";
}
