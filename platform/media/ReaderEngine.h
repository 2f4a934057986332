#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/media/Reader.h"

namespace platform::media {

// What stands behind a Reader: the decoder of the media module (FFmpeg). Each call means what
// the Reader's call of the same name means.
class ReaderEngine {
 public:
  virtual ~ReaderEngine() = default;
  virtual HRESULT Open(const std::string& url, ReaderCallback* callback) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT Start(int64_t start, int64_t duration, float rate) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetOutputCount(uint32_t* count) const = 0;
  virtual HRESULT GetOutputProps(uint32_t output, OutputProps* props) const = 0;
  virtual HRESULT SetOutputProps(uint32_t output, const audio::WaveFormat& format) = 0;
  virtual HRESULT GetAttributeByName(const std::string& name, HeaderAttribute* value) const = 0;
  virtual void SetOpenTimeout(std::chrono::milliseconds limit) = 0;
  virtual void SetStallTimeout(std::chrono::milliseconds limit) = 0;
  virtual HRESULT SetUserProvidedClock(bool on) = 0;
  virtual HRESULT DeliverTime(int64_t time) = 0;
};

}  // namespace platform::media
