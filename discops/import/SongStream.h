#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "discops/import/LameEncoder.h"
#include "platform/cd/RawSectorSplitter.h"

namespace platform::zip {
class StreamWriter;
}

// The song files of one track, made while its raw sectors come in: the audio encoded to MP3 as it
// arrives and the packs written to the .cdg file. For a ZIP the MP3 goes straight into the
// archive; minizip writes one member at a time, so the .cdg (96 bytes a sector against the MP3's
// 2352) waits in a file beside it and follows the MP3 into the archive at the end. Every file is
// written under its part name; the caller gives them their names.
class SongStream {
 public:
  struct Files {
    std::string mp3;      // the MP3 file, or empty for a ZIP
    std::string cdg;      // the .cdg file (for a ZIP the one that waits), or empty: no graphics
    std::string zip;      // the archive, or empty
    std::string zipMp3;   // member names in the archive
    std::string zipCdg;
  };

  SongStream();
  ~SongStream();
  SongStream(const SongStream&) = delete;
  SongStream& operator=(const SongStream&) = delete;

  // Creates the files and the encoder; false when one cannot be had (see FailedFile, Error).
  bool Open(const Files& files, int bitRate, const std::string& title, const std::string& artist);
  // Raw 2448-byte sectors of the track, in order.
  [[nodiscard]] bool Add(const uint8_t* sectors, int count);
  // The end of the track: the encoder's last frames, the files closed, the archive completed.
  bool Finish();
  // Removes every file it made.
  void Discard();

  // What failed: the file that could not be written (empty when the encoder failed) and its errno.
  const std::string& FailedFile() const { return failedFile_; }
  int Error() const { return error_; }
  bool EncoderFailed() const { return encoderFailed_; }

 private:
  static int OnBatch(uint8_t* audio, int audioBytes, const uint8_t* subcode, int subcodeBytes, int sectors,
                     void* user);
  bool Batch(uint8_t* audio, int audioBytes, const uint8_t* subcode, int subcodeBytes);
  bool FailWrite(const std::string& file, int error);
  bool CloseFile(std::FILE*& f, const std::string& path);

  class ZipOutput;
  Files files_;
  CRawSectorSplitter splitter_;
  Mp3Encoder encoder_;
  std::FILE* mp3File_ = nullptr;
  std::FILE* cdgFile_ = nullptr;
  std::unique_ptr<platform::zip::StreamWriter> zip_;
  std::unique_ptr<Mp3Output> output_;
  std::string failedFile_;
  int error_ = 0;
  bool encoderFailed_ = false;
  bool failed_ = false;
};
