#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/Fs.h"
#include "platform/media/HResult.h"
#include "platform/wav/WaveFile.h"

// Reads the PCM data of a WAV file. Only 44100 Hz, 16-bit stereo PCM is accepted, the one layout
// the engines play; anything else is refused at Open with a text saying why.
class CRiffWaveReader {
 public:
  using HRESULT = platform::media::HRESULT;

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
  const platform::wav::WaveFormat* GetFormat() const { return haveFormat_ ? &format_ : nullptr; }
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
  platform::wav::WaveFormat format_;
  bool haveFormat_ = false;
  uint64_t dataOffset_ = 0;
  uint32_t dataSize_ = 0;
  uint32_t remaining_ = 0;
  bool cutShort_ = false;
  std::optional<platform::fs::FileStamp> opened_;
  std::string error_;
};
