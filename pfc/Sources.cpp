/*
 * Serves disc sectors to the engine's readers from two kinds of files. A track file is either a
 * WAV read in place, or other audio decoded through media::Reader into a private temp file, with
 * an optional .cdg beside it as subcode. A disc image is a text header of kImageHeaderBytes
 * followed by raw sectors. RecordRuns sits under both sources and reads fixed-size records a run
 * at a time, so in-order sector reads are mostly served from memory. FormatImageHeader writes the
 * header text that ReadImageLayout parses, and OpenImageSectors then serves the lead-out's count
 * of sectors after the header.
 */
#include "Sources.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "platform/fs/Fs.h"
#include "platform/media/Reader.h"
#include "platform/vdisc/VdiscTypes.h"
#include "platform/wav/WaveFile.h"

namespace pfc {

namespace vd = platform::vdisc;
namespace media = platform::media;
using media::HRESULT;
using media::FAILED;
using media::S_OK;

namespace {

// pread may return fewer bytes than asked, hence the loop. End of file (0) or an error returns
// false and can leave the buffer partly filled.
bool PreadAll(int fd, uint8_t* out, size_t n, uint64_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// Fixed-size records of a file region, read a run at a time: a burn asks for the sectors of a
// track in order, and two reads per sector keep a writer waiting. A run that reads short still
// hands out the whole records it got.
class RecordRuns {
 public:
  // One pread of up to this many records serves that many sector reads.
  static constexpr uint64_t kRunRecords = 128;

  explicit RecordRuns(uint32_t recordBytes) : record_(recordBytes) {}
  void Reset(int fd, uint64_t offset, uint64_t bytes) {
    fd_ = fd, offset_ = offset, bytes_ = bytes;
    first_ = count_ = 0;
  }
  // Rounds up, so a short tail counts as one record: 250 bytes of 100-byte records make 3.
  uint64_t Records() const { return (bytes_ + record_ - 1) / record_; }

  // Copies record `index` (a last one cut short: its bytes) to `out`; false when it cannot be read.
  bool Read(uint64_t index, uint8_t* out) {
    if (index >= Records()) return false;
    // Refills only when the record lies outside the cached run. A short refill can still leave it
    // outside, and that is a read failure.
    if (index < first_ || index >= first_ + count_) Fill(index);
    if (index >= first_ + count_) return false;
    const uint64_t at = (index - first_) * record_;
    // A cut-short last record copies only the bytes read: with 100-byte records and 250 bytes,
    // record 2 sits at 200 and copies 50. The rest of the caller's buffer is left alone, and the
    // sources zero it beforehand.
    std::memcpy(out, run_.data() + at, static_cast<size_t>(std::min<uint64_t>(record_, got_ - at)));
    // The last record handed out: the run's memory goes while the source stays open.
    if (index + 1 == Records()) {
      std::vector<uint8_t>().swap(run_);
      // With count_ at zero, any later read refills from the file.
      count_ = 0;
    }
    return true;
  }

 private:
  void Fill(uint64_t index) {
    // Never asks past the region, so a run that starts near the end reads only the bytes left.
    const uint64_t want = std::min(kRunRecords * record_, bytes_ - index * record_);
    run_.resize(static_cast<size_t>(want));
    uint64_t done = 0;
    while (done < want) {
      const ssize_t r = ::pread(fd_, run_.data() + done, static_cast<size_t>(want - done),
                                static_cast<off_t>(offset_ + index * record_ + done));
      if (r <= 0) break;
      done += static_cast<uint64_t>(r);
    }
    first_ = index;
    got_ = done;
    // A complete read counts a cut-short last record. A short read counts only whole records, so
    // 250 of 300 wanted bytes at 100 bytes each give 2.
    count_ = done == want ? (want + record_ - 1) / record_ : done / record_;
  }

  uint32_t record_;
  int fd_ = -1;
  uint64_t offset_ = 0, bytes_ = 0;
  std::vector<uint8_t> run_;
  uint64_t first_ = 0, count_ = 0, got_ = 0;
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Finds the PCM data of a RIFF WAVE file: 44100 Hz, 16 bits, 2 channels only.
bool ParseWav(int fd, uint64_t fileSize, uint64_t* dataOffset, uint64_t* dataBytes, std::string* error) {
  namespace wav = platform::wav;
  wav::Layout layout;
  // Accepts only the CD audio format; the fault picks the message the caller gets.
  switch (wav::ReadLayout(fd, fileSize, wav::Accept::kCdAudio, &layout)) {
    case wav::Fault::kNone:
      *dataOffset = layout.dataOffset;
      *dataBytes = layout.dataSize;
      return true;
    case wav::Fault::kNotWave: *error = "not a WAV file"; return false;
    case wav::Fault::kRefusedFormat: *error = "the WAV file is not 44100 Hz 16-bit stereo PCM"; return false;
    default: *error = "the WAV file has no usable format and data"; return false;
  }
}

// Decodes a compressed file to 44100 Hz 16-bit stereo PCM in fd.
class Decoder : public media::ReaderCallback {
 public:
  explicit Decoder(int fd) : fd_(fd) {}

  // Each step needs the one before it: open and wait for the opened status, set CD audio on output
  // 0, take over the clock, start, and wait for the stream to start or end. Each of these waits
  // gives up after 30 seconds.
  bool Run(const std::string& path, std::string* error) {
    media::Reader reader;
    if (FAILED(reader.Open(path, this)) || !WaitFor([&] { return opened_; }, 30000) || FAILED(openResult_)) {
      *error = "cannot open the file for decoding";
      return false;
    }
    uint32_t outputs = 0;
    reader.GetOutputCount(&outputs);
    if (outputs == 0 || FAILED(reader.SetOutputProps(0, platform::audio::WaveFormat::CdAudio()))) {
      *error = "the file has no audio stream that can be decoded";
      reader.Close();
      return false;
    }
    reader.SetUserProvidedClock(true);
    if (FAILED(reader.Start(0, 0, 1.0f))) {
      *error = "cannot start decoding";
      reader.Close();
      return false;
    }
    if (!WaitFor([&] { return started_ || ended_; }, 30000)) {
      *error = "decoding did not start";
      reader.Close();
      return false;
    }
    // Advancing the user-provided clock to the largest time lets the reader deliver every sample
    // without pacing them to playback.
    reader.DeliverTime(std::numeric_limits<int64_t>::max());
    // Decoding a long file takes a while; a stall of a minute without any sample is a failure.
    bool ended = false;
    // A wait that sees new bytes or the end returns true. The loop stops on a timeout (ended
    // false) or on the end status, so ended here means no stall happened.
    for (;;) {
      uint64_t before = written_;
      ended = WaitFor([&] { return ended_ || written_ != before; }, 60000);
      std::lock_guard<std::mutex> lock(mutex_);
      if (!ended || ended_) break;
    }
    reader.Close();
    // If a write failed, that message is reported rather than the decoding one.
    if (!ended || failed_ || writeFailed_) {
      *error = writeFailed_ ? "cannot write the decoded audio" : "decoding failed";
      return false;
    }
    return true;
  }

  // Runs on the reader's threads. Each status sets its flag under the mutex and wakes Run; an
  // error or missing codec also sets ended_, so Run's waits finish early.
  void OnStatus(media::WmtStatus status, HRESULT hr) override {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (status) {
      case media::WMT_OPENED: opened_ = true, openResult_ = hr; break;
      case media::WMT_STARTED: started_ = true; break;
      case media::WMT_EOF: case media::WMT_END_OF_STREAMING: ended_ = true; break;
      case media::WMT_ERROR: case media::WMT_MISSING_CODEC: failed_ = true, ended_ = true; break;
      default: break;
    }
    changed_.notify_all();
  }

  // Writes the whole sample, looping over partial writes. A failed write sets writeFailed_, but
  // the sample still counts and S_OK is returned, so decoding continues and Run reports the
  // failure at the end.
  HRESULT OnSample(uint32_t, int64_t, int64_t, uint32_t, uint8_t* data, uint32_t length) override {
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::write(fd_, data + done, length - done);
      if (n <= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        writeFailed_ = true;
        break;
      }
      done += static_cast<size_t>(n);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    written_ += length;
    changed_.notify_all();
    return S_OK;
  }

  void OnTime(int64_t) override {}

 private:
  template <typename Pred>
  bool WaitFor(Pred pred, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), pred);
  }

  int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool opened_ = false, started_ = false, ended_ = false, failed_ = false, writeFailed_ = false;
  HRESULT openResult_ = S_OK;
  uint64_t written_ = 0;
};

class TrackFileSource : public SectorSource {
 public:
  // Removes the temp file of a decoded track, including after a failed Open.
  ~TrackFileSource() override {
    if (fd_ >= 0) ::close(fd_);
    if (cdgFd_ >= 0) ::close(cdgFd_);
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  }

  bool Open(const std::string& path, std::string* error) {
    int fd = platform::fs::OpenRegularFile(path);
    if (fd < 0) {
      *error = "cannot open " + path;
      return false;
    }
    struct stat st {};
    ::fstat(fd, &st);
    uint8_t magic[4] = {};
    bool riff = PreadAll(fd, magic, 4, 0) && !memcmp(magic, "RIFF", 4);
    std::string ext = Lower(path.size() >= 4 ? path.substr(path.size() - 4) : "");
    // A RIFF file goes to the WAV parser unless its extension is .wma in any case; everything else
    // is decoded. fd_ is set first so that the destructor closes it if parsing fails.
    if (riff && ext != ".wma") {
      fd_ = fd;
      if (!ParseWav(fd, static_cast<uint64_t>(st.st_size), &offset_, &bytes_, error)) return false;
    } else {
      ::close(fd);
      // The decoded audio goes to a file of its own in the private temp folder, so track
      // files of the same name in different folders never share one.
      std::string folder = platform::fs::PrivateTempFolder();
      if (folder.empty()) {
        *error = "no private temp folder for decoding";
        return false;
      }
      std::string name = folder + "pfc-track-XXXXXX";
      std::vector<char> buf(name.begin(), name.end());
      buf.push_back(0);
      // mkostemp replaces the X's, creates the file exclusively and sets it close-on-exec.
      int out = ::mkostemp(buf.data(), O_CLOEXEC);
      if (out < 0) {
        *error = "cannot create a temporary file in " + folder;
        return false;
      }
      // The path is kept before decoding, so the destructor removes the file even if decoding
      // fails.
      tempPath_ = buf.data();
      Decoder decoder(out);
      if (!decoder.Run(path, error)) {
        ::close(out);
        return false;
      }
      fd_ = out;
      struct stat ost {};
      ::fstat(out, &ost);
      offset_ = 0;
      bytes_ = static_cast<uint64_t>(ost.st_size);
    }
    audio_.Reset(fd_, offset_, bytes_);
    // The graphics of a CD+G track: the .cdg of the same base name beside it, opened when first
    // asked for.
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    // Only a dot after the last slash starts an extension, so for a/b.c/track the whole path is
    // the base.
    cdgBase_ = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
    return true;
  }

  int64_t Sectors() const override {
    // Rounds up: a last partial sector counts and reads as its bytes followed by zeros.
    return static_cast<int64_t>((bytes_ + vd::kAudioBytes - 1) / vd::kAudioBytes);
  }

  bool ReadSector(int64_t lba, uint8_t* out, bool subcode, std::string* error) override {
    // Zeroing first gives silence and empty subcode outside the track, and zero tail bytes in a
    // short last sector.
    std::memset(out, 0, vd::kSectorBytes);
    if (lba < 0 || lba >= Sectors()) return true;
    if (!audio_.Read(static_cast<uint64_t>(lba), out)) {
      *error = "cannot read the track file";
      return false;
    }
    if (!subcode) return true;
    // The .cdg is searched for once, on the first read that asks for subcode.
    if (!cdgLooked_) OpenCdg();
    // Packs past the end of the .cdg, or of the track, are empty.
    uint8_t packs[vd::kSubcodeBytes];
    if (cdgFd_ >= 0 && cdg_.Read(static_cast<uint64_t>(lba), packs))
      for (int j = 0; j < vd::kSubcodeBytes; ++j) out[vd::kAudioBytes + j] = packs[j] & 0x3F;
    return true;
  }

 private:
  void OpenCdg() {
    cdgLooked_ = true;
    // Tries the lowercase extension first, then the uppercase one.
    for (const char* e : {".cdg", ".CDG"}) {
      const int fd = platform::fs::OpenRegularFile(cdgBase_ + e);
      if (fd < 0) continue;
      struct stat st {};
      ::fstat(fd, &st);
      cdgFd_ = fd;
      // Only whole sectors of packs count.
      const uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(st.st_size),
                                                static_cast<uint64_t>(Sectors()) * vd::kSubcodeBytes);
      // The length is clipped to the track's sectors and rounded down to whole sectors. A .cdg
      // holding 2.5 sectors' worth serves 2, and later sectors get empty subcode.
      cdg_.Reset(fd, 0, bytes - bytes % vd::kSubcodeBytes);
      return;
    }
  }

  int fd_ = -1;
  std::string tempPath_;
  uint64_t offset_ = 0, bytes_ = 0;
  RecordRuns audio_{vd::kAudioBytes};
  std::string cdgBase_;
  bool cdgLooked_ = false;
  int cdgFd_ = -1;
  RecordRuns cdg_{vd::kSubcodeBytes};
};

class FileSectors : public SectorSource {
 public:
  // Owns fd and closes it in the destructor; the region is exactly `sectors` whole sectors,
  // starting at offset.
  FileSectors(int fd, uint64_t offset, int64_t sectors) : fd_(fd), sectors_(sectors) {
    runs_.Reset(fd, offset, static_cast<uint64_t>(sectors) * vd::kSectorBytes);
  }
  ~FileSectors() override {
    if (fd_ >= 0) ::close(fd_);
  }
  int64_t Sectors() const override { return sectors_; }
  // The subcode flag is ignored, because each stored sector is read whole.
  bool ReadSector(int64_t lba, uint8_t* out, bool, std::string* error) override {
    std::memset(out, 0, vd::kSectorBytes);
    if (lba < 0 || lba >= sectors_) return true;
    if (fd_ < 0 || !runs_.Read(static_cast<uint64_t>(lba), out)) {
      *error = "cannot read sector " + std::to_string(lba);
      return false;
    }
    return true;
  }

 private:
  int fd_;
  int64_t sectors_;
  RecordRuns runs_{vd::kSectorBytes};
};

}  // namespace

std::unique_ptr<SectorSource> OpenTrackFile(const std::string& path, std::string* error) {
  auto source = std::make_unique<TrackFileSource>();
  if (!source->Open(path, error)) return nullptr;
  // An empty track file opens fine, so it is refused here.
  if (source->Sectors() == 0) {
    *error = "the track file holds no audio";
    return nullptr;
  }
  return source;
}

bool IsImageFile(const std::string& path) {
  const int fd = platform::fs::OpenRegularFile(path);
  if (fd < 0) return false;
  char magic[19] = {};
  const bool read = PreadAll(fd, reinterpret_cast<uint8_t*>(magic), sizeof magic, 0);
  ::close(fd);
  // Compares the magic without its version. A file shorter than the magic fails the read and is
  // not an image.
  return read && std::memcmp(magic, "melodane-disc-image", sizeof magic) == 0;
}

std::string FormatImageHeader(const DiscLayout& layout) {
  // The header is the magic and version line, the disc info text, then one pregap line per track
  // numbered from 1. ReadImageLayout reads the text only up to the first NUL.
  std::string text = "melodane-disc-image 1\n" + vd::FormatDiscInfo(layout.info);
  for (size_t i = 0; i < layout.pregaps.size(); ++i)
    text += "pregap " + std::to_string(i + 1) + " " + std::to_string(layout.pregaps[i]) + "\n";
  return text;
}

bool ReadImageLayout(const std::string& path, DiscLayout* layout, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::string header(kImageHeaderBytes, '\0');
  in.read(header.data(), kImageHeaderBytes);
  // A file shorter than the header fails the read; 22 is the length of the first line.
  if (!in || header.compare(0, 22, "melodane-disc-image 1\n") != 0) {
    *error = "not a disc image: " + path;
    return false;
  }
  header.resize(strnlen(header.data(), header.size()));
  auto info = vd::ParseDiscInfo(header.substr(22), error);
  if (!info) return false;
  layout->info = *info;
  layout->pregaps.assign(info->tracks.size(), 0);
  std::istringstream lines(header.substr(22));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string key;
    size_t n = 0;
    uint32_t len = 0;
    // Lines that are not well-formed pregap lines, or that name a track out of range, are skipped.
    // A later line for the same track overwrites an earlier one.
    if (w >> key && key == "pregap" && w >> n >> len && n >= 1 && n <= layout->pregaps.size())
      layout->pregaps[n - 1] = len;
  }
  // Track 1's index 0 is always the lead-in pregap, whatever the file says.
  if (!layout->pregaps.empty()) layout->pregaps[0] = vd::kLeadInPregap;
  struct stat st {};
  // The file must hold the header plus `leadout` whole sectors, which is the count
  // OpenImageSectors serves.
  if (::stat(path.c_str(), &st) != 0 ||
      static_cast<uint64_t>(st.st_size) < kImageHeaderBytes + uint64_t(info->leadout) * vd::kSectorBytes) {
    *error = "the disc image is cut short: " + path;
    return false;
  }
  return true;
}

std::unique_ptr<SectorSource> OpenImageSectors(const std::string& path, std::string* error) {
  DiscLayout layout;
  if (!ReadImageLayout(path, &layout, error)) return nullptr;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path;
    return nullptr;
  }
  // FileSectors takes the descriptor and closes it; its sectors start right after the header.
  return std::make_unique<FileSectors>(fd, kImageHeaderBytes, layout.info.leadout);
}

}  // namespace pfc
