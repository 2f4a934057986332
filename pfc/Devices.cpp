// The device manager, its devices and their readers and writers.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "Pfc.h"
#include "Sources.h"
#include "playback/PcmFormat.h"
#include "platform/fs/Fs.h"
#include "platform/sync/Event.h"
#include "platform/vdisc/DiscWriter.h"
#include "platform/vdisc/EmulatedDrives.h"
#include "platform/vdisc/FileOps.h"
#include "platform/vdisc/VirtualDisc.h"

namespace vd = platform::vdisc;

namespace {

std::mutex g_mutex;
const CCdxDeviceMgr* g_manager = nullptr;

// What the engine remembers of each drive across readers and writers: the disc it ejected.
struct TrayState {
  bool ejected = false;
  uint32_t ejectedSerial = 0;
};
std::map<int, TrayState> g_trays;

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

bool LookupDevice(int device, CCdxDeviceInfo* info) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_manager || device < 0 || device >= static_cast<int>(g_manager->Devices().size())) return false;
  *info = g_manager->Devices()[device];
  return true;
}

// An ejected emulated disc counts as gone only for the reader or writer that ejected it: the
// next one opened finds the tray closed again with whatever disc the folder holds.
void ResetTray(int device) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_trays.erase(device);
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

uint32_t Fnv(const std::string& s, uint32_t h = 2166136261u) {
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// The disc in an emulated drive's tray, as the drive sees it.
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
  std::lock_guard<std::mutex> lock(g_mutex);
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

// The TOC of the disc in an emulated drive, or of a disc image.
void TocOfLayout(const pfc::DiscLayout& layout, const std::string& medium, CCdxTOC& toc) {
  toc.Clear();
  const vd::DiscInfo& i = layout.info;
  bool dvd = i.medium == vd::Medium::Dvd;
  toc.capacity = dvd ? kPfcDvdCapacity : kPfcCdCapacity;
  CCdxSession session;
  if (i.state != vd::DiscState::Complete || i.tracks.empty()) {
    session.state = kPfcSessionOpen;
    toc.sessions.push_back(session);
    return;
  }
  session.state = kPfcSessionClosed;
  for (size_t t = 0; t < i.tracks.size(); ++t) {
    CCdxTrack track;
    uint32_t gap = t < layout.pregaps.size() ? layout.pregaps[t] : 0;
    // A track's own sectors end where the next one's pre-gap begins.
    uint32_t nextGap = t + 1 < layout.pregaps.size() ? layout.pregaps[t + 1] : 0;
    track.indices = {gap, i.TrackLength(t) - std::min(nextGap, i.TrackLength(t))};
    track.start = static_cast<int64_t>(i.tracks[t].lba) - gap;
    track.control = static_cast<uint8_t>(i.tracks[t].control);
    track.dataMode = (i.tracks[t].control & 4) ? 1 : 0;
    track.medium = medium;
    int n = i.tracks[t].number;
    if (i.isrc.count(n)) track.isrc = i.isrc.at(n), track.isrcFlag = true;
    if (i.trackTitle.count(n) || i.trackPerformer.count(n))
      track.texts.push_back({i.trackTitle.count(n) ? i.trackTitle.at(n) : "",
                             i.trackPerformer.count(n) ? i.trackPerformer.at(n) : ""});
    session.tracks.push_back(track);
  }
  session.mode = session.tracks[0].dataMode;
  toc.sessions.push_back(session);
  if (!i.title.empty() || !i.performer.empty()) {
    CCdxTextAlbum a;
    a.title = i.title;
    a.artist = i.performer;
    toc.albums.push_back(a);
    toc.flags |= CCdxTOC::kFlagCdText;
  }
  if (!i.upc.empty()) toc.upc = i.upc, toc.catalogFlag = true;
  toc.Relayout();
}

// Reads the sectors of one track of a source, in blocks.
class TrackCursor {
 public:
  void Start(pfc::SectorSource* source, const CCdxTrack& track, bool subcode) {
    source_ = source;
    next_ = track.start;
    left_ = track.Length();
    subcode_ = subcode;
  }
  void Stop() { source_ = nullptr; }
  int Read(uint32_t sectors, uint8_t* out, uint32_t* done, std::string* error) {
    *done = 0;
    if (!source_) {
      *error = "no track is open for reading";
      return 0;
    }
    uint32_t n = std::min<uint32_t>({sectors, kPfcMaxBlock, left_});
    for (uint32_t k = 0; k < n; ++k) {
      uint8_t* s = out + k * kPfcRawSector;
      if (!source_->ReadSector(next_, s, subcode_, error)) return 0;
      if (!subcode_) std::memset(s + kPfcAudioSector, 0, kPfcRawSector - kPfcAudioSector);
      ++next_, --left_, ++*done;
    }
    return 1;
  }

 private:
  pfc::SectorSource* source_ = nullptr;
  int64_t next_ = 0;
  uint32_t left_ = 0;
  bool subcode_ = false;
};

class ReaderBase : public CCdxCDReader {
 public:
  ReaderBase(const CCdxDeviceInfo& info, CCdxLog* log, platform::Event* abort)
      : info_(info), log_(log), abort_(abort) {}
  int GetDeviceInfo(CCdxDeviceInfo& info) override {
    info = info_;
    return 1;
  }
  CCdxMedium* CurrentMedium() override { return &medium_; }
  int CloseTrack() override {
    cursor_.Stop();
    return 1;
  }
  int Read(uint32_t sectors, uint8_t* out, uint32_t* done) override {
    std::string error;
    int ok = cursor_.Read(sectors, out, done, &error);
    if (!ok) Log(error);
    return ok;
  }

 protected:
  void Log(const std::string& text) {
    if (log_) log_->Post(1, text);
  }
  CCdxDeviceInfo info_;
  CCdxLog* log_;
  platform::Event* abort_;
  CCdxMedium medium_;
  TrackCursor cursor_;
};

// An emulated drive read through its virtual disc.
class DriveReader : public ReaderBase {
 public:
  using ReaderBase::ReaderBase;
  int WaitReady(uint32_t timeoutMs, CCdxMedium& medium) override {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadyTimeout(timeoutMs));
    for (;;) {
      TrayDisc t = LookInTray(info_);
      if (t.present) {
        {
          std::lock_guard<std::mutex> lock(g_mutex);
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
      std::lock_guard<std::mutex> lock(g_mutex);
      g_trays[info_.deviceNumber] = {true, medium_.GetSerial()};
    }
    medium_ = CCdxMedium();
    cursor_.Stop();
    sectors_.reset();
    return 1;
  }
  int ReadTOC(CCdxTOC& toc, uint32_t) override {
    if (!disc_) return 0;
    pfc::DiscLayout layout = disc_->Info().state == vd::DiscState::Complete
                                 ? pfc::ReadDiscLayout(*disc_) : pfc::DiscLayout{disc_->Info(), {}};
    TocOfLayout(layout, "", toc);
    return 1;
  }
  int OpenTrack(const CCdxTrack& track, uint32_t flags) override {
    if (!disc_) return 0;
    if (!sectors_) sectors_ = pfc::OpenDiscSectors(info_.path);
    cursor_.Start(sectors_.get(), track, (flags & kPfcReadRaw) != 0);
    return 1;
  }

 private:
  std::unique_ptr<vd::VirtualDisc> disc_;
  std::unique_ptr<pfc::SectorSource> sectors_;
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

// The image device's reader: a track file or a disc image, named by the medium.
class ImageReader : public ReaderBase {
 public:
  using ReaderBase::ReaderBase;
  int WaitReady(uint32_t, CCdxMedium& medium) override { return Mount(medium); }
  int Mount(CCdxMedium& medium) override {
    std::string name = medium.GetName();
    if (name.empty() || !platform::fs::FileExists(name)) {
      Log("no such file: " + name);
      return 0;
    }
    medium.SetState(true, true, true, false, false, 0, Fnv(name));
    medium_ = medium;
    return 1;
  }
  int Unmount(bool) override {
    medium_ = CCdxMedium();
    cursor_.Stop();
    return 1;
  }
  int ReadTOC(CCdxTOC& toc, uint32_t) override {
    std::string name = medium_.GetName();
    if (!medium_.IsMounted()) return 0;
    std::string error;
    if (pfc::IsImageFile(name)) {
      pfc::DiscLayout layout;
      if (!pfc::ReadImageLayout(name, &layout, &error)) {
        Log(error);
        return 0;
      }
      TocOfLayout(layout, name, toc);
      return 1;
    }
    pfc::SectorSource* source = Source(name, &error);
    if (!source) {
      Log(error);
      return 0;
    }
    toc.Clear();
    toc.capacity = kPfcCdCapacity;
    CCdxSession session;
    session.state = kPfcSessionClosed;
    CCdxTrack track;
    track.indices = {0, static_cast<uint32_t>(source->Sectors())};
    track.medium = name;
    session.tracks.push_back(track);
    toc.sessions.push_back(session);
    toc.Relayout();
    return 1;
  }
  int OpenTrack(const CCdxTrack& track, uint32_t flags) override {
    std::string error;
    pfc::SectorSource* source = Source(track.medium, &error);
    if (!source) {
      Log(error);
      return 0;
    }
    cursor_.Start(source, track, (flags & kPfcReadRaw) != 0);
    return 1;
  }

 private:
  // Sources stay open for the reader's life: a track file is decoded once however often it is
  // mounted.
  pfc::SectorSource* Source(const std::string& name, std::string* error) {
    auto it = sources_.find(name);
    if (it != sources_.end()) return it->second.get();
    std::unique_ptr<pfc::SectorSource> source =
        pfc::IsImageFile(name) ? pfc::OpenImageSectors(name, error) : pfc::OpenTrackFile(name, error);
    if (!source) return nullptr;
    return (sources_[name] = std::move(source)).get();
  }
  std::map<std::string, std::unique_ptr<pfc::SectorSource>> sources_;
};

// What a writer turns a TOC into.
struct Plan {
  vd::WriteLayout layout;
  std::vector<uint32_t> skip;  // sectors of each track not stored (track 1's lead-in pre-gap)
};

Plan PlanOf(const CCdxTOC& toc) {
  Plan p;
  for (const CCdxSession& s : toc.sessions)
    for (const CCdxTrack& t : s.tracks) {
      vd::WriteTrack w;
      w.control = t.control & 0x0F;
      uint32_t gap = t.IndexLength(0);
      if (p.layout.tracks.empty()) {
        uint32_t skip = std::min<uint32_t>(gap, vd::kLeadInPregap);
        p.skip.push_back(skip);
        w.pregap = 0;
        w.length = t.Length() - skip;
      } else {
        p.skip.push_back(0);
        w.pregap = gap;
        w.length = t.Length() - gap;
      }
      if (t.isrcFlag) w.isrc = t.isrc;
      if (!t.texts.empty()) w.title = t.texts[0].title, w.performer = t.texts[0].artist;
      p.layout.tracks.push_back(w);
    }
  if (!toc.albums.empty()) p.layout.title = toc.albums[0].title, p.layout.performer = toc.albums[0].artist;
  if (toc.catalogFlag) p.layout.upc = toc.upc;
  return p;
}

void PacksOfSector(const uint8_t* sector, std::array<vd::Pack, vd::kPacksPerSector>* packs) {
  for (int j = 0; j < vd::kSubcodeBytes; ++j)
    (*packs)[j / vd::kPackSymbols][j % vd::kPackSymbols] = sector[vd::kAudioBytes + j] & 0x3F;
}

class WriterBase : public CCdxCDWriter {
 public:
  WriterBase(const CCdxDeviceInfo& info, CCdxLog* log, platform::Event* abort)
      : info_(info), log_(log), abort_(abort), buffer_(kPfcMaxBlock * kPfcRawSector) {}
  int UnitTot() override { return 1; }
  int UnitInfo(int, CCdxDeviceInfo& info) override {
    info = info_;
    return 1;
  }
  CCdxMedium* CurrentMedium() override { return &medium_; }
  int Release() override { return 1; }
  uint32_t SessionGap(int) override { return 0; }
  int BeginSession(int) override { return 1; }
  int EndSession() override { return 1; }
  int BeginTrack(const CCdxTrack&) override {
    ++track_;
    skipLeft_ = track_ < static_cast<int>(plan_.skip.size()) ? plan_.skip[track_] : 0;
    return 1;
  }
  int EndTrack() override { return 1; }
  uint8_t* GetBuffer(uint32_t sectors) override { return sectors <= kPfcMaxBlock ? buffer_.data() : nullptr; }
  int Write() override { return 1; }
  std::string LastError() override { return error_; }

 protected:
  bool Aborted() const { return abort_ && abort_->IsSet(); }
  void Fail(const std::string& text) {
    error_ = text;
    failed_ = true;
    if (log_) log_->Post(2, text);
  }
  // Hands the committed sectors to the sink, minus the ones not stored.
  template <typename Sink>
  int CommitTo(uint32_t sectors, Sink sink) {
    if (failed_) return 0;
    for (uint32_t k = 0; k < sectors; ++k) {
      if (skipLeft_ > 0) {
        --skipLeft_;
        continue;
      }
      const uint8_t* s = buffer_.data() + k * kPfcRawSector;
      if (!sink(s)) return 0;
    }
    return 1;
  }

  CCdxDeviceInfo info_;
  CCdxLog* log_;
  platform::Event* abort_;
  CCdxMedium medium_;
  std::vector<uint8_t> buffer_;
  Plan plan_;
  int track_ = -1;
  uint32_t skipLeft_ = 0;
  uint32_t flags_ = 0;
  bool failed_ = false;
  std::string error_;
};

class DriveWriter : public WriterBase {
 public:
  using WriterBase::WriterBase;
  int Eject() override {
    if (medium_.IsMounted()) {
      std::lock_guard<std::mutex> lock(g_mutex);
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

bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

// The image device's writer: a disc image file, or for a one-track file write a WAV or raw file.
class ImageWriter : public WriterBase {
 public:
  using WriterBase::WriterBase;
  ~ImageWriter() override { Discard(); }
  int Eject() override { return 1; }
  int WaitReady(uint32_t, CCdxMedium& medium) override { return Mount(medium); }
  int Mount(CCdxMedium& medium) override {
    std::string name = medium.GetName();
    if (name.empty()) {
      Log("the image writer needs a file name");
      return 0;
    }
    bool dvd = medium.GetType() == kPfcImageTypeDvd;
    medium.SetState(true, true, true, dvd, !platform::fs::FileExists(name), 0, Fnv(name));
    medium_ = medium;
    return 1;
  }
  int ReadTOC(CCdxTOC& toc) override {
    if (!medium_.IsMounted()) return 0;
    toc.Clear();
    toc.capacity = medium_.GetSize() ? medium_.GetSize() : kPfcCdCapacity;
    toc.sessions.push_back(CCdxSession());
    return 1;
  }
  int BeginWrite(CCdxTOC& toc, int, CCdxQueue*, uint32_t flags) override {
    Discard();
    plan_ = PlanOf(toc);
    flags_ = flags;
    track_ = -1;
    failed_ = false;
    written_ = 0;
    path_ = medium_.GetName();
    test_ = flags & kPfcWriteTest;
    // What a write killed on the way left of this file goes with the next one, test or not.
    ::unlink((path_ + ".writing").c_str());
    kind_ = Kind::Image;
    if (flags & kPfcWriteFile) {
      if (EndsWith(path_, ".wav")) kind_ = Kind::Wav;
      else if (EndsWith(path_, ".bin")) kind_ = Kind::Raw;
      else {
        Fail("the image writer cannot write " + path_ + " in that format");
        return 0;
      }
    }
    if (plan_.layout.tracks.empty()) {
      Fail("nothing to write");
      return 0;
    }
    planned_ = vd::LayoutDisc(plan_.layout, medium_.IsDVD() ? vd::Medium::Dvd : vd::Medium::CdR);
    std::vector<uint32_t> pregaps;
    for (const vd::WriteTrack& t : plan_.layout.tracks) pregaps.push_back(t.pregap);
    encoder_ = vd::SectorEncoder(planned_, pregaps);
    if (test_) return 1;
    temp_ = path_ + ".writing";
    file_ = std::fopen(temp_.c_str(), "wb");
    if (!file_) {
      Fail("cannot create " + temp_);
      return 0;
    }
    uint64_t header = kind_ == Kind::Image ? pfc::kImageHeaderBytes : kind_ == Kind::Wav ? 44 : 0;
    std::vector<char> zeros(header, 0);
    if (header && std::fwrite(zeros.data(), 1, header, file_) != header) {
      Fail("cannot write " + temp_);
      return 0;
    }
    return 1;
  }
  int Commit(uint32_t sectors) override {
    bool raw = flags_ & kPfcWriteRawCopy, rw = flags_ & kPfcWriteRw;
    return CommitTo(sectors, [&](const uint8_t* s) {
      if (written_ >= planned_.leadout) {
        Fail("more sectors than the disc holds");
        return false;
      }
      uint8_t out[kPfcRawSector];
      if (raw || kind_ == Kind::Raw) {
        std::memcpy(out, s, kPfcRawSector);
      } else {
        std::array<vd::Pack, vd::kPacksPerSector> packs;
        if (rw) PacksOfSector(s, &packs);
        encoder_.Encode(written_, s, rw ? &packs : nullptr, out);
      }
      ++written_;
      if (test_) return true;
      size_t n = kind_ == Kind::Wav ? kPfcAudioSector : kPfcRawSector;
      if (std::fwrite(out, 1, n, file_) != n) {
        Fail("cannot write " + temp_);
        return false;
      }
      return true;
    });
  }
  int EndWrite() override {
    if (failed_ || Aborted()) {
      Discard();
      return 0;
    }
    if (written_ != planned_.leadout) {
      Fail("only " + std::to_string(written_) + " of " + std::to_string(planned_.leadout) + " sectors came");
      Discard();
      return 0;
    }
    if (test_) return 1;
    bool ok = true;
    if (kind_ == Kind::Image) {
      pfc::DiscLayout layout{planned_, {}};
      for (size_t i = 0; i < plan_.layout.tracks.size(); ++i)
        layout.pregaps.push_back(i == 0 ? vd::kLeadInPregap : plan_.layout.tracks[i].pregap);
      std::string header = pfc::FormatImageHeader(layout);
      ok = header.size() < pfc::kImageHeaderBytes && std::fseek(file_, 0, SEEK_SET) == 0 &&
           std::fwrite(header.data(), 1, header.size(), file_) == header.size();
    } else if (kind_ == Kind::Wav) {
      auto h = pcm::CdWavHeader(static_cast<uint32_t>(uint64_t(written_) * kPfcAudioSector));
      ok = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), file_) == h.size();
    }
    ok = std::fflush(file_) == 0 && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    ok = ok && vd::SyncFile(temp_) && std::rename(temp_.c_str(), path_.c_str()) == 0;
    if (!ok) {
      Fail("cannot write " + path_);
      Discard();
      return 0;
    }
    temp_.clear();
    return 1;
  }

 private:
  enum class Kind { Image, Wav, Raw };
  void Log(const std::string& text) {
    if (log_) log_->Post(1, text);
  }
  void Discard() {
    if (file_) std::fclose(file_), file_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str()), temp_.clear();
  }
  std::string path_, temp_;
  std::FILE* file_ = nullptr;
  bool test_ = false;
  Kind kind_ = Kind::Image;
  vd::DiscInfo planned_;
  vd::SectorEncoder encoder_;
  uint32_t written_ = 0;
};

}  // namespace

CCdxDeviceMgr::CCdxDeviceMgr(int& result, uint32_t timeoutMs, CCdxLog* log, int, int)
    : devices_(FindDevices()), timeoutMs_(timeoutMs) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_manager = this;
  g_trays.clear();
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
  if (!LookupDevice(device, &info) || !info.reader) return nullptr;
  ResetTray(device);
  if (info.isVirtual) return new ImageReader(info, log, abort);
  if (info.emulated) return new DriveReader(info, log, abort);
  return new RealDriveReader(info, log, abort);
}

void CDReaderClose(CCdxCDReader* reader) { delete reader; }

CCdxCDWriter* CDWriterOpen(const int* units, int, int unitCount, int, const CCdxCDChangerRange*,
                           CCdxLog* log, platform::Event* abort) {
  CCdxDeviceInfo info;
  if (!units || unitCount < 1 || !LookupDevice(units[0], &info)) return nullptr;
  ResetTray(units[0]);
  if (info.isVirtual) return new ImageWriter(info, log, abort);
  if (info.emulated) return new DriveWriter(info, log, abort);
  if (log)
    log->Post(3, "cannot write to " + info.path + " (" + info.vendor + " " + info.product +
                     "): writing to real drives is not supported yet");
  return nullptr;
}

void CDWriterClose(CCdxCDWriter* writer) { delete writer; }

std::string PfcDefaultImagePath() {
  if (const char* v = std::getenv("MELODANE_IMAGE_PATH"); v && *v) return v;
  return platform::fs::CommonAppDataFolder() + "Brelvane/Melodane/IMAGE.CDI";
}
