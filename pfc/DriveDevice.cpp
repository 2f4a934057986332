// The machine's CD drives, real or emulated, read and written through MMC commands.

#include <chrono>
#include <cstdio>
#include <cstring>

#include "DeviceParts.h"
#include "platform/scsi/CdTextPacks.h"
#include "platform/scsi/MachineDrives.h"
#include "platform/scsi/MmcBurner.h"
#include "platform/scsi/MmcDiscReader.h"
#include "platform/scsi/MmcReply.h"
#include "platform/scsi/MmcWriteCache.h"
#include "platform/scsi/MmcWriterDisc.h"
#include "platform/vdisc/DiscInfo.h"
#include "platform/vdisc/RwCodec.h"

namespace pfc {
namespace {

namespace sc = platform::scsi;
using sc::Direction;
using sc::ScsiResult;
using sc::ScsiTransport;

constexpr uint32_t kCommandMs = 30000;
constexpr uint32_t kReadAhead = 26;

sc::DriveNode NodeOf(const CCdxDeviceInfo& info) {
  sc::DriveNode node;
  node.root = info.root;
  node.devicePath = info.path;
  node.emulated = info.emulated;
  return node;
}

ScsiResult Command(ScsiTransport& drive, std::initializer_list<uint8_t> cdb) {
  return sc::SendCommand(drive, cdb, Direction::None, nullptr, 0, kCommandMs);
}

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

// TEST UNIT READY until the drive has a disc it can read, the time is up or the user stops.
bool WaitUnitReady(ScsiTransport& drive, uint32_t timeoutMs, platform::Event* abort) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    ScsiResult r = Command(drive, {0, 0, 0, 0, 0, 0});
    if (r.ok) return true;
    // A disc the drive cannot read does not become readable by waiting.
    if (r.SenseKey() == 0x02 && r.Asc() == 0x30) return true;
    if (!r.error.empty() && r.sense.empty()) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (abort ? abort->Wait(100) : (platform::SleepMs(100), false)) return false;
  }
}

// What identifies the disc: its table of contents, or its kind and size when it has none.
uint32_t SerialOf(ScsiTransport& drive, const sc::WriterDisc& probe) {
  std::vector<uint8_t> toc(4 + 8 * 100, 0);
  const uint8_t cdb[10] = {0x43, 0, 0, 0, 0, 0, 1, static_cast<uint8_t>(toc.size() >> 8),
                           static_cast<uint8_t>(toc.size()), 0};
  ScsiResult r = drive.Execute(cdb, sizeof cdb, Direction::In, toc.data(), toc.size(), kCommandMs);
  const size_t n = r.ok ? std::min<size_t>(toc.size(), 2 + sc::mmc::Get16(toc.data())) : 0;
  char kind[48];
  std::snprintf(kind, sizeof kind, ":%d:%d:%u", static_cast<int>(probe.medium), probe.blank ? 1 : 0, probe.capacity);
  return Fnv(kind, Fnv(std::string(reinterpret_cast<const char*>(toc.data()), n)));
}

void SetMedium(CCdxMedium& m, const sc::WriterDisc& probe, uint32_t serial) {
  using sc::WriterMedium;
  const bool cd = probe.medium == WriterMedium::CdRom || probe.medium == WriterMedium::CdR ||
                  probe.medium == WriterMedium::CdRw;
  const bool dvd = probe.medium == WriterMedium::Dvd;
  uint32_t type = 0;
  if (probe.medium == WriterMedium::CdRw) type |= kPfcMediumRewritable;
  if (probe.medium == WriterMedium::CdRom) type |= kPfcMediumPressed;
  m.SetState(cd || dvd, cd, cd, dvd, cd && probe.blank, type, serial);
  m.SetProblem(sc::WhyNotWritable(probe, 0));
}

// The sectors of a disc in a drive, read ahead a block at a time; what lies outside the disc
// reads as silence with empty subcode.
class MmcSectors : public SectorSource {
 public:
  MmcSectors(ScsiTransport& drive, platform::Event* abort, uint32_t leadout)
      : reader_(drive, abort), leadout_(leadout), cache_(kReadAhead * kPfcRawSector) {}
  int64_t Sectors() const override { return leadout_; }
  bool ReadSector(int64_t lba, uint8_t* out, bool, std::string* error) override {
    if (lba < 0 || lba >= leadout_) {
      std::memset(out, 0, kPfcRawSector);
      return true;
    }
    if (lba < first_ || lba >= first_ + count_) {
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kReadAhead, leadout_ - lba));
      int64_t failedAt = lba;
      std::string why;
      if (!reader_.ReadSectors(lba, n, cache_.data(), &failedAt, &why)) {
        // The sectors before the bad one are good: hand them out first.
        count_ = 0;
        if (failedAt > lba) {
          first_ = lba;
          count_ = failedAt - lba;
        } else {
          *error = why;
          return false;
        }
      } else {
        first_ = lba;
        count_ = n;
      }
    }
    std::memcpy(out, cache_.data() + (lba - first_) * kPfcRawSector, kPfcRawSector);
    return true;
  }

 private:
  sc::MmcDiscReader reader_;
  int64_t leadout_;
  std::vector<uint8_t> cache_;
  int64_t first_ = 0, count_ = 0;
};

// What a drive reader and writer share: the open drive, its disc and the tray.
class DriveAccess {
 public:
  DriveAccess(const CCdxDeviceInfo& info, CCdxLog* log, platform::Event* abort)
      : info_(info), log_(log), abort_(abort) {}

  ScsiTransport* Drive() {
    if (!drive_) {
      std::string error;
      drive_ = sc::OpenMachineDrive(NodeOf(info_), false, &error);
      if (!drive_) Log(error);
    }
    return drive_.get();
  }
  // Holds the drive for writing, or lets it go.
  bool Hold(bool exclusive, std::string* why = nullptr) {
    if (exclusive == held_ && drive_) return true;
    std::string error;
    drive_.reset();
    drive_ = sc::OpenMachineDrive(NodeOf(info_), exclusive, &error);
    held_ = exclusive && drive_;
    if (!drive_ && why) *why = error;
    return drive_ != nullptr;
  }
  bool WaitReady(uint32_t timeoutMs) {
    ScsiTransport* d = Drive();
    return d && WaitUnitReady(*d, ReadyTimeout(timeoutMs), abort_);
  }
  // Looks at the disc; false when the drive holds none it can read.
  bool Mount(CCdxMedium& medium) {
    ScsiTransport* d = Drive();
    if (!d) return false;
    probe_ = sc::ProbeWriterDisc(*d, kCommandMs);
    using sc::WriterMedium;
    if (probe_.medium == WriterMedium::None || probe_.medium == WriterMedium::TrayOpen ||
        probe_.medium == WriterMedium::BecomingReady) {
      if (!probe_.error.empty()) Log(probe_.error);
      return false;
    }
    const uint32_t serial = SerialOf(*d, probe_);
    SetMedium(medium, probe_, serial);
    // The same disc again (the copy mounts it for each track): its layout is the one read.
    if (serial != serial_) layoutRead_ = false;
    serial_ = serial;
    return true;
  }
  // Unlocks the tray and opens it; a refusal goes to the log in words.
  bool Eject() {
    ScsiTransport* d = Drive();
    if (!d) return false;
    if (!Unlock()) return false;
    const ScsiResult r = Command(*d, {0x1B, 0, 0, 0, 0x02, 0});
    if (!r.ok) Log(info_.root + " refused to eject its disc: " + sc::CommandFailureText(r));
    return r.ok;
  }
  bool Unlock() {
    ScsiTransport* d = Drive();
    if (!d) return false;
    const ScsiResult r = Command(*d, {0x1E, 0, 0, 0, 0, 0});
    if (!r.ok) Log(info_.root + " refused to unlock its tray: " + sc::CommandFailureText(r));
    return r.ok;
  }
  // The finished disc's layout, read once a mount.
  const DiscLayout* Layout() {
    if (layoutRead_) return layoutOk_ ? &layout_ : nullptr;
    layoutRead_ = true;
    ScsiTransport* d = Drive();
    if (!d) return nullptr;
    std::string why;
    sc::MmcDiscReader reader(*d, abort_);
    layoutOk_ = reader.ReadLayout(&layout_.info, &layout_.pregaps, &why);
    if (!layoutOk_) Log(why);
    return layoutOk_ ? &layout_ : nullptr;
  }
  const sc::WriterDisc& Probe() const { return probe_; }
  void Log(const std::string& text) {
    if (log_ && !text.empty()) log_->Post(1, text);
  }
  platform::Event* Abort() const { return abort_; }

 private:
  CCdxDeviceInfo info_;
  CCdxLog* log_;
  platform::Event* abort_;
  std::unique_ptr<ScsiTransport> drive_;
  bool held_ = false;
  sc::WriterDisc probe_;
  DiscLayout layout_;
  uint32_t serial_ = 0;
  bool layoutRead_ = false, layoutOk_ = false;
};

// The TOC of what a drive holds: a finished disc's tracks, or an empty open session on a blank one.
bool DriveToc(DriveAccess& access, CCdxTOC& toc) {
  const sc::WriterDisc& probe = access.Probe();
  if (probe.blank) {
    toc.Clear();
    toc.capacity = probe.capacity ? probe.capacity : kPfcCdCapacity;
    toc.sessions.push_back(CCdxSession());
    return true;
  }
  const DiscLayout* layout = access.Layout();
  if (!layout) {
    // A written disc that cannot be read (a burn that did not end): closed, with nothing on it.
    toc.Clear();
    CCdxSession closed;
    closed.state = kPfcSessionClosed;
    toc.sessions.push_back(closed);
    return probe.medium == sc::WriterMedium::CdR || probe.medium == sc::WriterMedium::CdRw;
  }
  TocOfLayout(*layout, "", toc);
  if (probe.capacity) toc.capacity = probe.capacity;
  return true;
}

class DriveReader : public ReaderBase {
 public:
  DriveReader(const CCdxDeviceInfo& info, CCdxLog* log, platform::Event* abort)
      : ReaderBase(info, log, abort), access_(info, log, abort) {}
  int WaitReady(uint32_t timeoutMs, CCdxMedium& medium) override {
    if (!access_.WaitReady(timeoutMs)) return 0;
    return Mount(medium);
  }
  int Mount(CCdxMedium& medium) override {
    if (!access_.Mount(medium)) return 0;
    medium_ = medium;
    sectors_.reset();
    return 1;
  }
  int Unmount(bool eject) override {
    if (eject && medium_.IsMounted() && !access_.Eject()) {
      medium_ = CCdxMedium();
      cursor_.Stop();
      sectors_.reset();
      return 0;
    }
    medium_ = CCdxMedium();
    cursor_.Stop();
    sectors_.reset();
    return 1;
  }
  int ReadTOC(CCdxTOC& toc, uint32_t) override {
    if (!medium_.IsMounted()) return 0;
    return DriveToc(access_, toc) ? 1 : 0;
  }
  int OpenTrack(const CCdxTrack& track, uint32_t flags) override {
    const DiscLayout* layout = medium_.IsMounted() ? access_.Layout() : nullptr;
    ScsiTransport* drive = access_.Drive();
    if (!layout || !drive) return 0;
    if (!sectors_) sectors_ = std::make_unique<MmcSectors>(*drive, abort_, layout->info.leadout);
    cursor_.Start(sectors_.get(), track, (flags & kPfcReadRaw) != 0);
    return 1;
  }

 private:
  DriveAccess access_;
  std::unique_ptr<MmcSectors> sectors_;
};

// The cue sheet's view of the engine's TOC: track 1's index 0 is the fixed 150 sectors before LBA 0
// (what it has beyond them belongs to its index 1), later tracks keep their pre-gaps and indices.
sc::CueLayout CueOf(const CCdxTOC& toc, uint32_t* firstGap) {
  sc::CueLayout cue;
  for (const CCdxSession& s : toc.sessions)
    for (const CCdxTrack& t : s.tracks) {
      sc::CueTrack c;
      c.control = t.control & 0x0F;
      c.pregap = t.IndexLength(0);
      for (size_t i = 1; i < t.indices.size(); ++i) c.indices.push_back(t.indices[i]);
      if (c.indices.empty()) c.indices.push_back(0);
      if (cue.tracks.empty()) {
        *firstGap = c.pregap;
        if (c.pregap > 150) c.indices[0] += c.pregap - 150;
        c.pregap = 150;
      }
      if (t.isrcFlag && t.isrc.size() == 12) c.isrc = t.isrc;
      cue.tracks.push_back(c);
    }
  if (toc.catalogFlag && toc.upc.size() == 13) cue.upc = toc.upc;
  return cue;
}

class DriveWriter : public WriterBase {
 public:
  DriveWriter(const CCdxDeviceInfo& info, CCdxLog* log, platform::Event* abort)
      : WriterBase(info, log, abort), access_(info, log, abort) {}
  int Eject() override {
    if (burner_) return 0;  // not while a write runs
    const bool ejected = access_.Eject();
    medium_ = CCdxMedium();
    return ejected ? 1 : 0;
  }
  int WaitReady(uint32_t timeoutMs, CCdxMedium& medium) override {
    if (!access_.WaitReady(timeoutMs)) return 0;
    return Mount(medium);
  }
  int Mount(CCdxMedium& medium) override {
    if (!access_.Mount(medium)) return 0;
    medium_ = medium;
    return 1;
  }
  int Release() override {
    if (!burner_) access_.Hold(false);
    return 1;
  }
  int ReadTOC(CCdxTOC& toc) override {
    if (!medium_.IsMounted()) return 0;
    return DriveToc(access_, toc) ? 1 : 0;
  }
  int BeginTrack(const CCdxTrack&) override { return 1; }

  int BeginWrite(CCdxTOC& toc, int, CCdxQueue* queue, uint32_t flags) override {
    if (Start(toc, flags, queue)) return 1;
    // No write follows a failed start: the tray's lock and the hold go now.
    cache_.reset();
    if (queue_) queue_->memory.swap(ring_);
    queue_ = nullptr;
    burner_.reset();
    access_.Unlock();
    access_.Hold(false);
    return 0;
  }
  // Checks the disc and the drive, and begins the session: write parameters, cue sheet, lead-in.
  int Start(CCdxTOC& toc, uint32_t flags, CCdxQueue* queue) {
    flags_ = flags;
    failed_ = false;
    written_ = false;
    burner_.reset();
    uint32_t firstGap = 0;
    sc::CueLayout cue = CueOf(toc, &firstGap);
    if (cue.tracks.empty()) return Fail("There is nothing to write.");
    uint32_t sectors = 0;
    for (size_t i = 0; i < cue.tracks.size(); ++i) {
      if (i > 0) sectors += cue.tracks[i].pregap;
      for (uint32_t n : cue.tracks[i].indices) sectors += n;
    }
    std::string held;
    if (!access_.Hold(true, &held)) return Fail("The Write drive cannot be held for writing: " + held + ".");
    ScsiTransport& drive = *access_.Drive();
    CCdxMedium probe;
    if (!access_.Mount(probe)) return Fail("There is no disc in the Write drive.");
    const std::string problem = sc::WhyNotWritable(access_.Probe(), sectors);
    medium_.SetProblem(problem);
    if (!problem.empty()) return Fail(problem);

    const sc::WriterFeatures features = sc::ReadWriterFeatures(drive, kCommandMs);
    const bool test = flags & kPfcWriteTest, rawCopy = flags & kPfcWriteRawCopy;
    const bool rw = (flags & (kPfcWriteRw | kPfcWriteRawCopy)) != 0;
    if (!features.sessionAtOnce) return Fail("The Write drive cannot write a disc at once (session at once).");
    if (test && !features.testWrite) return Fail("The Write drive cannot make a test write.");
    sc::BurnSession session;
    session.cue = cue;
    session.test = test;
    session.bufferUnderrunFree = features.bufferUnderrunFree;
    if (!rw) session.form = sc::SubchannelForm::None;
    else if (features.rwRaw) session.form = sc::SubchannelForm::Raw;
    else if (features.rwPacked && !rawCopy) session.form = sc::SubchannelForm::Packed;
    else return Fail("The Write drive cannot write the CD+G graphics (the R-W sub-channel) of these tracks.");
    // Packs are made from the tracks' own R-W; a raw copy's R-W is the source disc's, already
    // interleaved, and goes raw or not at all.
    if (session.form == sc::SubchannelForm::Raw && !rawCopy) session.otherForms = {sc::SubchannelForm::Packed};
    // A raw copy copies the lead-in's text with the rest of the disc.
    if ((flags & kPfcWriteCdText) || (rawCopy && (toc.flags & CCdxTOC::kFlagCdText))) {
      // The packs the TOC carries (from the cue sheet or the source disc), else made from its texts.
      if (!toc.cdText.empty() && toc.cdText.size() % 18 == 0) {
        for (size_t at = 0; at < toc.cdText.size(); at += 18) {
          sc::CdTextPacks::Pack p;
          std::copy(toc.cdText.begin() + static_cast<std::ptrdiff_t>(at),
                    toc.cdText.begin() + static_cast<std::ptrdiff_t>(at + 18), p.begin());
          session.cdText.push_back(p);
        }
      } else {
        session.cdText = sc::EncodeCdText(CdTextOf(toc), std::max(toc.TrackTot(), 1));
      }
    }
    // The CD-Text lead-in goes as raw P-W blocks (data block type 3), and a drive takes no other
    // form for the tracks with that type: tracks without graphics go raw as well, with empty R-W.
    if (!rw && !session.cdText.empty() && features.rwRaw) {
      session.form = sc::SubchannelForm::Raw;
      session.otherForms = {sc::SubchannelForm::None};
    }

    // The layout the P, Q and R-W sub-channels are made for, from LBA 0 on.
    vd::WriteLayout layout;
    std::vector<uint32_t> pregaps;
    for (size_t i = 0; i < cue.tracks.size(); ++i) {
      vd::WriteTrack w;
      w.control = cue.tracks[i].control;
      w.pregap = i == 0 ? 0 : cue.tracks[i].pregap;
      for (uint32_t n : cue.tracks[i].indices) w.length += n;
      layout.tracks.push_back(w);
      pregaps.push_back(w.pregap);
    }
    encoder_ = vd::SectorEncoder(vd::LayoutDisc(layout, vd::Medium::CdR), pregaps);
    firstControl_ = cue.tracks[0].control;

    // The drive's lock holds the disc in while it is written.
    const uint32_t speed = flags & 0xFF;
    const uint32_t kb = speed ? speed * 176 : 0xFFFF;
    Command(drive, {0xBB, 0, 0xFF, 0xFF, static_cast<uint8_t>(kb >> 8), static_cast<uint8_t>(kb), 0, 0, 0, 0, 0, 0});
    Command(drive, {0x1E, 0, 0, 0, 1, 0});
    burner_ = std::make_unique<sc::MmcBurner>(drive, abort_);
    std::string why;
    if (!burner_->Begin(session, &why)) return Fail(why);
    form_ = burner_->Form();
    // With the engine's queue the drive is fed from a thread of its own, ahead of the reader. The
    // writer keeps the queue's memory while it writes: the thread may outlive the caller's queue
    // when a copy ends by an exception.
    if (queue && !queue->memory.empty()) {
      queue_ = queue;
      ring_.swap(queue->memory);
      cache_ = std::make_unique<sc::MmcWriteCache>(*burner_, ring_.data(), ring_.size());
      if (!cache_->Start(&why)) return Fail(why);
    }
    lba_ = -150;
    // A first track with a shorter pre-gap than the disc's 150 sectors is led in by silence.
    std::vector<uint8_t> silence(kPfcRawSector, 0);
    for (uint32_t k = firstGap; k < 150; ++k)
      if (!Put(silence.data())) return 0;
    return 1;
  }
  int Commit(uint32_t sectors) override {
    if (failed_ || !burner_) return 0;
    for (uint32_t k = 0; k < sectors && k < kPfcMaxBlock; ++k) {
      if (Aborted()) return 0;
      if (!Put(buffer_.data() + k * kPfcRawSector)) return 0;
    }
    return 1;
  }
  int EndWrite() override {
    std::unique_ptr<sc::MmcWriteCache> cache = std::move(cache_);
    std::unique_ptr<sc::MmcBurner> burner = std::move(burner_);
    int ok = 0;
    std::string why;
    if (!burner || failed_) {
      // already said why
    } else if (Aborted()) {
      Fail(written_ && !(flags_ & kPfcWriteTest)
               ? "The burn was stopped part-way: the disc was not finished and may not be usable."
               : "The burn was stopped.");
    } else if (cache && !cache->Drain(&why)) {
      Fail(why);
    } else if (burner->Finish(&why)) {
      ok = 1;
    } else {
      Fail(why);
    }
    if (cache) {
      cache->Stop();
      if (log_)
        log_->Post(0, "the write cache held up to " + std::to_string(cache->Peak()) + " of " +
                          std::to_string(cache->Capacity()) + " blocks read ahead");
    }
    cache.reset();
    if (queue_) queue_->memory.swap(ring_);
    queue_ = nullptr;
    // A tray left locked is said: the disc is written, but the drive will not let it out.
    if (access_.Drive()) access_.Unlock();
    // Letting go of the hold ends an unfinished write: the drive leaves the disc as it stands.
    access_.Hold(false);
    return ok;
  }

 private:
  int Fail(const std::string& text) {
    WriterBase::Fail(text);
    return 0;
  }
  // Sends one sector of the engine (2352 bytes of audio and 96 of subcode) as the session's block.
  bool Put(const uint8_t* s) {
    uint8_t block[kPfcRawSector];
    std::memcpy(block, s, kPfcAudioSector);
    const sc::SubchannelForm form = form_;
    const uint8_t* sub = s + kPfcAudioSector;
    if (form == sc::SubchannelForm::Packed) {
      for (int j = 0; j < vd::kSubcodeBytes; ++j) block[kPfcAudioSector + j] = sub[j] & 0x3F;
    } else if (form == sc::SubchannelForm::Raw) {
      if (lba_ < 0) {
        // The lead-in's pre-gap: Q counts down to track 1, R-W empty.
        vd::QPosition q;
        q.control = firstControl_;
        q.index = 0;
        q.relative = static_cast<uint32_t>(-lba_);
        q.absolute = static_cast<uint32_t>(lba_ + 150);
        vd::ComposeSubcode({}, vd::MakeQMode1(q), true, block + kPfcAudioSector);
      } else if (flags_ & kPfcWriteRawCopy) {
        encoder_.EncodeDiscRw(static_cast<uint32_t>(lba_), s, sub, block);
      } else {
        std::array<vd::Pack, vd::kPacksPerSector> packs;
        PacksOfSector(s, &packs);
        encoder_.Encode(static_cast<uint32_t>(lba_), s, &packs, block);
      }
    }
    std::string why;
    if (!(cache_ ? cache_->Put(block, &why) : burner_->Add(block, &why))) {
      Fail(why);
      return false;
    }
    ++lba_;
    if (!(flags_ & kPfcWriteTest)) written_ = true;
    return true;
  }

  DriveAccess access_;
  std::unique_ptr<sc::MmcBurner> burner_;
  CCdxQueue* queue_ = nullptr;  // whose memory ring_ holds while the write runs
  std::vector<uint8_t> ring_;
  std::unique_ptr<sc::MmcWriteCache> cache_;  // after the burner and memory it uses, so that it ends first
  sc::SubchannelForm form_ = sc::SubchannelForm::Raw;
  vd::SectorEncoder encoder_;
  int64_t lba_ = -150;
  int firstControl_ = 0;
  bool written_ = false;
};

}  // namespace

CCdxCDReader* NewDriveReader(const CCdxDeviceInfo& info, CCdxLog* log, platform::Event* abort) {
  return new DriveReader(info, log, abort);
}

CCdxCDWriter* NewDriveWriter(const CCdxDeviceInfo& info, CCdxLog* log, platform::Event* abort) {
  if (!info.writer) {
    if (log) log->Post(3, info.root + " (" + info.vendor + " " + info.product + ") cannot write CDs");
    return nullptr;
  }
  return new DriveWriter(info, log, abort);
}

}  // namespace pfc
