// The emulated drives: their virtual discs read and written as a drive would.

#include <chrono>
#include <mutex>
#include <thread>

#include "DeviceParts.h"
#include "platform/vdisc/FileOps.h"
#include "platform/vdisc/VirtualDisc.h"

namespace pfc {
namespace {

std::mutex g_trayMutex;
// What the engine remembers of each drive across readers and writers: the disc it ejected.
struct TrayState {
  bool ejected = false;
  uint32_t ejectedSerial = 0;
};
std::map<int, TrayState> g_trays;

uint32_t ReadyTimeout(uint32_t requested) {
  // Emulated trays can be given a shorter wait, so that tests of an empty tray need not sit
  // through the full time-out.
  if (const char* v = std::getenv("MELODANE_EMULATED_READY_MS")) {
    char* end = nullptr;
    unsigned long ms = std::strtoul(v, &end, 10);
    if (end && *end == 0 && ms < requested) return static_cast<uint32_t>(ms);
  }
  return requested;
}

struct TrayDisc {
  vd::VirtualDisc disc;
  uint32_t serial = 0;
  bool present = false;
};

TrayDisc LookInTray(const CCdxDeviceInfo& info) {
  TrayDisc t;
  t.disc = vd::VirtualDisc::Open(info.path);
  if (!t.disc.HasDisc()) return t;
  auto text = vd::ReadTextFile(vd::InFolder(info.path, vd::kDiscInfoFile));
  t.serial = Fnv(text ? *text : "");
  std::lock_guard<std::mutex> lock(g_trayMutex);
  const TrayState& tray = g_trays[info.deviceNumber];
  t.present = !(tray.ejected && tray.ejectedSerial == t.serial);
  return t;
}

void SetMedium(CCdxMedium& m, const TrayDisc& t) {
  const vd::DiscInfo& i = t.disc.Info();
  bool dvd = i.medium == vd::Medium::Dvd;
  m.SetState(true, true, true, dvd, i.state == vd::DiscState::Blank,
             i.medium == vd::Medium::CdRw ? 1u : 0u, t.serial);
}


class DriveReader : public ReaderBase {
 public:
  using ReaderBase::ReaderBase;
  int WaitReady(uint32_t timeoutMs, CCdxMedium& medium) override {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadyTimeout(timeoutMs));
    for (;;) {
      TrayDisc t = LookInTray(info_);
      if (t.present) {
        {
          std::lock_guard<std::mutex> lock(g_trayMutex);
          g_trays[info_.deviceNumber].ejected = false;
        }
        return Mount(medium);
      }
      if (std::chrono::steady_clock::now() >= deadline || (abort_ && abort_->IsSet())) return 0;
      // The tray is watched until a disc comes or the time is up.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  int Mount(CCdxMedium& medium) override {
    TrayDisc t = LookInTray(info_);
    if (!t.present) return 0;
    SetMedium(medium, t);
    medium_ = medium;
    disc_ = std::make_unique<vd::VirtualDisc>(t.disc);
    return 1;
  }
  int Unmount(bool eject) override {
    if (eject && medium_.IsMounted()) {
      std::lock_guard<std::mutex> lock(g_trayMutex);
      g_trays[info_.deviceNumber] = {true, medium_.GetSerial()};
    }
    medium_ = CCdxMedium();
    cursor_.Stop();
    sectors_.reset();
    return 1;
  }
  int ReadTOC(CCdxTOC& toc, uint32_t) override {
    if (!disc_) return 0;
    DiscLayout layout = disc_->Info().state == vd::DiscState::Complete
                                 ? ReadDiscLayout(*disc_) : DiscLayout{disc_->Info(), {}};
    TocOfLayout(layout, "", toc);
    return 1;
  }
  int OpenTrack(const CCdxTrack& track, uint32_t flags) override {
    if (!disc_) return 0;
    if (!sectors_) sectors_ = OpenDiscSectors(info_.path);
    cursor_.Start(sectors_.get(), track, (flags & kPfcReadRaw) != 0);
    return 1;
  }

 private:
  std::unique_ptr<vd::VirtualDisc> disc_;
  std::unique_ptr<SectorSource> sectors_;
};

// A real drive: listed, but read through the drive layer, not the engine.
class RealDriveReader : public ReaderBase {
 public:
  using ReaderBase::ReaderBase;
  int WaitReady(uint32_t, CCdxMedium&) override { return Refuse(); }
  int Mount(CCdxMedium&) override { return Refuse(); }
  int Unmount(bool) override { return 1; }
  int ReadTOC(CCdxTOC&, uint32_t) override { return Refuse(); }
  int OpenTrack(const CCdxTrack&, uint32_t) override { return Refuse(); }

 private:
  int Refuse() {
    Log("the engine cannot read " + info_.path + " yet: real drives are read by the drive layer");
    return 0;
  }
};


class DriveWriter : public WriterBase {
 public:
  using WriterBase::WriterBase;
  int Eject() override {
    if (medium_.IsMounted()) {
      std::lock_guard<std::mutex> lock(g_trayMutex);
      g_trays[info_.deviceNumber] = {true, medium_.GetSerial()};
    }
    medium_ = CCdxMedium();
    return 1;
  }
  int WaitReady(uint32_t timeoutMs, CCdxMedium& medium) override {
    DriveReader probe(info_, nullptr, abort_);
    if (!probe.WaitReady(timeoutMs, medium)) return 0;
    medium_ = medium;
    return 1;
  }
  int Mount(CCdxMedium& medium) override {
    DriveReader probe(info_, nullptr, abort_);
    if (!probe.Mount(medium)) return 0;
    medium_ = medium;
    return 1;
  }
  int ReadTOC(CCdxTOC& toc) override {
    DriveReader probe(info_, nullptr, abort_);
    CCdxMedium m;
    if (!medium_.IsMounted() || !probe.Mount(m)) return 0;
    return probe.ReadTOC(toc, 0);
  }
  int BeginWrite(CCdxTOC& toc, int, CCdxQueue*, uint32_t flags) override {
    plan_ = PlanOf(toc);
    flags_ = flags;
    track_ = -1;
    failed_ = false;
    std::string error;
    if (writer_.Begin(info_.path, plan_.layout, (flags & kPfcWriteTest) != 0, &error) != vd::WriteCheck::Ok) {
      Fail("cannot write the disc: " + error);
      return 0;
    }
    return 1;
  }
  int Commit(uint32_t sectors) override {
    bool raw = flags_ & kPfcWriteRawCopy, rw = flags_ & kPfcWriteRw;
    int ok = CommitTo(sectors, [&](const uint8_t* s) {
      bool written;
      if (raw) {
        written = writer_.WriteRawSector(s);
      } else {
        std::array<vd::Pack, vd::kPacksPerSector> packs;
        if (rw) PacksOfSector(s, &packs);
        written = writer_.WriteSector(s, rw ? &packs : nullptr);
      }
      if (!written) Fail("write error at sector " + std::to_string(writer_.Position()));
      return written;
    });
    return ok;
  }
  int EndWrite() override {
    if (failed_ || Aborted()) {
      writer_.Abort();
      return 0;
    }
    std::string error;
    if (!writer_.Finish(&error)) {
      Fail("cannot finish the disc: " + error);
      return 0;
    }
    return 1;
  }

 private:
  vd::DiscWriter writer_;
};

}  // namespace

// An ejected emulated disc counts as gone only for the reader or writer that ejected it: the
// next one opened finds the tray closed again with whatever disc the folder holds.
void ResetTray(int device) {
  std::lock_guard<std::mutex> lock(g_trayMutex);
  g_trays.erase(device);
}

CCdxCDReader* NewDriveReader(const CCdxDeviceInfo& info, CCdxLog* log, platform::Event* abort) {
  ResetTray(info.deviceNumber);
  if (info.emulated) return new DriveReader(info, log, abort);
  return new RealDriveReader(info, log, abort);
}

CCdxCDWriter* NewDriveWriter(const CCdxDeviceInfo& info, CCdxLog* log, platform::Event* abort) {
  ResetTray(info.deviceNumber);
  if (info.emulated) return new DriveWriter(info, log, abort);
  if (log)
    log->Post(3, "cannot write to " + info.path + " (" + info.vendor + " " + info.product +
                     "): writing to real drives is not supported yet");
  return nullptr;
}

}  // namespace pfc
