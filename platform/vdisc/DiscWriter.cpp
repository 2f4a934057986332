/*
 * Checks whether a virtual disc can be burned, blanks cd-rw discs and lays a write layout out into
 * track positions. SectorEncoder turns each sector, in disc order, into stored form: audio, R-W
 * packs through a stateful interleaver, then P and Q built from the plan, with catalogue and ISRC
 * frames shifted off index boundaries. DiscWriter drives a burn: Begin validates and opens
 * sectors.bin.writing, the Write calls advance position_ one sector each, and Finish requires
 * exactly leadout sectors, then syncs, renames, and writes disc.txt as complete. Abort, also run
 * by the destructor and by Begin, closes the file and removes the temporary.
 */
#include "platform/vdisc/DiscWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/vdisc/FileOps.h"
#include "platform/vdisc/VirtualDisc.h"

namespace platform::vdisc {

namespace {
constexpr const char* kWritingSuffix = ".writing";
constexpr size_t kBufferSectors = 64;
// The catalogue number and the ISRC are due once every kCodePeriod frames (by absolute time, at
// these offsets): two fewer than the hundred in which each must appear, so that a frame moved off
// an index's first or last sector still keeps that.
constexpr uint32_t kCodePeriod = 98;
constexpr uint32_t kCatalogueOffset = 10, kIsrcOffset = 59;
constexpr uint32_t kMostMoved = 2;
}  // namespace

const char* WriteCheckText(WriteCheck check) {
  switch (check) {
    case WriteCheck::Ok: return "ready";
    case WriteCheck::NoDisc: return "no disc in the drive";
    case WriteCheck::NotBlank: return "the disc is not blank";
    case WriteCheck::NotWritable: return "the disc cannot be written";
    case WriteCheck::BadLayout: return "the track layout cannot be written";
    case WriteCheck::IoError: return "the disc folder cannot be written";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

// The checks run in this order, so a blank cd-rom reports NotWritable and a finished cd-r reports
// NotBlank.
WriteCheck CheckWritable(const DiscInfo& info, bool hasDisc) {
  if (!hasDisc || info.state == DiscState::None) return WriteCheck::NoDisc;
  if (info.medium == Medium::CdRom || info.medium == Medium::Dvd) return WriteCheck::NotWritable;
  if (info.state != DiscState::Blank) return WriteCheck::NotBlank;
  return WriteCheck::Ok;
}

WriteCheck BlankDisc(const std::string& folder) {
  VirtualDisc disc = VirtualDisc::Open(folder);
  if (!disc.HasDisc()) return WriteCheck::NoDisc;
  if (disc.Info().medium != Medium::CdRw) return WriteCheck::NotWritable;
  DiscInfo blank;
  blank.state = DiscState::Blank;
  blank.medium = Medium::CdRw;
  // The new disc.txt keeps only the medium's capacity; tracks, codes and CD-Text are dropped. The
  // sector files are removed only after disc.txt is written, and a missing file is not an error.
  blank.capacity = disc.Info().capacity;
  if (!WriteDiscInfo(folder, blank)) return WriteCheck::IoError;
  ::unlink(InFolder(folder, kSectorsFile).c_str());
  ::unlink((InFolder(folder, kSectorsFile) + kWritingSuffix).c_str());
  return WriteCheck::Ok;
}

// Pre-gaps come before each track's start. For example, tracks (pregap 0, length 1000) and (pregap
// 150, length 500) give track 1 at 0, track 2 at 1150 and the lead-out at 1650. This function does
// not reject a pre-gap on track 1; Begin does.
DiscInfo LayoutDisc(const WriteLayout& layout, Medium medium) {
  DiscInfo info;
  info.state = DiscState::Complete;
  info.medium = medium;
  info.upc = layout.upc;
  info.title = layout.title;
  info.performer = layout.performer;
  uint32_t lba = 0;
  for (size_t i = 0; i < layout.tracks.size(); ++i) {
    const WriteTrack& t = layout.tracks[i];
    int number = static_cast<int>(i) + 1;
    lba += t.pregap;
    info.tracks.push_back({number, lba, t.control});
    lba += t.length;
    if (!t.isrc.empty()) info.isrc[number] = t.isrc;
    if (!t.title.empty()) info.trackTitle[number] = t.title;
    if (!t.performer.empty()) info.trackPerformer[number] = t.performer;
  }
  info.leadout = lba;
  return info;
}

SectorEncoder::SectorEncoder(const DiscInfo& planned, const std::vector<uint32_t>& pregaps)
    : planned_(planned) {
  for (size_t i = 0; i < planned_.tracks.size(); ++i)
    pregapStart_.push_back(planned_.tracks[i].lba - (i < pregaps.size() ? pregaps[i] : 0));
  FindIndexStarts();
}

SectorEncoder::SectorEncoder(const DiscInfo& planned, const WriteLayout& layout) : planned_(planned) {
  for (size_t i = 0; i < planned_.tracks.size() && i < layout.tracks.size(); ++i) {
    pregapStart_.push_back(planned_.tracks[i].lba - layout.tracks[i].pregap);
    indexStarts_.push_back(layout.tracks[i].indexStarts);
  }
  codesInQ_ = layout.codesInQ;
  FindIndexStarts();
}

void SectorEncoder::FindIndexStarts() {
  indexStart_.clear();
  for (size_t t = 0; t < planned_.tracks.size() && t < pregapStart_.size(); ++t) {
    indexStart_.push_back(pregapStart_[t]);
    indexStart_.push_back(planned_.tracks[t].lba);
    if (t < indexStarts_.size())
      for (uint32_t start : indexStarts_[t]) indexStart_.push_back(planned_.tracks[t].lba + start);
  }
  indexStart_.push_back(planned_.leadout);
  // Sorting and de-duplicating lets StartsIndex use binary_search. A zero pre-gap makes the
  // pre-gap start equal the index-1 start, which leaves one entry. The lead-out is included, so
  // the last sector of the disc counts as the sector before an index.
  std::sort(indexStart_.begin(), indexStart_.end());
  indexStart_.erase(std::unique(indexStart_.begin(), indexStart_.end()), indexStart_.end());
}

bool SectorEncoder::StartsIndex(uint32_t lba) const {
  return std::binary_search(indexStart_.begin(), indexStart_.end(), lba);
}

int64_t SectorEncoder::PlaceCode(uint32_t due, int mode) const {
  // A reader finds an index by the position frame of its first sector: no code there, and
  // none on the last one before it where another sector will do.
  int64_t fallback = -1;
  // Tries due, due+1 and due+2 below the lead-out, skipping index starts and, for ISRC frames,
  // pre-gaps. A sector directly before an index start is used only as a fallback. For example, if
  // due=1000 starts an index, 1001 is returned unless 1002 also starts one. In that case 1001 is
  // still the fallback.
  for (uint32_t at = due; at <= due + kMostMoved && at < planned_.leadout; ++at) {
    size_t track = 0;
    bool pregap = false;
    if (StartsIndex(at) || !Locate(at, &track, &pregap) || (mode == 3 && pregap)) continue;
    if (!StartsIndex(at + 1)) return at;
    if (fallback < 0) fallback = at;
  }
  return fallback;
}

int SectorEncoder::CodeModeAt(uint32_t lba) const {
  // Inverts PlaceCode. A code frame at lba can only be due up to kMostMoved sectors earlier, so
  // each such due sector whose slot in the 98-frame cycle is a code slot is placed again. The mode
  // is reported only if that placement lands on lba.
  for (uint32_t back = 0; back <= kMostMoved && back <= lba; ++back) {
    const uint32_t due = lba - back, slot = (due + kLeadInPregap) % kCodePeriod;
    const int mode = slot == kCatalogueOffset ? 2 : slot == kIsrcOffset ? 3 : 0;
    if (mode && PlaceCode(due, mode) == static_cast<int64_t>(lba)) return mode;
  }
  return 0;
}

bool SectorEncoder::Locate(uint32_t lba, size_t* track, bool* inPregap) const {
  if (lba >= planned_.leadout || planned_.tracks.empty()) return false;
  size_t t = planned_.tracks.size() - 1;
  while (t > 0 && lba < pregapStart_[t]) --t;
  *track = t;
  *inPregap = lba < planned_.tracks[t].lba;
  return true;
}

void SectorEncoder::Encode(uint32_t lba, const uint8_t* audio,
                           const std::array<Pack, kPacksPerSector>* packs, uint8_t* sector) {
  if (audio) std::memcpy(sector, audio, kAudioBytes);
  else std::memset(sector, 0, kAudioBytes);
  // The interleaver keeps state across calls, so sectors must be encoded once each, in disc order.
  // Otherwise the R-W symbols come out wrong.
  for (int k = 0; k < kPacksPerSector; ++k) {
    Pack logical{};
    if (packs) logical = (*packs)[k];
    AddPackParity(logical);
    const Pack disc = interleaver_.Push(logical);
    std::memcpy(sector + kAudioBytes + k * kPackSymbols, disc.data(), kPackSymbols);
  }
  AddPQ(lba, sector);
}

void SectorEncoder::EncodeDiscRw(uint32_t lba, const uint8_t* audio, const uint8_t* rw96, uint8_t* sector) const {
  if (audio) std::memcpy(sector, audio, kAudioBytes);
  else std::memset(sector, 0, kAudioBytes);
  if (rw96) std::memcpy(sector + kAudioBytes, rw96, kSubcodeBytes);
  else std::memset(sector + kAudioBytes, 0, kSubcodeBytes);
  AddPQ(lba, sector);
}

// The R-W symbols stand in the subcode bytes already; P and Q join them.
void SectorEncoder::AddPQ(uint32_t lba, uint8_t* sector) const {
  size_t track = 0;
  bool pregap = false;
  Locate(lba, &track, &pregap);
  // Locate fails only past the lead-out or with no tracks, and then a default entry is used.
  const TrackEntry entry = track < planned_.tracks.size() ? planned_.tracks[track] : TrackEntry{};
  std::array<Pack, kPacksPerSector> disc{};
  for (int k = 0; k < kPacksPerSector; ++k)
    std::memcpy(disc[k].data(), sector + kAudioBytes + k * kPackSymbols, kPackSymbols);
  QPosition q;
  q.control = entry.control;
  q.track = entry.number;
  q.index = pregap ? 0 : 1;
  // In a pre-gap, the relative time counts down to the track start; inside a track, it counts up
  // from it.
  q.relative = pregap ? entry.lba - lba : lba - entry.lba;
  q.absolute = lba + kLeadInPregap;
  if (!pregap && track < indexStarts_.size())
    for (uint32_t start : indexStarts_[track])
      if (q.relative >= start) ++q.index;
  std::array<uint8_t, 12> frame = MakeQMode1(q);
  if (codesInQ_) {
    // Of each hundred frames one carries the catalogue number and one, inside a track, its ISRC:
    // nine frames in every ten stay position data.
    const auto isrc = planned_.isrc.find(entry.number);
    const int mode = CodeModeAt(lba);
    // A code frame replaces the position frame only if the catalogue number has 13 characters or
    // the track's ISRC has 12. Otherwise the position frame stays.
    if (mode == 2 && planned_.upc.size() == 13)
      frame = MakeQMode2(entry.control, planned_.upc, q.absolute % kSectorsPerSecond);
    else if (mode == 3 && isrc != planned_.isrc.end() && isrc->second.size() == 12)
      frame = MakeQMode3(entry.control, isrc->second, q.absolute % kSectorsPerSecond);
  }
  // P is set only in the pre-gaps of tracks after the first.
  ComposeSubcode(disc, frame, pregap && track > 0, sector + kAudioBytes);
}

DiscWriter::~DiscWriter() { Abort(); }

WriteCheck DiscWriter::Begin(const std::string& folder, const WriteLayout& layout, bool testWrite,
                             std::string* error) {
  // Ends any previous write first, discarding its temporary file.
  Abort();
  // What a burn killed on the way left of its sectors goes with the next one, test or not.
  ::unlink((InFolder(folder, kSectorsFile) + kWritingSuffix).c_str());
  auto fail = [&](WriteCheck check, const std::string& why) {
    // disc.Error() may be empty, and then the generic text of the check is used.
    if (error) *error = why.empty() ? WriteCheckText(check) : why;
    return check;
  };
  if (layout.tracks.empty() || layout.tracks.size() > 99)
    return fail(WriteCheck::BadLayout, "a disc holds 1 to 99 tracks");
  uint64_t total = 0;
  for (size_t i = 0; i < layout.tracks.size(); ++i) {
    if (layout.tracks[i].length == 0)
      return fail(WriteCheck::BadLayout, "track " + std::to_string(i + 1) + " is empty");
    if (i == 0 && layout.tracks[i].pregap != 0)
      return fail(WriteCheck::BadLayout, "the pre-gap of track 1 is not stored");
    // Summed in 64 bits so that large lengths cannot wrap before the size check.
    total += layout.tracks[i].pregap + static_cast<uint64_t>(layout.tracks[i].length);
  }
  if (total > kMaxDiscSectors)
    return fail(WriteCheck::BadLayout, "the tracks do not fit on a disc");

  VirtualDisc disc = VirtualDisc::Open(folder);
  WriteCheck check = CheckWritable(disc.Info(), disc.HasDisc());
  if (check != WriteCheck::Ok) return fail(check, disc.Error());

  folder_ = folder;
  planned_ = LayoutDisc(layout, disc.Info().medium);
  planned_.capacity = disc.Info().capacity;
  encoder_ = SectorEncoder(planned_, layout);
  testWrite_ = testWrite;
  position_ = 0;
  buffer_.clear();
  // A test write opens no file but still runs active, so encoding and position tracking behave as
  // in a real burn.
  if (!testWrite_) {
    tempPath_ = InFolder(folder, kSectorsFile) + kWritingSuffix;
    file_ = std::fopen(tempPath_.c_str(), "wb");
    if (!file_) return fail(WriteCheck::IoError, "cannot create " + tempPath_);
  }
  active_ = true;
  return WriteCheck::Ok;
}

bool DiscWriter::WriteSector(const uint8_t* audio, const std::array<Pack, kPacksPerSector>* packs) {
  if (!active_ || position_ >= planned_.leadout) return false;
  uint8_t sector[kSectorBytes];
  encoder_.Encode(position_, audio, packs, sector);
  return WriteRaw(sector);
}

bool DiscWriter::WriteSectorDiscRw(const uint8_t* audio, const uint8_t* rw96) {
  if (!active_ || position_ >= planned_.leadout) return false;
  uint8_t sector[kSectorBytes];
  encoder_.EncodeDiscRw(position_, audio, rw96, sector);
  return WriteRaw(sector);
}

bool DiscWriter::WriteRawSector(const uint8_t* sector) {
  if (!active_ || position_ >= planned_.leadout) return false;
  return WriteRaw(sector);
}

// Returns true at once if position_ is already at or past lba. An lba past the lead-out fails once
// the lead-out is reached.
bool DiscWriter::PadTo(uint32_t lba) {
  while (active_ && position_ < lba)
    if (!WriteSector(nullptr, nullptr)) return false;
  return active_ && position_ >= lba;
}

bool DiscWriter::WriteRaw(const uint8_t* sector) {
  // The position advances before the test-write return, so Finish sees a full count in both modes.
  ++position_;
  if (testWrite_) return true;
  buffer_.insert(buffer_.end(), sector, sector + kSectorBytes);
  // Buffers up to 64 sectors per fwrite, and flushes at the lead-out so nothing is left in the
  // buffer when Finish runs.
  if (buffer_.size() >= kBufferSectors * kSectorBytes || position_ == planned_.leadout) {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      // A failed write aborts the burn: the temporary file is removed and further writes return
      // false.
      Abort();
      return false;
    }
    buffer_.clear();
  }
  return true;
}

void DiscWriter::SetCdText(const DiscInfo& text) {
  planned_.title = text.title;
  planned_.performer = text.performer;
  const int tracks = static_cast<int>(planned_.tracks.size());
  // Entries numbered outside 1 to the planned track count are dropped. The catalogue number and
  // ISRCs of the plan are left as they are.
  auto ofTracks = [tracks](const std::map<int, std::string>& all) {
    std::map<int, std::string> kept;
    for (const auto& [n, value] : all)
      if (n >= 1 && n <= tracks) kept[n] = value;
    return kept;
  };
  planned_.trackTitle = ofTracks(text.trackTitle);
  planned_.trackPerformer = ofTracks(text.trackPerformer);
}

bool DiscWriter::Finish(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    Abort();
    return false;
  };
  if (!active_) return fail("no write in progress");
  // A partial burn is rejected and its temporary file removed through Abort.
  if (position_ != planned_.leadout)
    return fail("only " + std::to_string(position_) + " of " + std::to_string(planned_.leadout) +
                " sectors were written");
  if (testWrite_) {
    active_ = false;
    return true;
  }
  bool ok = std::fflush(file_) == 0;
  // fclose runs even if fflush failed, so the handle is always released.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok || !SyncFile(tempPath_)) return fail("cannot write " + tempPath_);
  std::string sectors = InFolder(folder_, kSectorsFile);
  if (std::rename(tempPath_.c_str(), sectors.c_str()) != 0)
    return fail("cannot rename " + tempPath_);
  // Cleared after the rename so that a later Abort cannot unlink the file now named sectors.bin.
  tempPath_.clear();
  if (!WriteDiscInfo(folder_, planned_, error)) {
    ::unlink(sectors.c_str());
    active_ = false;
    return false;
  }
  active_ = false;
  return true;
}

// Safe to call repeatedly; each step checks whether there is anything to release.
void DiscWriter::Abort() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
  buffer_.clear();
  active_ = false;
}

}  // namespace platform::vdisc
