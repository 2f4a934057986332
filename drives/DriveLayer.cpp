/*
 * Keeps the process-wide table of drives listed by the installed DriveProvider, fills each record
 * by probing the drive with INQUIRY, MODE SENSE page 2Ah and GET CONFIGURATION, and holds the one
 * current drive that commands go to. All table state sits in a single DriveTable behind
 * g_tableLock, which is taken only to copy values in or out and never while a drive runs a
 * command. Each device path has its own TimedMutex, shared by probes and every opening of that
 * device, so one device runs one command at a time. A thread's commands go to its DrivePin's drive
 * when it holds a pin, else to the table's current drive; ReplaceCurrent swaps that drive and
 * bumps a stamp. EnumerateDrives has to succeed before OpenDrive or SelectDrive, because count
 * stays -1 until then and every index check fails.
 */
#include "drives/DriveLayer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "drives/ZavBinding.h"
#include "platform/sync/Event.h"
#include "platform/sync/TimedMutex.h"

using platform::scsi::Direction;
using platform::scsi::DriveNode;
using platform::scsi::ScsiResult;
using platform::scsi::ScsiTransport;
using platform::scsi::SendCommand;

namespace {

// One opening of a drive: its transport, and the lock its commands take. Every opening of the same
// device shares that lock, so one device never runs two commands at once.
struct DriveChannel {
  // The transport is destroyed when the last shared_ptr to the channel goes: the table's current,
  // a pin, or a command still running on it.
  std::unique_ptr<ScsiTransport> transport;
  // The same object as the deviceLocks entry for this device path.
  std::shared_ptr<platform::TimedMutex> lock;
};

struct DriveTable {
  std::array<DriveRecord, kMaxDrives> records{};
  std::array<DriveNode, kMaxDrives> nodes{};
  // -1 until an enumeration finds at least one drive, and 0 after ResetDriveCount; since index
  // checks test index < count, both refuse every index.
  int count = -1;
  std::shared_ptr<DriveChannel> current;
  uint64_t currentStamp = 0;  // changes whenever the current drive does
  // Passed to zavcall::Init by EnumerateDrives and OpenDrive.
  void* owner = nullptr;
  // One 68-byte slot per drive, given to zavcall::GetCfg by GetDriveConfig.
  std::array<std::array<uint8_t, 68>, kMaxDrives> configSlots{};
  // Entries are never removed, not even by ResetDriveLayer, so a device keeps its lock across
  // rescans.
  std::map<std::string, std::shared_ptr<platform::TimedMutex>> deviceLocks;  // by device path
};

// Guards the table and nothing else: it is never held while a drive works on a command.
std::mutex g_tableLock;

DriveTable& Table() {
  static DriveTable table;
  return table;
}

// The drive this thread's commands go to while it holds a pin.
struct ThreadPin {
  // Counts the nested DrivePins on this thread; only the outermost one takes and releases the
  // drive.
  int depth = 0;
  std::shared_ptr<DriveChannel> drive;
};
thread_local ThreadPin t_pin;

// Null until SetDriveProvider; GetDriveProvider then answers with NoDrives.
DriveProvider* g_provider = nullptr;

class RealClock : public DriveClock {
 public:
  // Steady-clock milliseconds cut to 32 bits, so the count wraps about every 49.7 days.
  uint32_t Ticks() override {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }
  // With an event, waiting on it for at most ms lets a set abort end the wait early.
  void Wait(uint32_t ms, platform::Event* abort) override {
    if (abort)
      abort->Wait(ms);
    else
      platform::SleepMs(ms);
  }
};
DriveClock* g_clock = nullptr;

constexpr uint32_t kInquiryTimeoutMs = 2000;
// A command waits this long for the drive to finish another thread's command.
constexpr uint32_t kDriveBusyWaitMs = 2 * kDriveCommandTimeoutMs;

// 0 or anything above 30000 becomes 30000; for example 45000 gives 30000 and 5000 stays 5000.
uint32_t Deadline(uint32_t timeoutMs) {
  return timeoutMs == 0 || timeoutMs > kDriveCommandTimeoutMs ? kDriveCommandTimeoutMs : timeoutMs;
}

ScsiResult Busy() {
  ScsiResult r;
  r.error = "the drive is busy with another command";
  return r;
}

// One command on a drive, under that drive's lock alone.
ScsiResult Run(DriveChannel& drive, const uint8_t* cdb, size_t cdbLength, Direction direction, uint8_t* buffer,
               size_t length, uint32_t timeoutMs) {
  std::unique_lock<platform::TimedMutex> g(*drive.lock, std::defer_lock);
  // Waits up to 60000 ms, twice the longest any one command may take, so a command of another
  // thread can finish first.
  if (!g.try_lock_for(std::chrono::milliseconds(kDriveBusyWaitMs))) return Busy();
  return drive.transport->Execute(cdb, cdbLength, direction, buffer, length, Deadline(timeoutMs));
}

// The lock of a device, made on first use; the table lock is held.
std::shared_ptr<platform::TimedMutex> DeviceLockOf(DriveTable& t, const std::string& devicePath) {
  // operator[] inserts an empty pointer for a path seen for the first time; the next line fills
  // it.
  std::shared_ptr<platform::TimedMutex>& lock = t.deviceLocks[devicePath];
  if (!lock) lock = std::make_shared<platform::TimedMutex>();
  return lock;
}

std::shared_ptr<DriveChannel> ThisThreadsDrive() {
  // A pinned thread never reads the table, so a drive another thread makes current later does not
  // reach it; a pin taken while no drive was current gives null.
  if (t_pin.depth > 0) return t_pin.drive;
  std::lock_guard<std::mutex> g(g_tableLock);
  return Table().current;
}

// Makes `drive` (null: none) the current drive, and this thread's drive when it holds a pin. The
// drive it replaces closes here, outside the table lock, unless a pin still uses it.
void ReplaceCurrent(std::shared_ptr<DriveChannel> drive) {
  // old keeps the replaced channel alive to the end of this function, so its transport is
  // destroyed after the table lock is released, and only when no pin still holds it.
  std::shared_ptr<DriveChannel> old;
  {
    std::lock_guard<std::mutex> g(g_tableLock);
    DriveTable& t = Table();
    old = std::move(t.current);
    t.current = drive;
    // Bumped on every call, also when the new drive is null.
    ++t.currentStamp;
  }
  // Only the calling thread's pin follows; pins of other threads keep their drive.
  if (t_pin.depth > 0) t_pin.drive = std::move(drive);
}

template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  CopyField(field, text.data(), text.size());
}

// Overwrites the first `count` bytes of a field with bytes of a reply, as far as they go.
template <size_t N>
void OverwriteStart(char (&field)[N], const uint8_t* bytes, size_t count) {
  // Bytes of the field past count keep what they held before; for example, an 8-byte INQUIRY
  // vendor leaves the rest of a longer system-given vendor text in place.
  size_t n = count < N - 1 ? count : N - 1;
  std::memcpy(field, bytes, n);
  field[N - 1] = '\0';
}


// Page 2Ah of MODE SENSE(10), or of MODE SENSE(6) when the drive does not take the longer form.
// Empty when neither answered.
std::vector<uint8_t> CapabilitiesPage(ScsiTransport& device) {
  // 192 bytes, matching the allocation length C0h in both CDBs.
  std::vector<uint8_t> data(192, 0);
  ScsiResult r = SendCommand(device, {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0x00, 0xC0, 0}, Direction::In, data.data(),
                         data.size(), kInquiryTimeoutMs);
  size_t offset = 0;
  if (r.ok) {
    // Mode parameter header of 8 bytes plus the block descriptor length in bytes 6..7; with length
    // 0 the page starts at byte 8.
    offset = 8 + ((static_cast<size_t>(data[6]) << 8) | data[7]);
  } else {
    // Cleared so that no bytes of the failed reply mix into the second one.
    std::fill(data.begin(), data.end(), 0);
    r = SendCommand(device, {0x1A, 0x08, 0x2A, 0x00, 0xC0, 0x00}, Direction::In, data.data(), data.size(),
                kInquiryTimeoutMs);
    if (!r.ok) return {};
    // The 6-byte form's header is 4 bytes, and byte 3 holds the descriptor length; 8 there puts
    // the page at byte 12.
    offset = 4 + data[3];
  }
  // The residue is the count of bytes not transferred; clamping it means a residue larger than the
  // buffer gives 0 received.
  size_t received = data.size() - std::min(r.residue, data.size());
  // ApplyCapabilities reads up to page[19], so the page needs 20 bytes after its start.
  if (offset + 20 > received) return {};
  // The page code is the low 6 bits; the top two bits are ignored.
  if ((data[offset] & 0x3F) != 0x2A) return {};
  return std::vector<uint8_t>(data.begin() + static_cast<long>(offset), data.begin() + static_cast<long>(received));
}

void ApplyCapabilities(DriveRecord& r, const std::vector<uint8_t>& page) {
  // Every flag is cleared first so that a re-probe keeps nothing of an earlier one.
  r.readsCdR = r.readsCdRw = r.writesCdR = r.writesCdRw = 0;
  r.readsRwSubcode = r.cdWriter = r.multiSession = r.testWrite = 0;
  r.readsDvd = r.writesDvd = r.rwCorrected = r.writer = 0;
  // Read bits: 0 CD-R, 1 CD-RW, 3..5 DVD; write bits: 0 CD-R, 1 CD-RW, 2 CD test write, 4..5 DVD,
  // 6 DVD test write.
  const uint8_t read = page[2], write = page[3];
  r.rwCorrected = (page[5] >> 3) & 1;
  // Every drive this program meets reads R-W; the profile flags may say otherwise (device manager).
  r.readsRwSubcode = 1;
  r.multiSession = (page[4] >> 6) & 1;
  // Bytes 18..19 and 8..9 are big-endian kilobytes per second.
  r.writeSpeedMask = SpeedLadderMask((static_cast<uint64_t>(page[18]) << 8) | page[19]);
  r.readSpeedMask = SpeedLadderMask((static_cast<uint64_t>(page[8]) << 8) | page[9]);
  if (read & 0x03) {
    r.readsCdR = read & 1;
    r.readsCdRw = (read >> 1) & 1;
  }
  if (write & 0x03) {
    r.cdWriter = 1;
    r.writesCdR = write & 1;
    r.writesCdRw = (write >> 1) & 1;
    r.writer = 1;
    r.testWrite = (write >> 2) & 1;
  } else {
    r.cdWriter = r.readsRwSubcode;
  }
  r.readsDvd = (read & 0x38) ? 1 : 0;
  if (write & 0x30) {
    r.writesDvd = 1;
    r.writer = 1;
    // For a DVD writer the DVD test-write bit replaces the CD one set above.
    r.testWrite = (write >> 6) & 1;
  } else {
    r.writesDvd = 0;
  }
}

bool InquiryIsCdDevice(DriveChannel& drive) {
  uint8_t data[36] = {};
  const uint8_t cdb[6] = {0x12, 0, 0, 0, sizeof data, 0};
  ScsiResult r = Run(drive, cdb, sizeof cdb, Direction::In, data, sizeof data, kInquiryTimeoutMs);
  // The low 5 bits of byte 0 are the peripheral device type; 5 is a CD/DVD device.
  return r.ok && (data[0] & 0x1F) == 5;
}

// Fills a record from the drive behind node: what the system reports of it, then its own identity
// and capabilities. False when the drive could not be opened or was busy throughout.
bool Probe(DriveRecord& r, const DriveNode& node, int memberIndex, const std::shared_ptr<platform::TimedMutex>& lock) {
  // Written even when the open fails, so the record still names its device.
  CopyText(r.devicePath, node.devicePath);

  std::string error;
  // Each probe opens its own transport, apart from the current drive's channel, and closes it
  // before it returns.
  std::unique_ptr<ScsiTransport> device = GetDriveProvider().OpenDrive(node, &error);
  if (!device) return false;
  std::unique_lock<platform::TimedMutex> busy(*lock, std::defer_lock);
  // The device lock is held for the whole probe, so commands from other openings of the device
  // cannot fall between the probe's commands.
  if (!busy.try_lock_for(std::chrono::milliseconds(kDriveBusyWaitMs))) return false;
  // Set only after the open and the lock succeed; a failed probe leaves the rest of the record as
  // it was.
  r.present = 1;
  r.index = memberIndex;

  // What the system reports of the drive.
  r.busType = node.busType;
  r.deviceType = GetMediaKind(*device, r.mediaKind, sizeof r.mediaKind);
  if (!node.vendor.empty()) CopyText(r.vendor, node.vendor);
  if (!node.product.empty()) {
    // For example, root r, vendor V, product P and revision 1 give "r V P 1".
    std::string name = node.root;
    if (!node.vendor.empty()) name += " " + node.vendor;
    name += " " + node.product;
    if (!node.revision.empty()) name += " " + node.revision;
    CopyText(r.displayName, name);
    CopyText(r.product, node.product);
    // Without a vendor, the first 8 characters of the product are used in its place.
    if (node.vendor.empty()) CopyText(r.vendor, node.product.substr(0, 8));
  }
  if (!node.revision.empty()) CopyText(r.revision, node.revision);
  if (!node.serial.empty()) CopyText(r.serial, node.serial);

  // The drive's own identity.
  uint8_t inquiry[192] = {};
  // A standard INQUIRY reply: vendor in bytes 8..15, product in 16..31, revision in 32..35.
  ScsiResult iq = SendCommand(*device, {0x12, 0, 0, 0, 0xC0, 0}, Direction::In, inquiry, sizeof inquiry, kInquiryTimeoutMs);
  if (iq.ok) {
    OverwriteStart(r.vendor, inquiry + 8, 8);
    OverwriteStart(r.product, inquiry + 16, 16);
    OverwriteStart(r.revision, inquiry + 32, 4);
  }

  std::vector<uint8_t> page = CapabilitiesPage(*device);
  if (!page.empty()) ApplyCapabilities(r, page);
  // The transport closes while the device lock is still held.
  device.reset();
  return true;
}

}  // namespace

void SetDriveProvider(DriveProvider* provider) { g_provider = provider; }

namespace {
class NoDrives : public DriveProvider {
 public:
  std::vector<platform::scsi::DriveNode> ListDrives() override { return {}; }
  std::unique_ptr<platform::scsi::ScsiTransport> OpenDrive(const platform::scsi::DriveNode&, std::string* error) override {
    if (error) *error = "no drives were given to the program";
    return nullptr;
  }
};
}  // namespace

DriveProvider& GetDriveProvider() {
  static NoDrives none;
  return g_provider ? *g_provider : none;
}

void SetDriveClock(DriveClock* clock) { g_clock = clock; }

DriveClock& GetDriveClock() {
  static RealClock real;
  return g_clock ? *g_clock : real;
}

DrivePin::DrivePin() {
  // Only the outermost pin reads the current drive; nested pins share it.
  if (t_pin.depth++ > 0) return;
  std::lock_guard<std::mutex> g(g_tableLock);
  t_pin.drive = Table().current;
}

DrivePin::~DrivePin() {
  // Dropping the reference closes the channel if it was replaced meanwhile and nothing else holds
  // it.
  if (--t_pin.depth == 0) t_pin.drive.reset();
}

uint16_t SpeedLadderMask(uint64_t kilobytesPerSecond) {
  // Divides by 176 kB/s, the CD 1x rate; 7056 kB/s gives 40, which the ladder turns into 0xFFF.
  const uint64_t s = kilobytesPerSecond / 176;
  struct Step { uint64_t from; uint16_t mask; };
  static constexpr Step ladder[] = {{2, 0x3},     {4, 0x7},     {6, 0xF},     {8, 0x1F},    {10, 0x3F},
                                    {12, 0x7F},   {16, 0xFF},   {20, 0x1FF},  {24, 0x3FF},  {32, 0x7FF},
                                    {40, 0xFFF},  {44, 0x1FFF}, {48, 0x3FFF}, {52, 0x7FFF}, {56, 0xFFFF}};
  // Below 2x or above 59x, including a reported 0, every bit is set.
  if (s < 2 || s > 59) return 0xFFFF;
  uint16_t mask = 0xFFFF;
  // The ladder is ascending, so the last step reached wins.
  for (const Step& step : ladder)
    if (s >= step.from) mask = step.mask;
  return mask;
}

bool EnumerateDrives() {
  std::vector<DriveNode> nodes = GetDriveProvider().ListDrives();
  // Nodes past kMaxDrives are dropped.
  if (nodes.size() > static_cast<size_t>(kMaxDrives)) nodes.resize(kMaxDrives);
  // The current drive is closed first, so no command is left on a channel of the old table.
  ReplaceCurrent(nullptr);
  // The new table is built aside and takes the old one's place whole: the probes talk to the
  // drives, and other threads read the table meanwhile.
  auto records = std::make_unique<std::array<DriveRecord, kMaxDrives>>();
  // The locks are fetched under the table lock up front, so that the probes run without it.
  std::vector<std::shared_ptr<platform::TimedMutex>> locks;
  {
    std::lock_guard<std::mutex> g(g_tableLock);
    for (const DriveNode& node : nodes) locks.push_back(DeviceLockOf(Table(), node.devicePath));
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    CopyText((*records)[i].root, nodes[i].root);
    // Probe's result is not checked: a failed probe leaves a record holding root and devicePath,
    // with present still 0.
    Probe((*records)[i], nodes[i], static_cast<int>(i), locks[i]);
  }
  void* owner = nullptr;
  {
    std::lock_guard<std::mutex> g(g_tableLock);
    DriveTable& t = Table();
    // The whole array is replaced, so records past nodes.size() come back zeroed.
    t.records = *records;
    t.nodes = {};
    for (size_t i = 0; i < nodes.size(); ++i) t.nodes[i] = nodes[i];
    // An empty list leaves count at its earlier value.
    if (!nodes.empty()) t.count = static_cast<int>(nodes.size());
    owner = t.owner;
  }
  if (nodes.empty()) return false;
  zavcall::Init(owner);
  return true;
}

bool ProbeDrive(const std::vector<DriveNode>& nodes, int memberIndex) {
  // Bounded by both kMaxDrives and the given list.
  if (memberIndex < 0 || memberIndex >= kMaxDrives || static_cast<size_t>(memberIndex) >= nodes.size()) return false;
  const DriveNode& node = nodes[static_cast<size_t>(memberIndex)];
  DriveRecord r;
  std::shared_ptr<platform::TimedMutex> lock;
  {
    std::lock_guard<std::mutex> g(g_tableLock);
    // Starts from the stored record, so fields the probe does not set keep their values.
    r = Table().records[static_cast<size_t>(memberIndex)];
    lock = DeviceLockOf(Table(), node.devicePath);
  }
  const bool probed = Probe(r, node, memberIndex, lock);
  std::lock_guard<std::mutex> g(g_tableLock);
  // Written back even when the probe failed.
  Table().records[static_cast<size_t>(memberIndex)] = r;
  return probed;
}

bool CloseDriveHandles() {
  ReplaceCurrent(nullptr);
  return true;
}

bool OpenDrive(int index) {
  void* owner = nullptr;
  bool valid = false;
  DriveNode node;
  std::shared_ptr<platform::TimedMutex> lock;
  {
    std::lock_guard<std::mutex> g(g_tableLock);
    DriveTable& t = Table();
    owner = t.owner;
    if (index >= 0 && index < t.count) {
      // The table index leads through the record's index to the node slot.
      const int target = t.records[static_cast<size_t>(index)].index;
      if (target >= 0 && target < t.count) {
        valid = true;
        node = t.nodes[static_cast<size_t>(target)];
        lock = DeviceLockOf(t, node.devicePath);
      }
    }
  }
  // Called whether or not the index was valid.
  zavcall::Init(owner);
  if (!valid) return false;
  std::string error;
  std::unique_ptr<ScsiTransport> transport = GetDriveProvider().OpenDrive(node, &error);
  std::shared_ptr<DriveChannel> drive;
  // The channel shares the device's lock with probes and every other opening.
  if (transport) drive = std::make_shared<DriveChannel>(DriveChannel{std::move(transport), std::move(lock)});
  // A failed open still replaces the current drive, with null, so no current drive remains.
  ReplaceCurrent(drive);
  if (!drive) return false;
  // The INQUIRY goes through ThisThreadsDrive, which ReplaceCurrent has just set, for this
  // thread's pin too.
  return IsCdDevice(index);
}

bool SelectDrive(int index) {
  CloseDriveHandles();
  int target = -1;
  {
    std::lock_guard<std::mutex> g(g_tableLock);
    DriveTable& t = Table();
    if (index < 0 || index >= t.count) return false;
    target = t.records[static_cast<size_t>(index)].index;
  }
  return OpenDrive(target);
}

uint64_t CurrentDriveStamp() {
  std::lock_guard<std::mutex> g(g_tableLock);
  return Table().currentStamp;
}

bool HaveCurrentDrive() { return ThisThreadsDrive() != nullptr; }

ScsiResult SendDriveCommand(const uint8_t* cdb, size_t cdbLength, Direction direction, uint8_t* buffer, size_t length,
                            uint32_t timeoutMs) {
  // Holding the reference for the command keeps its transport open even when another thread
  // replaces the current drive meanwhile.
  std::shared_ptr<DriveChannel> drive = ThisThreadsDrive();
  if (!drive) {
    ScsiResult r;
    r.error = "no drive is open";
    return r;
  }
  return Run(*drive, cdb, cdbLength, direction, buffer, length, timeoutMs);
}

int GetDriveCount() {
  int count = 0;
  {
    std::lock_guard<std::mutex> g(g_tableLock);
    count = Table().count;
  }
  if (count > 0) zavcall::GetDeviceCount();
  return count;
}

bool GetDriveConfig(char* name, int nameSize, int index) {
  if (index >= 0 && index < kMaxDrives) {
    // The library fills its slot outside the table lock; the slot is the drive's own.
    std::array<uint8_t, 68> slot;
    {
      std::lock_guard<std::mutex> g(g_tableLock);
      slot = Table().configSlots[static_cast<size_t>(index)];
    }
    // The library is given index + 1.
    zavcall::GetCfg(name, nameSize, index + 1, slot.data(), 0);
    std::lock_guard<std::mutex> g(g_tableLock);
    Table().configSlots[static_cast<size_t>(index)] = slot;
  }
  // The current drive is closed, then the drive of record index is opened in its place.
  CloseDriveHandles();
  DriveRecord r;
  {
    std::lock_guard<std::mutex> g(g_tableLock);
    if (index < 0 || index >= Table().count) return false;
    r = Table().records[static_cast<size_t>(index)];
  }
  const bool opened = OpenDrive(r.index);
  if (name && nameSize > 0) {
    // For example, a nameSize of 64 copies at most 63 characters; nothing past 127 is copied.
    size_t n = std::min<size_t>({std::strlen(r.displayName), size_t{127}, static_cast<size_t>(nameSize) - 1});
    std::memcpy(name, r.displayName, n);
    name[n] = '\0';
  }
  return opened;
}

bool IsCdDevice(int index) {
  {
    std::lock_guard<std::mutex> g(g_tableLock);
    // Only the index is checked; the INQUIRY goes to this thread's drive, whichever that is.
    if (index < 0 || index >= Table().count) return false;
  }
  std::shared_ptr<DriveChannel> drive = ThisThreadsDrive();
  return drive && InquiryIsCdDevice(*drive);
}

int GetMediaKind(ScsiTransport& device, char* text, size_t textSize) {
  // The profile list of GET CONFIGURATION tells a DVD drive from a CD drive.
  std::vector<uint8_t> data(2048, 0);
  ScsiResult r = SendCommand(device, {0x46, 0x02, 0, 0, 0, 0, 0, 0x08, 0x00, 0}, Direction::In, data.data(), data.size(),
                         kInquiryTimeoutMs);
  auto put = [&](const char* kind) {
    if (text && textSize) {
      std::snprintf(text, textSize, "%s", kind);
    }
  };
  if (!r.ok) {
    // Packs sense key, ASC and ASCQ into one number, so key 2, ASC 3Ah, ASCQ 0 give 0x023A00;
    // without sense data it is 1.
    int code = r.sense.empty() ? 1 : (r.SenseKey() << 16) | (r.Asc() << 8) | r.Ascq();
    std::printf("IOCTL_STORAGE_GET_MEDIA_TYPES_EX failed with error code%d.\n\n", code);
    return 0;
  }
  size_t received = data.size() - std::min(r.residue, data.size());
  bool dvd = false, any = false;
  // Header (8 bytes), then feature 0000h: code, version, additional length, profile descriptors.
  if (received >= 12 && data[8] == 0 && data[9] == 0) {
    // Capped at the bytes received; an additional length of 8 gives descriptors at 12 and 16.
    size_t end = std::min(received, 12 + static_cast<size_t>(data[11]));
    for (size_t p = 12; p + 4 <= end; p += 4) {
      int profile = (data[p] << 8) | data[p + 1];
      any = true;
      // Any profile number of 10h or above marks a DVD drive.
      if (profile >= 0x10) dvd = true;
    }
  }
  if (!any) {
    put("Unknown");
    return 0;
  }
  put(dvd ? "DVD" : "CD-ROM");
  // 51 for a DVD drive, 2 for a CD drive; 0 on failure or with no profiles.
  return dvd ? 51 : 2;
}

bool ReadDiscInfo(bool* blank) {
  std::vector<uint8_t> data(4896, 0);
  // READ DISC INFORMATION with an allocation length of 1320h, the 4896 bytes of the buffer.
  const uint8_t cdb[10] = {0x51, 0, 0, 0, 0, 0, 0, 0x13, 0x20, 0};
  ScsiResult r = SendDriveCommand(cdb, sizeof cdb, Direction::In, data.data(), data.size(), kDriveCommandTimeoutMs);
  if (!r.ok) return false;
  // Disc status is the low 2 bits: 0 means an empty disc.
  const int status = data[2] & 0x03;
  if (blank) *blank = status == 0;
  // A failed command returns false and leaves *blank unchanged.
  return status != 0;
}

bool WaitForDisc(int index, platform::Event* abort, uint32_t timeoutMs) {
  if (!SelectDrive(index)) return false;
  DriveClock& clock = GetDriveClock();
  const uint32_t startTick = clock.Ticks();
  for (;;) {
    bool blank = false;
    // A failed read, such as with no disc loaded yet, goes on polling; only a blank disc stops the
    // wait.
    if (ReadDiscInfo(&blank)) return true;
    if (blank) return false;
    // Unsigned difference: a wrap of the tick counter does no harm.
    if (clock.Ticks() - startTick >= timeoutMs) return false;
    if (abort && abort->IsSet()) return false;
    // Polls every 500 ms.
    clock.Wait(500, abort);
    // Checked again after the wait, so an abort set during it returns at once.
    if (abort && abort->IsSet()) return false;
  }
}

DriveRecord GetTableRecord(int i) {
  std::lock_guard<std::mutex> g(g_tableLock);
  // Bounded by kMaxDrives, not by count, so unused slots give their zeroed records.
  if (i < 0 || i >= kMaxDrives) return DriveRecord{};
  return Table().records[static_cast<size_t>(i)];
}

void SetTableProfileFlags(int i, int readsCdR, int readsRwSubcode, bool loaded) {
  std::lock_guard<std::mutex> g(g_tableLock);
  if (i < 0 || i >= kMaxDrives) return;
  DriveRecord& r = Table().records[static_cast<size_t>(i)];
  r.readsCdR = static_cast<uint8_t>(readsCdR);
  r.readsRwSubcode = static_cast<uint8_t>(readsRwSubcode);
  r.profileFlagsLoaded = loaded ? 1 : 0;
}

void ClearTableProfileFlagsLoaded(int i) {
  std::lock_guard<std::mutex> g(g_tableLock);
  if (i >= 0 && i < kMaxDrives) Table().records[static_cast<size_t>(i)].profileFlagsLoaded = 0;
}

void ResetDriveCount() {
  ReplaceCurrent(nullptr);
  std::lock_guard<std::mutex> g(g_tableLock);
  // 0, unlike the -1 of a table that was never enumerated.
  Table().count = 0;
}

void SetDriveOwnerWindow(void* window) {
  std::lock_guard<std::mutex> g(g_tableLock);
  Table().owner = window;
}

void ResetDriveLayer() {
  ReplaceCurrent(nullptr);
  std::lock_guard<std::mutex> g(g_tableLock);
  DriveTable& t = Table();
  // deviceLocks, configSlots and currentStamp are kept.
  t.records = {};
  t.nodes = {};
  t.count = -1;
  t.owner = nullptr;
}
