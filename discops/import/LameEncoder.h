#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Dll;
}

// The encoder library's entry points, bound by name; null when the library lacks them.
// True when every required one is there.
bool BindLameFunctions(const platform::Dll& module);
// Forgets every binding (the library is about to go, or a test starts again).
void UnbindLameFunctions();
bool LameBound();

// Opens the system's encoder library by its soname (never from the current folder) and binds
// it; the library stays loaded for the process. False when it is missing or incomplete.
bool LoadLameLibrary();

// Where an MP3 stream goes: written in order, and its head written again once the stream is
// whole (the first frame then tells the encoder's delay and padding).
class Mp3Output {
 public:
  virtual ~Mp3Output() = default;
  [[nodiscard]] virtual bool Write(const uint8_t* bytes, size_t size) = 0;
  // Replaces bytes already written, at offset `at` of the stream.
  virtual bool Rewrite(uint64_t at, const uint8_t* bytes, size_t size) = 0;
  // The errno of the write that failed, 0 when none did.
  virtual int Error() const = 0;
};

// An MP3 stream into an open file.
class Mp3FileOutput : public Mp3Output {
 public:
  explicit Mp3FileOutput(std::FILE* f) : f_(f) {}
  [[nodiscard]] bool Write(const uint8_t* bytes, size_t size) override;
  bool Rewrite(uint64_t at, const uint8_t* bytes, size_t size) override;
  int Error() const override { return error_; }

 private:
  std::FILE* f_;
  int error_ = 0;
};

// One MP3 stream encoded block by block through the bound library, at 44100 Hz out.
class Mp3Encoder {
 public:
  Mp3Encoder();
  ~Mp3Encoder();
  Mp3Encoder(const Mp3Encoder&) = delete;
  Mp3Encoder& operator=(const Mp3Encoder&) = delete;

  // The encoder with its bit rate and ID3 title and artist; false when the library is not bound.
  bool Create(int bitRate, const char* title, const char* artist);
  // The input's format; the stream goes to out, which outlives the encoder's use.
  bool Start(int rate, int channels, Mp3Output& out);
  // Interleaved 16-bit stereo frames (mono input widened to both sides); false when the library
  // or the output failed.
  bool Encode(int16_t* samples, int frames);
  // The encoder's last frames and the head of the stream; false when they could not be written.
  bool Finish();
  // The errno of the output's failed write, 0 for a failure of the library or none.
  int WriteError() const { return out_ ? out_->Error() : 0; }

  // The most frames one call to the library takes.
  static constexpr int kBlockFrames = 22050;

 private:
  bool Put(int bytes);

  struct Library;
  std::unique_ptr<Library> lib_;
  void* gf_ = nullptr;
  Mp3Output* out_ = nullptr;
  std::vector<unsigned char> output_;
  std::string title_, artist_;
  uint8_t head_[10] = {};
  uint64_t written_ = 0;
};

// Percent 0-100; false stops the encoding.
using Mp3Progress = std::function<bool(int percent)>;

// Encodes a RIFF/WAVE file (8 or 16 bits, mono or stereo) or a headerless 16-bit stereo 44100 Hz
// PCM file to an MP3 stream at 44100 Hz with the ID3 title and artist. True only when the whole
// input was encoded. *writeError gets the errno of a failed creation or write of the MP3 file.
bool EncodeWavToMp3(const char* sourcePath, const char* mp3Path, int bitRate, const Mp3Progress& progress,
                    const char* title, const char* artist, int* writeError = nullptr);

// The tag text of a UTF-8 string: Latin-1, '?' for characters outside it.
std::string ToLatin1(const std::string& utf8);
