#pragma once

#include <string>

#include "platform/audio/WaveFormat.h"
#include "platform/audio/WaveOut.h"

namespace platform::audio {

// What a recorder needs of an open capture device (see WaveIn for the meaning of each call), so
// that a recorder can be run against a device that misbehaves.
class WaveInDevice {
 public:
  virtual ~WaveInDevice() = default;
  virtual MmResult Prepare(WaveHeader* header) = 0;
  virtual MmResult Unprepare(WaveHeader* header) = 0;
  virtual MmResult AddBuffer(WaveHeader* header) = 0;
  virtual MmResult Start() = 0;
  virtual MmResult Stop() = 0;
  virtual MmResult Reset() = 0;
  virtual MmResult Close() = 0;
  virtual const std::string& DeviceName() const = 0;
};

}  // namespace platform::audio
