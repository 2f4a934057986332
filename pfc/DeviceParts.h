#pragma once

// What the engine's devices share: the device table, the TOC of a disc layout, the cursor that reads
// a track block by block, and the common parts of readers and writers.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Pfc.h"
#include "Sources.h"
#include "platform/scsi/CdTextPacks.h"
#include "platform/sync/Event.h"
#include "platform/vdisc/DiscWriter.h"

namespace pfc {

namespace vd = platform::vdisc;

// A copy of the device's information; false when the engine has no such device.
bool LookupDevice(int device, CCdxDeviceInfo* info);
uint32_t Fnv(const std::string& s, uint32_t h = 2166136261u);
// The album's and the tracks' titles and performers of a TOC (the first text of each).
platform::scsi::CdTextStrings CdTextOf(const CCdxTOC& toc);
// The TOC of the disc in an emulated drive, or of a disc image.
void TocOfLayout(const DiscLayout& layout, const std::string& medium, CCdxTOC& toc);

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


struct Plan {
  vd::WriteLayout layout;
  std::vector<uint32_t> skip;  // sectors of each track not stored (track 1's lead-in pre-gap)
};

Plan PlanOf(const CCdxTOC& toc);

void PacksOfSector(const uint8_t* sector, std::array<vd::Pack, vd::kPacksPerSector>* packs);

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

// The readers and writers of each kind of device.
CCdxCDReader* NewImageReader(const CCdxDeviceInfo& info, CCdxLog* log, platform::Event* abort);
CCdxCDWriter* NewImageWriter(const CCdxDeviceInfo& info, CCdxLog* log, platform::Event* abort);
CCdxCDReader* NewDriveReader(const CCdxDeviceInfo& info, CCdxLog* log, platform::Event* abort);
CCdxCDWriter* NewDriveWriter(const CCdxDeviceInfo& info, CCdxLog* log, platform::Event* abort);

}  // namespace pfc
