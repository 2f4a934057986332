// The image device: reads track files and disc images, writes disc images and track files.

#include <cstring>

#include <unistd.h>

#include "DeviceParts.h"
#include "platform/audio/PcmFormat.h"
#include "platform/cd/RwSectorAligner.h"
#include "platform/fs/Fs.h"
#include "platform/media/WmaWriter.h"
#include "platform/vdisc/FileOps.h"

namespace pfc {
namespace {

// Reads by file name. Mount only checks that the file exists. ReadTOC takes a disc image's own
// layout, or turns any other file into one closed session holding one track. OpenTrack hands the
// track's cached sector source to cursor_.
class ImageReader : public ReaderBase {
 public:
  using ReaderBase::ReaderBase;
  // The timeout is ignored. Waiting is just mounting, which succeeds at once when the named file
  // exists.
  int WaitReady(uint32_t, CCdxMedium& medium) override { return Mount(medium); }
  int Mount(CCdxMedium& medium) override {
    std::string name = medium.GetName();
    if (name.empty() || !platform::fs::FileExists(name)) {
      Log("no such file: " + name);
      return 0;
    }
    // The medium is reported mounted, compatible, valid, not a DVD and not blank, with medium type
    // 0. Its serial is Fnv of the file name.
    medium.SetState(true, true, true, false, false, 0, Fnv(name));
    // ReadTOC reads the name from this copy, so before any Mount the default medium is unmounted
    // and ReadTOC returns 0.
    medium_ = medium;
    return 1;
  }
  int Unmount(bool) override {
    // Clearing medium_ makes later ReadTOC calls fail, but sources_ keeps its open sources.
    medium_ = CCdxMedium();
    cursor_.Stop();
    return 1;
  }
  int ReadTOC(CCdxTOC& toc, uint32_t) override {
    std::string name = medium_.GetName();
    if (!medium_.IsMounted()) return 0;
    std::string error;
    if (IsImageFile(name)) {
      DiscLayout layout;
      if (!ReadImageLayout(name, &layout, &error)) {
        Log(error);
        return 0;
      }
      TocOfLayout(layout, name, toc);
      return 1;
    }
    // A track file takes its length from the source, so the file is opened and cached here
    // already.
    SectorSource* source = Source(name, &error);
    if (!source) {
      Log(error);
      return 0;
    }
    toc.Clear();
    // A track file has no capacity of its own, so the CD capacity is used.
    toc.capacity = kPfcCdCapacity;
    CCdxSession session;
    session.state = kPfcSessionClosed;
    CCdxTrack track;
    // Index 0 has no pre-gap sectors and index 1 spans the whole source. For example, a
    // 3000-sector file gives {0, 3000}, so Length() is 3000 and Word2 is 3000 with control 0.
    track.indices = {0, static_cast<uint32_t>(source->Sectors())};
    track.medium = name;
    session.tracks.push_back(track);
    toc.sessions.push_back(session);
    toc.Relayout();
    return 1;
  }
  int OpenTrack(const CCdxTrack& track, uint32_t flags) override {
    std::string error;
    SectorSource* source = Source(track.medium, &error);
    if (!source) {
      Log(error);
      return 0;
    }
    // kPfcReadRaw has two bits, and either one being set selects raw reading.
    cursor_.Start(source, track, (flags & kPfcReadRaw) != 0);
    return 1;
  }

 private:
  // Sources stay open for the reader's life: a track file is decoded once however often it is
  // mounted.
  SectorSource* Source(const std::string& name, std::string* error) {
    // The key is the exact name string, so two spellings of one path open two sources.
    auto it = sources_.find(name);
    if (it != sources_.end()) return it->second.get();
    std::unique_ptr<SectorSource> source =
        IsImageFile(name) ? OpenImageSectors(name, error) : OpenTrackFile(name, error);
    // A failed open is not cached, so the next call tries again.
    if (!source) return nullptr;
    // The pointer stays valid as long as the map entry does, which is the reader's whole life.
    return (sources_[name] = std::move(source)).get();
  }
  std::map<std::string, std::unique_ptr<SectorSource>> sources_;
};


// Only the characters of s are lowered, so the suffix must be given in lower case. For example,
// "Song.WAV" matches ".wav", but nothing matches ".WAV".
bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}


// Writes go to path_ plus ".writing" and are renamed onto path_ only when EndWrite succeeds, so a
// failed or aborted write leaves the destination untouched.
class ImageWriter : public WriterBase {
 public:
  using WriterBase::WriterBase;
  // Destroying the writer mid-write closes and deletes the unfinished temporary file.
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
    // The medium is blank when the destination file does not exist yet, and it is a DVD only for
    // the DVD image type.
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
    // Discard drops whatever a previous BeginWrite left open without a matching EndWrite.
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
    aligner_.Reset();
    // The suffix chooses the format only with kPfcWriteFile. Without it, any name gets a disc
    // image.
    if (flags & kPfcWriteFile) {
      if (EndsWith(path_, ".wav")) kind_ = Kind::Wav;
      else if (EndsWith(path_, ".bin")) kind_ = Kind::Raw;
      else if (EndsWith(path_, ".wma")) kind_ = Kind::Wma;
      else {
        Fail("the image writer cannot write " + path_ + " in that format");
        return 0;
      }
    }
    if (plan_.layout.tracks.empty()) {
      Fail("nothing to write");
      return 0;
    }
    // planned_.leadout is the number of sectors Commit must deliver. Commit refuses more, and
    // EndWrite fails on fewer.
    planned_ = vd::LayoutDisc(plan_.layout, medium_.IsDVD() ? vd::Medium::Dvd : vd::Medium::CdR);
    std::vector<uint32_t> pregaps;
    for (const vd::WriteTrack& t : plan_.layout.tracks) pregaps.push_back(t.pregap);
    encoder_ = vd::SectorEncoder(planned_, pregaps);
    // A test write plans and encodes but opens no file, and Put then writes nothing.
    if (test_) return 1;
    temp_ = path_ + ".writing";
    if (kind_ == Kind::Wma) {
      // The track's own bit rate, in kbit/s.
      const CCdxTrack* first = toc.SessionTot() > 0 ? toc.SessionGet(0)->TrackGet(0) : nullptr;
      // Falls back to 128 kbit/s when there is no first track or it gives no bit rate.
      const int kbit = first && first->av.bitRate > 0 ? first->av.bitRate : 128;
      std::string error;
      wma_ = platform::media::OpenWmaWriter(temp_, kbit, &error);
      if (!wma_) {
        Fail("cannot write " + path_ + " as WMA: " + error);
        return 0;
      }
      return 1;
    }
    file_ = std::fopen(temp_.c_str(), "wb");
    if (!file_) {
      Fail("cannot create " + temp_);
      return 0;
    }
    // Reserves zeroed space for the header that EndWrite writes last: kImageHeaderBytes for an
    // image, 44 bytes for WAV, and none for raw or WMA.
    uint64_t header = kind_ == Kind::Image ? kImageHeaderBytes : kind_ == Kind::Wav ? 44 : 0;
    std::vector<char> zeros(header, 0);
    if (header && std::fwrite(zeros.data(), 1, header, file_) != header) {
      Fail("cannot write " + temp_);
      return 0;
    }
    return 1;
  }
  int Commit(uint32_t sectors) override {
    // A raw copy stores sectors exactly as given. With kPfcWriteRw the encoder receives packs
    // taken from each sector's subcode.
    bool raw = flags_ & kPfcWriteRawCopy, rw = flags_ & kPfcWriteRw;
    return CommitTo(sectors, [&](const uint8_t* s) {
      if (written_ >= planned_.leadout) {
        Fail("more sectors than the disc holds");
        return false;
      }
      uint8_t out[kPfcRawSector];
      if (kind_ == Kind::Raw) {
        // A .bin song holds its R-W corrected and de-interleaved, each sector with its own packs,
        // as the program's imports do: a sector waits for the ones that complete its packs.
        const bool complete = aligner_.Take(s, out);
        ++written_;
        // A sector that does not yet complete its packs is held and counted but not written.
        // Output therefore lags input until EndWrite drains the aligner.
        return !complete || Put(out);
      } else if (raw) {
        std::memcpy(out, s, kPfcRawSector);
      } else {
        std::array<vd::Pack, vd::kPacksPerSector> packs;
        if (rw) PacksOfSector(s, &packs);
        encoder_.Encode(written_, s, rw ? &packs : nullptr, out);
      }
      ++written_;
      return Put(out);
    });
  }
  int EndWrite() override {
    // Failed or aborted writes delete the temporary file and leave path_ as it was.
    if (failed_ || Aborted()) {
      Discard();
      return 0;
    }
    if (written_ != planned_.leadout) {
      Fail("only " + std::to_string(written_) + " of " + std::to_string(planned_.leadout) + " sectors came");
      Discard();
      return 0;
    }
    // The last sectors of the track have no sectors after them: what of their packs the disc
    // carries further on is not read.
    if (kind_ == Kind::Raw) {
      uint8_t out[kPfcRawSector];
      // The sectors still held are flushed with no following sector, as the comment above
      // explains.
      while (aligner_.Held() > 0)
        if (aligner_.TakeBeyond(nullptr, out) && !Put(out)) {
          Discard();
          return 0;
        }
    }
    if (test_) return 1;
    bool ok = true;
    if (kind_ == Kind::Image) {
      // The first track's pre-gap is recorded as kLeadInPregap, not the pre-gap the plan gave it.
      DiscLayout layout{planned_, {}};
      for (size_t i = 0; i < plan_.layout.tracks.size(); ++i)
        layout.pregaps.push_back(i == 0 ? vd::kLeadInPregap : plan_.layout.tracks[i].pregap);
      std::string header = FormatImageHeader(layout);
      // The header has to fit strictly inside the reserved bytes, or the write fails.
      ok = header.size() < kImageHeaderBytes && std::fseek(file_, 0, SEEK_SET) == 0 &&
           std::fwrite(header.data(), 1, header.size(), file_) == header.size();
    } else if (kind_ == Kind::Wav) {
      // The data size is written_ times kPfcAudioSector, computed in 64 bits and then cut to 32
      // bits.
      auto h = pcm::CdWavHeader(static_cast<uint32_t>(uint64_t(written_) * kPfcAudioSector));
      ok = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), file_) == h.size();
    } else if (kind_ == Kind::Wma) {
      if (!wma_->Finish()) {
        Fail("cannot write " + path_ + " as WMA: " + wma_->Error());
        Discard();
        return 0;
      }
      wma_.reset();
    }
    if (file_) {
      // fflush and fclose are called before ok is tested, so the file is closed even after an
      // earlier failure.
      ok = std::fflush(file_) == 0 && ok;
      ok = std::fclose(file_) == 0 && ok;
      file_ = nullptr;
    }
    // The file is synced before the rename, so path_ is only replaced by a file that has reached
    // the disk.
    ok = ok && vd::SyncFile(temp_) && std::rename(temp_.c_str(), path_.c_str()) == 0;
    if (!ok) {
      Fail("cannot write " + path_);
      Discard();
      return 0;
    }
    // Clearing temp_ stops Discard in the destructor from unlinking the path again.
    temp_.clear();
    return 1;
  }

 private:
  enum class Kind { Image, Wav, Raw, Wma };
  // Writes one sector as the file's kind holds it.
  bool Put(const uint8_t* out) {
    if (test_) return true;
    if (wma_) {
      if (wma_->Write(out, kPfcAudioSector)) return true;
      Fail("cannot write " + path_ + " as WMA: " + wma_->Error());
      return false;
    }
    size_t n = kind_ == Kind::Wav ? kPfcAudioSector : kPfcRawSector;
    if (std::fwrite(out, 1, n, file_) != n) {
      Fail("cannot write " + temp_);
      return false;
    }
    return true;
  }
  void Log(const std::string& text) {
    if (log_) log_->Post(1, text);
  }
  // Each member is cleared after it is released, so calling this again does nothing more.
  void Discard() {
    wma_.reset();
    if (file_) std::fclose(file_), file_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str()), temp_.clear();
  }
  std::string path_, temp_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<platform::media::WmaWriter> wma_;
  bool test_ = false;
  Kind kind_ = Kind::Image;
  vd::DiscInfo planned_;
  vd::SectorEncoder encoder_;
  // Counts sectors accepted from Commit, including those the aligner still holds.
  uint32_t written_ = 0;
  RwSectorAligner aligner_;
};


}  // namespace

// Allocated with new; the caller receives the object.
CCdxCDReader* NewImageReader(const CCdxDeviceInfo& info, CCdxLog* log, platform::Event* abort) {
  return new ImageReader(info, log, abort);
}

CCdxCDWriter* NewImageWriter(const CCdxDeviceInfo& info, CCdxLog* log, platform::Event* abort) {
  return new ImageWriter(info, log, abort);
}

}  // namespace pfc
