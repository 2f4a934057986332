/*
 * Carries out the write commands of the emulated CD writer over a virtual disc folder, with page
 * 05h in page_ choosing the path. Session at once needs SEND CUE SHEET to build plan_; each WRITE
 * must then arrive at next_ and goes sector by sector into the DiscWriter. Track at once goes
 * through WriteTao, which spools sectors to a file and replays them into the DiscWriter when the
 * session closes. Every WRITE feeds an EmulatedWriteBuffer model timed at the write speed, and an
 * under-run abandons the write. A flock on the folder is held from the start of a write until
 * ReleaseLock finds no plan, TAO session, active writer or Hold left.
 */
#include "platform/scsi/EmulatedMmcWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/scsi/MmcReply.h"
#include "platform/vdisc/EmulatedDrives.h"
#include "platform/vdisc/VirtualDisc.h"

namespace platform::scsi {

namespace {

namespace vd = platform::vdisc;
using namespace mmc;
using Clock = EmulatedWriteBuffer::Clock;

// Write type values as WriteType reads them from the low nibble of page byte 2.
constexpr int kTrackAtOnce = 1;
constexpr int kSessionAtOnce = 2;
// The two header bytes plus the 0x32 that the page's length byte gives; ModeSelect refuses a page
// whose length byte differs.
constexpr int kPageBytes = 0x32 + 2;
// The 150 sectors before track 1 are written from here on but not stored.
constexpr int64_t kFirstWritten = -vd::kLeadInPregap;
// Created by WriteTao in the disc folder and deleted by Abandon.
constexpr const char* kTaoFile = "sectors.bin.writing";

// Block type 3 gives raw R-W and 2 gives packs; any other value, 0 among them, gives audio alone.
SubchannelForm FormOfBlockType(int type) {
  return type == 3 ? SubchannelForm::Raw : type == 2 ? SubchannelForm::Packed : SubchannelForm::None;
}

// A code of page 05h (the catalogue number at 16, an ISRC at 32): its valid bit, then the characters.
std::string PageCode(const std::vector<uint8_t>& page, size_t at, size_t chars) {
  // Without the valid bit an empty string is returned.
  if (!(page[at] & 0x80)) return {};
  std::string code;
  for (size_t i = 0; i < chars; ++i) {
    const char c = static_cast<char>(page[at + 1 + i]);
    // One character outside digits and capital letters drops the whole code rather than cutting it
    // short.
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return {};
    code.push_back(c);
  }
  return code;
}

}  // namespace

// speedKb_ starts at the top speed in kB/s, 176 kB/s per speed step as SectorsPerSecond divides it
// back; the page starts at its defaults.
EmulatedMmcWriter::EmulatedMmcWriter(std::string folder, WriteOffer offer)
    : folder_(std::move(folder)), offer_(offer), buffer_(kWriteBufferBytes),
      speedKb_(vd::kEmulatedMaxSpeed * 176) {
  page_ = *WriteParametersPage(2);
}

// Abandon ends any write but leaves the lock while held_ is set, so held_ is cleared before the
// second ReleaseLock closes it.
EmulatedMmcWriter::~EmulatedMmcWriter() {
  Abandon();
  held_ = false;
  ReleaseLock();
}

// Any pageControl other than 0, 1 or 3 gets the defaults.
std::optional<std::vector<uint8_t>> EmulatedMmcWriter::WriteParametersPage(int pageControl) const {
  if (pageControl == 3) return std::nullopt;
  if (pageControl == 0) return page_;
  std::vector<uint8_t> p(kPageBytes, 0);
  p[0] = 0x05;
  p[1] = kPageBytes - 2;
  // The BUF bit is changeable and on by default only when under-run protection is offered.
  const uint8_t buf = offer_.underrunProtection ? 0x40 : 0;
  // This is a mask: ModeSelect may flip only bits set here.
  if (pageControl == 1) {  // what MODE SELECT may change
    p[2] = static_cast<uint8_t>(buf | 0x20 | 0x10 | 0x0F);  // BUF, link size valid, test write, write type
    p[3] = 0x1F;                                            // copy, track mode
    p[4] = 0x0F;                                     // data block type
    p[5] = 0xFF;                                     // link size (unused without LS_V)
    p[7] = 0x3F;                                     // host application code
    p[8] = 0xFF;                                     // session format
    std::fill(p.begin() + 14, p.begin() + 48, 0xFF);  // audio pause length, catalogue number, ISRC
    return p;
  }
  // Defaults are session at once with no test write, track mode 0 and block type 0, which is audio
  // without sub-channel.
  p[2] = static_cast<uint8_t>(buf | kSessionAtOnce);
  Put16(p, 14, vd::kLeadInPregap);  // audio pause length
  return p;
}

ScsiResult EmulatedMmcWriter::ModeSelect(const uint8_t* cdb, const uint8_t* data, size_t length) {
  // A set save-pages bit is refused.
  if (cdb[1] & 0x01) return Check(kInvalidField, length);  // nothing is saved
  // The list length in the CDB is cut to what was actually sent.
  const size_t listBytes = std::min<size_t>(Get16(cdb + 7), length);
  if (!data || listBytes < 8) return Check(kParameterLength, length);
  // The page is fixed during a session-at-once write and while a TAO track is open; between TAO
  // tracks it may change, for instance the ISRC of the next track.
  if (writer_.Active() || (tao_ && tao_->trackOpen)) return Check(kSequenceError, length);
  // The header is the 8-byte MODE SELECT(10) one, whose bytes 6-7 give the block descriptor
  // length.
  size_t at = 8 + Get16(data + 6);  // past the header and any block descriptor
  if (at > listBytes) return Check(kParameterLength, length);
  // Pages are checked on a copy, so a bad page later in the list leaves page_ as it was.
  std::vector<uint8_t> page = page_;
  const std::vector<uint8_t> changeable = *WriteParametersPage(1);
  while (at + 2 <= listBytes) {
    const uint8_t* p = data + at;
    const size_t pageBytes = 2 + static_cast<size_t>(p[1]);
    // The page as MODE SENSE gives it: its length, and nothing changed that cannot be.
    if ((p[0] & 0xBF) != 0x05 || p[1] != kPageBytes - 2) return Check(kInvalidParameter, length);
    if (at + pageBytes > listBytes) return Check(kParameterLength, length);
    // A bit that differs from the current page where the mask is clear is refused; for example the
    // test-write bit 0x10 may flip, but the BUF bit 0x40 may flip only when it is offered.
    for (size_t i = 2; i < static_cast<size_t>(kPageBytes); ++i)
      if ((p[i] ^ page_[i]) & ~changeable[i]) return Check(kInvalidParameter, length);
    const int writeType = p[2] & 0x0F, trackMode = p[3] & 0x0F, blockType = p[4] & 0x0F;
    const bool offered = blockType == 0 || (blockType == 2 && offer_.rwPacked) || (blockType == 3 && offer_.rwRaw);
    // Track or session at once of an audio track mode and a CD-DA session: what this drive writes.
    if ((writeType != kTrackAtOnce && writeType != kSessionAtOnce) || (trackMode & 0x04) || !offered || p[8] != 0)
      return Check(kInvalidParameter, length);
    // A track-at-once session goes on track at once.
    if (tao_ && writeType != kTrackAtOnce) return Check(kSequenceError, length);
    // When the list holds several pages the last one wins; byte 0 is set to 05h so a PS bit is not
    // kept.
    page.assign(p, p + kPageBytes);
    page[0] = 0x05;
    at += pageBytes;
  }
  // The cue sheet was read for the blocks of the old page: a new page wants a new cue sheet.
  plan_.reset();
  page_ = page;
  // ReleaseLock itself keeps the lock while anything still needs it.
  if (!Writing()) ReleaseLock();
  return Good(length - listBytes);
}

ScsiResult EmulatedMmcWriter::SendCueSheet(const uint8_t* cdb, const uint8_t* data, size_t length) {
  // The cue sheet length is the 24-bit field at CDB bytes 6-8.
  const size_t bytes = Get24(cdb + 6);
  if (bytes > length || !data) return Check(kParameterLength, length);
  if (Writing() || WriteType() != kSessionAtOnce) return Check(kSequenceError, length);
  const vd::VirtualDisc disc = vd::VirtualDisc::Open(folder_);
  const vd::Medium medium = disc.Info().medium;
  if (medium != vd::Medium::CdR && medium != vd::Medium::CdRw) return Check(kIncompatibleMedium, length);
  // Session at once writes only a blank disc.
  if (disc.Info().state != vd::DiscState::Blank) return Check(kInvalidWriteAddress, length);
  auto plan = ParseCueSheet(data, bytes);
  if (!plan) return Check(kInvalidParameter, length);
  // In session at once each entry's data form tells its blocks, whatever block type the page
  // names; the drive writes only the forms it offers.
  if ((plan->Uses(SubchannelForm::Raw) && !offer_.rwRaw) || (plan->Uses(SubchannelForm::Packed) && !offer_.rwPacked))
    return Check(kInvalidParameter, length);
  if (plan->leadout > disc.Info().Capacity()) return Check(kOutOfRange, length);
  // The lock is taken after every other check; when another process holds the folder the host sees
  // a sequence error.
  if (!TakeLock()) return Check(kSequenceError, length);
  plan->layout.codesInQ = true;
  // With CD-Text the host must send the lead-in from kLeadInStart (-11634) so its R-W packs can be
  // collected; without it writing starts at -150.
  next_ = plan->cdText ? kLeadInStart : kFirstWritten;
  plan_ = std::move(plan);
  cdText_ = {};
  return Good(length - bytes);
}

// Needs plan_. Example: LBA -11634 takes kSubcodeBytes, and LBA 0 in a track with a raw form takes
// kSectorBytes.
size_t EmulatedMmcWriter::BlockBytes(int64_t lba) const {
  if (lba < kFirstWritten) return vd::kSubcodeBytes;  // the lead-in: its R-W alone
  return plan_->FormAt(lba) == SubchannelForm::None ? vd::kAudioBytes : vd::kSectorBytes;
}

// The info written keeps only the medium and capacity of the current info beside the Unusable
// state.
bool EmulatedMmcWriter::MarkUnusable(std::string* error) {
  // From the first sector on the disc is no longer blank: until the write is whole it is unusable.
  const vd::VirtualDisc disc = vd::VirtualDisc::Open(folder_);
  vd::DiscInfo spoilt;
  spoilt.state = vd::DiscState::Unusable;
  spoilt.medium = disc.Info().medium;
  spoilt.capacity = disc.Info().capacity;
  return vd::WriteDiscInfo(folder_, spoilt, error);
}

// A test write leaves the disc state alone; a failed mark aborts the DiscWriter so no write stays
// active.
bool EmulatedMmcWriter::Begin(std::string* error) {
  if (writer_.Begin(folder_, plan_->layout, TestWrite(), error) != vd::WriteCheck::Ok) return false;
  if (TestWrite()) return true;
  if (!MarkUnusable(error)) {
    writer_.Abort();
    return false;
  }
  return true;
}

double EmulatedMmcWriter::SectorsPerSecond() const {
  // speedKb_/176 is the speed factor, times kSectorsPerSecond and speedup; for example 1760 kB/s
  // is ten times kSectorsPerSecond. The floor of 1 keeps FlushBuffer's division defined.
  return std::max(1.0, speedKb_ * static_cast<double>(vd::kSectorsPerSecond) / 176 * std::max<uint32_t>(1, offer_.speedup));
}

bool EmulatedMmcWriter::UnderrunProtected() const { return offer_.underrunProtection && (page_[2] & 0x40); }

void EmulatedMmcWriter::StartBuffer() {
  // The drain rate counts kAudioBytes per sector, even for blocks that carry sub-channel bytes.
  buffer_.Start(SectorsPerSecond() * vd::kAudioBytes, UnderrunProtected(), Clock::now());
}

std::optional<ScsiResult> EmulatedMmcWriter::Buffer(size_t bytes, size_t length) {
  // Advance drains the model up to now and fails only when it emptied without protection.
  if (!buffer_.Advance(Clock::now())) {
    // The drive ran dry with more to come: the laser stopped mid-track and the disc is spoilt.
    Abandon();
    return Check(kLossOfStreaming, length);
  }
  // The data is not taken, so the caller's address stays where it was and the same command may be
  // sent again.
  if (!buffer_.Add(static_cast<uint32_t>(bytes))) return Check(kLongWrite, length);  // the buffer is full: send again
  return std::nullopt;
}

void EmulatedMmcWriter::FlushBuffer(bool closing) {
  const Clock::time_point now = Clock::now();
  // done is when the buffer would be empty, or now when no buffer runs.
  Clock::time_point done = buffer_.Active() ? buffer_.Flush(now) : now;
  // The lead-out adds kClosingSectors at write speed: at 750 sectors a second that is 9 more
  // seconds.
  if (closing)
    done += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
        kClosingSectors / SectorsPerSecond()));
  buffer_.Stop();
  // Set even with no buffer running, so a close alone still leaves the drive busy.
  busyUntil_ = done;
}

bool EmulatedMmcWriter::LongWriteInProgress() {
  // busyUntil_ is cleared once passed, so later calls return false at once.
  if (!busyUntil_) return false;
  if (Clock::now() < *busyUntil_) return true;
  busyUntil_.reset();
  return false;
}

ScsiResult EmulatedMmcWriter::Write(const uint8_t* cdb, const uint8_t* data, size_t length) {
  // The LBA is read as signed 32-bit, so lead-in addresses such as -150 arrive negative; the count
  // is CDB bytes 7-8.
  const int64_t lba = static_cast<int32_t>(Get32(cdb + 2));
  const uint32_t count = Get16(cdb + 7);
  // With a track-at-once page and no cue plan the write goes to WriteTao; session at once must
  // have a plan.
  if (WriteType() == kTrackAtOnce && !plan_) return WriteTao(lba, count, data, length);
  if (!plan_) return Check(kSequenceError, length);
  if (lba != next_) return Check(kInvalidWriteAddress, length);
  if (lba + count > static_cast<int64_t>(plan_->leadout)) return Check(kOutOfRange, length);
  size_t bytes = 0;
  // Summed block by block because the size changes between the lead-in, the pre-gap and tracks of
  // different forms.
  for (int64_t at = lba; at < lba + count; ++at) bytes += BlockBytes(at);
  if (bytes > length || (count && !data)) return Check(kInvalidField, length);
  // A zero count succeeds without starting the writer.
  if (count == 0) return Good(length);
  std::string error;
  if (!writer_.Active()) {
    // A failed start drops the plan and the lock, so the host must send the cue sheet again.
    if (!Begin(&error)) {
      plan_.reset();
      ReleaseLock();
      return Check(kWriteError, length);
    }
    StartBuffer();
  }
  // Checked before any sector is stored, so on LONG WRITE next_ is unchanged and a resend of the
  // same LBA is accepted.
  if (auto r = Buffer(bytes, length)) return *r;
  const uint8_t* sector = data;
  for (uint32_t s = 0; s < count; ++s, ++next_) {
    const uint8_t* here = sector;
    sector += BlockBytes(next_);
    // Lead-in blocks feed only the CD-Text collector.
    if (next_ < kFirstWritten) {
      cdText_.AddSector(here);
      continue;
    }
    // The CD-Text collected from the lead-in goes to the writer before the first stored sector.
    if (next_ == kFirstWritten && plan_->cdText) {
      const CdTextStrings text = cdText_.Strings();
      vd::DiscInfo info;
      info.title = text.title;
      info.performer = text.performer;
      info.trackTitle = text.trackTitle;
      info.trackPerformer = text.trackPerformer;
      writer_.SetCdText(info);
    }
    if (next_ < 0) continue;  // the pre-gap before track 1
    // The sub-channel bytes of each block follow its kAudioBytes of audio.
    const uint8_t* sub = here + vd::kAudioBytes;
    bool ok = true;
    switch (plan_->FormAt(next_)) {
      case SubchannelForm::None: ok = writer_.WriteSector(here, nullptr); break;
      case SubchannelForm::Raw: ok = writer_.WriteSectorDiscRw(here, sub); break;
      case SubchannelForm::Packed: {
        // The 96 sub-channel bytes are cut into kPacksPerSector packs of kPackSymbols bytes each.
        std::array<vd::Pack, vd::kPacksPerSector> packs{};
        for (int k = 0; k < vd::kPacksPerSector; ++k)
          std::memcpy(packs[k].data(), sub + k * vd::kPackSymbols, vd::kPackSymbols);
        ok = writer_.WriteSector(here, &packs);
        break;
      }
    }
    // One failed sector abandons the whole write.
    if (!ok) {
      Abandon();
      return Check(kWriteError, length);
    }
  }
  return Good(length - bytes);
}

// With no open track the next address is past the last closed track plus kTaoPregap: a track at 0
// of 1000 sectors gives 1150, and an empty session gives 0.
std::optional<EmulatedMmcWriter::TaoView> EmulatedMmcWriter::TrackAtOnce() const {
  if (!tao_) return std::nullopt;
  TaoView v;
  v.closed = tao_->closed;
  v.control = page_[3] & 0x0F;
  if (tao_->trackOpen)
    v.next = tao_->trackStart + tao_->trackLength;
  else
    v.next = v.closed.empty() ? 0 : v.closed.back().start + v.closed.back().length + kTaoPregap;
  return v;
}

ScsiResult EmulatedMmcWriter::WriteTao(int64_t lba, uint32_t count, const uint8_t* data, size_t length) {
  // The disc is checked only before the session's first track.
  const vd::VirtualDisc disc = vd::VirtualDisc::Open(folder_);
  if (!tao_) {
    const vd::WriteCheck check = vd::CheckWritable(disc.Info(), disc.HasDisc());
    if (check == vd::WriteCheck::NotWritable) return Check(kIncompatibleMedium, length);
    if (check != vd::WriteCheck::Ok) return Check(kInvalidWriteAddress, length);
  }
  const uint32_t next = tao_ ? TrackAtOnce()->next : 0;
  if (lba != static_cast<int64_t>(next)) return Check(kInvalidWriteAddress, length);
  // Read from the page at each command: block type 0 is audio alone, any other is a full sector
  // with sub-channel.
  const size_t block = DataBlockType() == 0 ? vd::kAudioBytes : vd::kSectorBytes;
  const size_t bytes = block * count;
  if (bytes > length || (count && !data)) return Check(kInvalidField, length);
  // Summed as 64-bit so a large count cannot wrap past the capacity check.
  if (next + static_cast<uint64_t>(count) > disc.Info().Capacity()) return Check(kOutOfRange, length);
  if (count == 0) return Good(length);
  // The first write with sectors starts the session: the lock, the session and, outside a test
  // write, the unusable mark and the spool file.
  if (!tao_) {
    if (!TakeLock()) return Check(kSequenceError, length);
    tao_.emplace();
    if (!TestWrite()) {
      std::string error;
      const std::string path = vd::InFolder(folder_, kTaoFile);
      // The spool is opened only when the mark succeeded; either failure abandons the session.
      tao_->file = MarkUnusable(&error) ? std::fopen(path.c_str(), "w+b") : nullptr;
      if (!tao_->file) {
        Abandon();
        return Check(kWriteError, length);
      }
    }
  }
  EmulatedTaoSession& t = *tao_;
  // A track's start, form and ISRC are fixed from the page at its first write, and the buffer
  // model restarts for each track.
  if (!t.trackOpen) {
    t.trackOpen = true;
    t.trackStart = next;
    t.trackLength = 0;
    t.trackForm = FormOfBlockType(DataBlockType());
    t.trackIsrc = PageCode(page_, 32, 12);
    StartBuffer();
  }
  if (auto r = Buffer(bytes, length)) return *r;
  if (t.file) {
    // Each block is padded with zeros to kSectorBytes so CloseTaoSession can read the spool back
    // one fixed-size sector at a time.
    std::vector<uint8_t> sectors(static_cast<size_t>(count) * vd::kSectorBytes, 0);
    for (uint32_t s = 0; s < count; ++s)
      std::memcpy(sectors.data() + static_cast<size_t>(s) * vd::kSectorBytes, data + s * block, block);
    if (std::fwrite(sectors.data(), 1, sectors.size(), t.file) != sectors.size()) {
      Abandon();
      return Check(kWriteError, length);
    }
  }
  // Counted in test writes too, where nothing is spooled, so addresses advance the same way.
  t.trackLength += count;
  return Good(length - bytes);
}

void EmulatedMmcWriter::CloseTaoTrack() {
  EmulatedTaoSession& t = *tao_;
  // Does nothing with no open track; an empty track is dropped, so the next address falls back
  // behind the last closed track.
  if (!t.trackOpen) return;
  FlushBuffer(false);
  t.trackOpen = false;
  if (t.trackLength == 0) return;
  // closed feeds TrackAtOnce, while layout and forms feed the replay and grow together, so
  // forms[i] belongs to layout.tracks[i].
  t.closed.push_back({t.trackStart, t.trackLength, page_[3] & 0x0F});
  vd::WriteTrack w;
  w.control = page_[3] & 0x0F;
  // Only the first track has no pregap, matching the next address TrackAtOnce gives.
  w.pregap = t.layout.empty() ? 0 : kTaoPregap;
  w.length = t.trackLength;
  w.isrc = t.trackIsrc;
  t.layout.push_back(w);
  t.forms.push_back(t.trackForm);
}

ScsiResult EmulatedMmcWriter::CloseTaoSession(size_t length) {
  CloseTaoTrack();
  EmulatedTaoSession& t = *tao_;
  if (t.layout.empty()) {
    Abandon();
    return Good(length);
  }
  vd::WriteLayout layout;
  for (const auto& w : t.layout) layout.tracks.push_back(w);
  // The catalogue number is taken from the page as it is when the session closes.
  layout.upc = PageCode(page_, 16, 13);
  layout.codesInQ = true;
  bool ok = true;
  // A test write has no spool, so ok stays true and nothing is written.
  if (t.file) {
    // The disc takes the session now: blank again for the writer, which the sectors then fill.
    const vd::VirtualDisc disc = vd::VirtualDisc::Open(folder_);
    vd::DiscInfo blank;
    blank.state = vd::DiscState::Blank;
    blank.medium = disc.Info().medium;
    blank.capacity = disc.Info().capacity;
    ok = std::fflush(t.file) == 0 && vd::WriteDiscInfo(folder_, blank) &&
         writer_.Begin(folder_, layout, false) == vd::WriteCheck::Ok;
    // After the flush the spool is read from its start; its order is the order of layout.
    std::rewind(t.file);
    std::vector<uint8_t> sector(vd::kSectorBytes);
    for (size_t i = 0; ok && i < layout.tracks.size(); ++i) {
      // Each pregap sector is written with null data and no sub-channel.
      for (uint32_t k = 0; ok && k < layout.tracks[i].pregap; ++k) ok = writer_.WriteSector(nullptr, nullptr);
      for (uint32_t k = 0; ok && k < layout.tracks[i].length; ++k) {
        ok = std::fread(sector.data(), 1, sector.size(), t.file) == sector.size();
        const uint8_t* sub = sector.data() + vd::kAudioBytes;
        if (!ok) break;
        switch (t.forms[i]) {
          case SubchannelForm::None: ok = writer_.WriteSector(sector.data(), nullptr); break;
          case SubchannelForm::Raw: ok = writer_.WriteSectorDiscRw(sector.data(), sub); break;
          case SubchannelForm::Packed: {
            std::array<vd::Pack, vd::kPacksPerSector> packs{};
            for (int p = 0; p < vd::kPacksPerSector; ++p)
              std::memcpy(packs[p].data(), sub + p * vd::kPackSymbols, vd::kPackSymbols);
            ok = writer_.WriteSector(sector.data(), &packs);
            break;
          }
        }
      }
    }
    ok = ok && writer_.Finish();
    // The state was set blank above, so a failed replay marks the disc unusable again.
    if (!ok) MarkUnusable(nullptr);
  }
  // Abandon stops the buffer model, so FlushBuffer counts only the closing time, from now.
  Abandon();
  FlushBuffer(true);
  return ok ? Good(length) : Check(kWriteError, length);
}

ScsiResult EmulatedMmcWriter::SynchronizeCache(size_t length) {
  // Under track at once this closes only the track; the session stays open.
  if (tao_) {
    if (!buffer_.Advance(Clock::now())) {
      Abandon();
      return Check(kLossOfStreaming, length);
    }
    // Track at once: what was sent of the track goes onto the disc and the track is closed.
    CloseTaoTrack();
    return Good(length);
  }
  // With no session-at-once write under way there is nothing to do.
  if (!writer_.Active()) return Good(length);
  if (!buffer_.Advance(Clock::now())) {
    Abandon();
    return Check(kLossOfStreaming, length);
  }
  const bool whole = next_ == static_cast<int64_t>(plan_->leadout);
  // Stopping before the lead-out abandons the write, leaving an unusable disc, yet reports
  // success.
  if (!whole) {
    Abandon();
    return Good(length);
  }
  std::string error;
  // plan_ is cleared first so that ReleaseLock below finds nothing left to hold.
  plan_.reset();
  const bool ok = writer_.Finish(&error);
  FlushBuffer(true);
  ReleaseLock();
  return ok ? Good(length) : Check(kWriteError, length);
}

ScsiResult EmulatedMmcWriter::CloseTrackSession(const uint8_t* cdb, size_t length) {
  // Function 1 closes the track and 2 closes the session; other values are refused, and so is any
  // close during a session-at-once write.
  const int function = cdb[2] & 0x07;
  if (function != 1 && function != 2) return Check(kInvalidField, length);
  if (writer_.Active()) return Check(kSequenceError, length);
  if (!tao_) return Good(length);  // nothing open to close
  if (!buffer_.Advance(Clock::now())) {
    Abandon();
    return Check(kLossOfStreaming, length);
  }
  if (function == 1) {
    CloseTaoTrack();
    return Good(length);
  }
  return CloseTaoSession(length);
}

void EmulatedMmcWriter::Abandon() {
  // The disc state file is not touched: what the write marked stays marked.
  writer_.Abort();
  plan_.reset();
  buffer_.Stop();
  if (tao_) {
    if (tao_->file) {
      std::fclose(tao_->file);
      ::unlink(vd::InFolder(folder_, kTaoFile).c_str());
    }
    tao_.reset();
  }
  ReleaseLock();
}

ScsiResult EmulatedMmcWriter::Blank(const uint8_t* cdb, size_t length) {
  const int type = cdb[1] & 0x07;
  // Types 0 and 1 both blank the whole disc through BlankDisc, on CD-RW only.
  if (type > 1) return Check(kInvalidField, length);  // the whole disc, or its table of contents
  if (Writing()) return Check(kSequenceError, length);
  const vd::VirtualDisc disc = vd::VirtualDisc::Open(folder_);
  if (disc.Info().medium != vd::Medium::CdRw) return Check(kIncompatibleMedium, length);
  plan_.reset();
  if (vd::BlankDisc(folder_) != vd::WriteCheck::Ok) return Check(kWriteError, length);
  return Good(length);
}

ScsiResult EmulatedMmcWriter::ReadBufferCapacity(const uint8_t* cdb, uint8_t* buffer, size_t length) {
  if (!buffer) return Check(kInvalidField, length);
  buffer_.Advance(Clock::now());
  // With no buffer running the whole capacity is free.
  const uint32_t free = buffer_.Active() ? buffer_.Free() : buffer_.Capacity();
  std::vector<uint8_t> d(12, 0);
  Put16(d, 0, 10);
  // With the block bit set, the free bytes are divided by the block size of the next write, taken
  // from the plan or else from the page.
  if (cdb[1] & 0x01) {  // in blocks of the write
    const bool withSub = plan_ ? plan_->FormAt(next_) != SubchannelForm::None : DataBlockType() != 0;
    d[3] = 0x01;
    Put32(d, 8, free / (withSub ? vd::kSectorBytes : vd::kAudioBytes));
  } else {
    Put32(d, 4, buffer_.Capacity());
    Put32(d, 8, free);
  }
  // The allocation length is CDB bytes 7-8.
  return Reply(d, Get16(cdb + 7), buffer, length);
}

bool EmulatedMmcWriter::TakeLock() {
  // Calling it again while the lock is already held is harmless.
  if (lockFd_ >= 0) return true;
  const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;  // no disc folder: nothing to hold
  // LOCK_NB makes a lock held through another open of the folder fail at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lockFd_ = fd;
  return true;
}

void EmulatedMmcWriter::ReleaseLock() {
  // The lock is kept while held or while any write state remains.
  if (held_ || lockFd_ < 0 || writer_.Active() || tao_ || plan_) return;
  ::close(lockFd_);
  lockFd_ = -1;
}

bool EmulatedMmcWriter::Hold() {
  if (!TakeLock()) return false;
  // held_ keeps the lock until the destructor clears it.
  held_ = true;
  return true;
}

}  // namespace platform::scsi
