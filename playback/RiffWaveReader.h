#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/Fs.h"
#include "playback/HResult.h"

// The format header of a WAV file: the 16 bytes of the "fmt " chunk with the extra-size word and,
// for formats other than PCM, the extra bytes that follow it.
struct WaveFormat {
  static constexpr uint16_t kTagPcm = 1;
  static constexpr uint16_t kTagExtensible = 0xFFFE;

  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t cbSize = 0;
  std::vector<uint8_t> extra;
};

// Reads the PCM data of a WAV file. Only 44100 Hz, 16-bit stereo PCM is accepted, the one layout
// the engines play; anything else is refused at Open with a text saying why.
class CRiffWaveReader {
 public:
  CRiffWaveReader() = default;
  ~CRiffWaveReader();
  CRiffWaveReader(const CRiffWaveReader&) = delete;
  CRiffWaveReader& operator=(const CRiffWaveReader&) = delete;

  // Reads the format and positions at the start of the data. S_OK or E_FAIL (see GetErrorText).
  HRESULT Open(const std::string& path);
  // Copies up to bytesWanted bytes of what is left of the data; 0 bytes at its end.
  HRESULT Read(uint32_t bytesWanted, uint8_t* buffer, uint32_t* bytesRead);
  void Close();

  bool IsOpen() const { return file_ != nullptr; }
  // The format of the open file, or null.
  const WaveFormat* GetFormat() const { return haveFormat_ ? &format_ : nullptr; }
  // Bytes of audio data the file holds (the data chunk's size, cut to what the file contains).
  uint32_t GetDataSize() const { return dataSize_; }
  uint32_t GetRemaining() const { return remaining_; }
  // True when the data ended before the size the file had when it was opened, or the file has
  // been written to since (it was cut or changed while it was read).
  bool EndedShort() const;
  // Why the last Open or Read failed, for the user.
  const std::string& GetErrorText() const { return error_; }

 private:
  HRESULT Fail(std::string text);
  void FreeFormat();

  std::FILE* file_ = nullptr;
  std::vector<char> ioBuffer_;
  WaveFormat format_;
  bool haveFormat_ = false;
  uint64_t riffDataOffset_ = 0;
  uint64_t dataOffset_ = 0;
  uint32_t dataSize_ = 0;
  uint32_t remaining_ = 0;
  bool cutShort_ = false;
  std::optional<platform::fs::FileStamp> opened_;
  std::string error_;
};
