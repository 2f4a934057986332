/*
 * Shared helpers for the drive tests: they build disc folders and point the drive layer at
 * emulated drives through an environment variable. ScriptedProvider wraps the system provider's
 * transports to log, fail, hold or rewrite commands. g_emulated and g_scripted let a
 * ScriptedProvider and UseEmulatedDrives be set up in either order, and the provider left in place
 * reads the emulated drives. A reset registered with testenv clears the drive layer, TOC, lookup,
 * settings and environment variable, so each case starts from nothing.
 */
#include "tests/drives/DriveTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "drives/SystemDrives.h"
#include "drives/ZavBinding.h"
#include "shell/SettingsStore.h"
#include "tests/support/TestEnv.h"

namespace drivetest {
namespace {

// The case listed emulated drives; the scripted provider that reads them now, if any.
bool g_emulated = false;
ScriptedProvider* g_scripted = nullptr;

testenv::Registrar g_reset([] {
  g_emulated = false;
  DeleteDeviceManager();
  SetDriveProvider(nullptr);
  SetDriveClock(nullptr);
  ResetDriveLayer();
  // The disc-access library keeps the drives it found when a case opened one; the next case has
  // drives of its own.
  zavcall::DeInit();
  ResetDiscToc();
  SetDiscLookup(nullptr);
  CSettingsStore::ResetForTests();
  ::unsetenv("MELODANE_EMULATED_DRIVES");
});

}  // namespace

std::string DiscFolder(const std::string& name) { return testenv::CaseDir() + name; }

void UseEmulatedDrives(const std::vector<std::string>& folders) {
  std::string list;
  // Folders are joined with ':' and no leading separator, so a and b give "a:b".
  for (const std::string& f : folders) list += (list.empty() ? "" : ":") + f;
  ::setenv("MELODANE_EMULATED_DRIVES", list.c_str(), 1);
  g_emulated = true;
  // A scripted provider in place reads the emulated drives itself.
  if (!g_scripted) SetDriveProvider(&SystemDriveProvider());
}

// Writes a complete CD-R disc.txt with the lead-out and one "track N lba 0" line per start,
// numbered from 1. Nothing but disc.txt is written.
void WriteTocOnlyDisc(const std::string& folder, const std::vector<uint32_t>& trackLbas, uint32_t leadout) {
  std::filesystem::create_directories(folder);
  std::ofstream out(folder + "/disc.txt");
  out << "melodane-virtual-disc 1\nstate complete\nmedium cd-r\n";
  for (size_t i = 0; i < trackLbas.size(); ++i) out << "track " << i + 1 << " " << trackLbas[i] << " 0\n";
  out << "leadout " << leadout << "\n";
}

std::vector<uint8_t> RandomAudio(uint32_t sectors, uint32_t seed) {
  // Seeded, so the same seed gives the same bytes on every run.
  std::mt19937 rng(seed);
  std::vector<uint8_t> a(static_cast<size_t>(sectors) * discfix::kAudio);
  for (auto& b : a) b = static_cast<uint8_t>(rng());
  return a;
}

std::vector<uint8_t> RandomCdg(uint32_t sectors, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> c(static_cast<size_t>(sectors) * 96);
  // Each of the 96 bytes per sector keeps only its low six bits.
  for (auto& b : c) b = static_cast<uint8_t>(rng() & 0x3F);
  return c;
}

class ScriptedTransport : public platform::scsi::ScsiTransport {
 public:
  ScriptedTransport(ScriptedProvider& owner, std::unique_ptr<platform::scsi::ScsiTransport> inner, std::string root)
      : owner_(owner), inner_(std::move(inner)), root_(std::move(root)), open_(owner.open_) {
    ++*open_;
  }
  ~ScriptedTransport() override { --*open_; }
  platform::scsi::ScsiResult Execute(const uint8_t* cdb, size_t cdbLength, platform::scsi::Direction direction,
                                     uint8_t* buffer, size_t length, uint32_t timeoutMs) override {
    {
      // The log lock is released before arrive runs, so a hook that holds one drive's command does
      // not stop other transports logging.
      std::lock_guard<std::mutex> g(owner_.lock_);
      owner_.log_.push_back({std::vector<uint8_t>(cdb, cdb + cdbLength), direction, length, timeoutMs, root_});
    }
    if (owner_.arrive) owner_.arrive(root_, cdb);
    if (owner_.fail && owner_.fail(cdb)) {
      // A failed command fills the buffer with 0xFF and reports status 2. It carries ILLEGAL
      // REQUEST sense with ASC 0x24 and the whole length as residue.
      if (buffer) std::memset(buffer, 0xFF, length);
      platform::scsi::ScsiResult r;
      r.status = 2;
      r.sense = platform::scsi::MakeSense(0x05, 0x24, 0x00);
      r.residue = length;
      return r;
    }
    platform::scsi::ScsiResult r = inner_->Execute(cdb, cdbLength, direction, buffer, length, timeoutMs);
    // On a successful session-info TOC read (format 1), byte 3, the last session number, is set to
    // lastSession when that is nonzero.
    if (r.ok && cdb[0] == 0x43 && (cdb[2] & 0x0F) == 1 && owner_.lastSession && length >= 4)
      buffer[3] = static_cast<uint8_t>(owner_.lastSession);
    // patch sees only successful answers, after the session rewrite.
    if (r.ok && owner_.patch && buffer) owner_.patch(cdb, buffer, length);
    return r;
  }

 private:
  ScriptedProvider& owner_;
  std::unique_ptr<platform::scsi::ScsiTransport> inner_;
  std::string root_;
  std::shared_ptr<std::atomic<int>> open_;
};

ScriptedProvider::ScriptedProvider() {
  // The newest provider becomes the layer's provider and also the one UseEmulatedDrives leaves in
  // place.
  g_scripted = this;
  SetDriveProvider(this);
}
ScriptedProvider::~ScriptedProvider() {
  // A provider made since this one keeps its place. The layer falls back to the system provider
  // only when the case uses emulated drives.
  if (g_scripted == this) g_scripted = nullptr;
  SetDriveProvider(g_emulated ? &SystemDriveProvider() : nullptr);
}

// Lists the system drives, then overwrites vendor, product, revision and serial for each root
// found in identity.
std::vector<platform::scsi::DriveNode> ScriptedProvider::ListDrives() {
  auto nodes = SystemDriveProvider().ListDrives();
  for (auto& n : nodes) {
    auto it = identity.find(n.root);
    if (it != identity.end()) {
      n.vendor = it->second.vendor;
      n.product = it->second.product;
      n.revision = it->second.revision;
      n.serial = it->second.serial;
    }
  }
  return nodes;
}

std::unique_ptr<platform::scsi::ScsiTransport> ScriptedProvider::OpenDrive(const platform::scsi::DriveNode& node,
                                                                            std::string* error) {
  // Roots in unopenable fail with a message before the system provider is asked.
  if (unopenable.count(node.root)) {
    if (error) *error = "cannot open " + node.root;
    return nullptr;
  }
  auto inner = SystemDriveProvider().OpenDrive(node, error);
  if (!inner) return nullptr;
  return std::make_unique<ScriptedTransport>(*this, std::move(inner), node.root);
}

std::vector<Sent> ScriptedProvider::Log() {
  std::lock_guard<std::mutex> g(lock_);
  // Returns a copy, so callers can read it while other threads keep logging.
  return log_;
}

void ScriptedProvider::ClearLog() {
  std::lock_guard<std::mutex> g(lock_);
  log_.clear();
}

// Reads a whole file as bytes; a missing file gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace drivetest
