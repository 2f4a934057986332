/*
 * Builds one track's song files while its raw sectors arrive. A CRawSectorSplitter cuts the
 * sectors into batches of audio and subcode and calls OnBatch, which writes the subcode to the
 * .cdg file and passes the audio to an Mp3Encoder. The MP3 goes either to a plain file or, through
 * ZipOutput, into an open archive member. The first failure is kept, and failed_ then turns down
 * every later Add and Finish.
 */
#include "discops/import/SongStream.h"

#include <cerrno>

#include "platform/audio/PcmFormat.h"
#include "platform/zip/ZipArchive.h"

namespace {
// Batches of whole sectors as the disc gives them: 13 sectors are 7644 frames, one encoder call.
constexpr int kBatchSectors = 13;
// One 16-bit stereo frame; audio bytes divided by this give the frame count passed to the encoder.
constexpr int kFrameBytes = 4;
}  // namespace

// The MP3 member of the archive.
class SongStream::ZipOutput : public Mp3Output {
 public:
  // Forwards each call to the archive writer, so the encoder's final rewrite of the first frame
  // lands inside the MP3 member.
  explicit ZipOutput(platform::zip::StreamWriter& zip) : zip_(zip) {}
  bool Write(const uint8_t* bytes, size_t size) override { return zip_.Write(bytes, size); }
  bool Rewrite(uint64_t at, const uint8_t* bytes, size_t size) override { return zip_.Rewrite(at, bytes, size); }
  int Error() const override { return zip_.Error(); }

 private:
  platform::zip::StreamWriter& zip_;
};

SongStream::SongStream() = default;

SongStream::~SongStream() {
  if (mp3File_) std::fclose(mp3File_);
  if (cdgFile_) std::fclose(cdgFile_);
}

// Only the first failure is recorded. An errno of 0 is reported as EIO, so a failed write never
// reads as no error. It always returns false, for use in return statements.
bool SongStream::FailWrite(const std::string& file, int error) {
  if (!failed_) {
    failedFile_ = file;
    error_ = error ? error : EIO;
  }
  failed_ = true;
  return false;
}

bool SongStream::Open(const Files& files, int bitRate, const std::string& title, const std::string& artist) {
  files_ = files;
  if (!splitter_.SetCallback(&SongStream::OnBatch, kBatchSectors, kBatchSectors, this))
    return FailWrite(files.zip.empty() ? files.mp3 : files.zip, ENOMEM);
  // Encoder failures set encoderFailed_ and name no file, which sets them apart from file
  // failures.
  if (!encoder_.Create(bitRate, title.c_str(), artist.c_str())) {
    encoderFailed_ = failed_ = true;
    return false;
  }
  if (!files.zip.empty()) {
    zip_ = platform::zip::OpenStreamWriter(files.zip);
    if (!zip_) return FailWrite(files.zip, errno);
    if (!zip_->BeginMember(files.zipMp3)) return FailWrite(files.zip, zip_->Error());
    output_ = std::make_unique<ZipOutput>(*zip_);
  } else {
    mp3File_ = std::fopen(files.mp3.c_str(), "wb");
    if (!mp3File_) return FailWrite(files.mp3, errno);
    output_ = std::make_unique<Mp3FileOutput>(mp3File_);
  }
  if (!files.cdg.empty()) {
    cdgFile_ = std::fopen(files.cdg.c_str(), "wb");
    if (!cdgFile_) return FailWrite(files.cdg, errno);
  }
  if (!encoder_.Start(44100, 2, *output_)) {
    encoderFailed_ = failed_ = true;
    return false;
  }
  return true;
}

int SongStream::OnBatch(uint8_t* audio, int audioBytes, const uint8_t* subcode, int subcodeBytes, int, void* user) {
  return static_cast<SongStream*>(user)->Batch(audio, audioBytes, subcode, subcodeBytes) ? 1 : 0;
}

bool SongStream::Batch(uint8_t* audio, int audioBytes, const uint8_t* subcode, int subcodeBytes) {
  if (cdgFile_ && std::fwrite(subcode, 1, static_cast<size_t>(subcodeBytes), cdgFile_) !=
                      static_cast<size_t>(subcodeBytes))
    return FailWrite(files_.cdg, errno);
  // A write error from the output names the MP3 or the archive; none at all means the library
  // itself failed.
  if (!encoder_.Encode(reinterpret_cast<int16_t*>(audio), audioBytes / kFrameBytes)) {
    const int error = encoder_.WriteError();
    if (error == 0) {
      encoderFailed_ = failed_ = true;
      return false;
    }
    return FailWrite(files_.zip.empty() ? files_.mp3 : files_.zip, error);
  }
  return true;
}

bool SongStream::Add(const uint8_t* sectors, int count) {
  if (failed_ || !output_) return false;
  // failed_ is checked after Feed as well, because Batch records its failures there.
  return splitter_.Feed(sectors, count * pcm::kRawSectorBytes) && !failed_;
}

bool SongStream::CloseFile(std::FILE*& f, const std::string& path) {
  if (!f) return true;
  // What stdio still held is written here: a full disk may show only now.
  const bool closed = std::fclose(f) == 0;
  // Cleared before FailWrite, so neither the destructor nor Discard closes it again.
  f = nullptr;
  return closed || FailWrite(path, errno);
}

bool SongStream::Finish() {
  if (failed_ || !output_) return false;
  // Finishing the splitter can still deliver a last batch through OnBatch, hence the second
  // failed_ check.
  if (!splitter_.Finish() || failed_) return false;
  if (!encoder_.Finish()) {
    const int error = encoder_.WriteError();
    if (error == 0) {
      encoderFailed_ = failed_ = true;
      return false;
    }
    return FailWrite(files_.zip.empty() ? files_.mp3 : files_.zip, error);
  }
  if (!CloseFile(mp3File_, files_.mp3) || !CloseFile(cdgFile_, files_.cdg)) return false;
  if (zip_) {
    if (!zip_->EndMember()) return FailWrite(files_.zip, zip_->Error());
    if (!files_.cdg.empty() && zip_->AddFile(files_.cdg, files_.zipCdg) != 0) return FailWrite(files_.zip, zip_->Error());
    if (!zip_->Close()) return FailWrite(files_.zip, zip_->Error());
    zip_.reset();
    // The packs are in the archive: their waiting file goes.
    if (!files_.cdg.empty()) std::remove(files_.cdg.c_str());
  }
  return true;
}

// Closes without checking for errors and removes every path given, whatever state the files are
// in.
void SongStream::Discard() {
  if (mp3File_) std::fclose(mp3File_);
  if (cdgFile_) std::fclose(cdgFile_);
  mp3File_ = cdgFile_ = nullptr;
  zip_.reset();
  for (const std::string* p : {&files_.mp3, &files_.cdg, &files_.zip})
    if (!p->empty()) std::remove(p->c_str());
}
