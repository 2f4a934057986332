#pragma once

#include <cstdint>

// Where a track read from a disc goes as it is read: whole raw 2448-byte sectors (2352 bytes of
// audio, then 96 bytes of subcode), in the order of the track, a batch at a time.
class RawSectorSink {
 public:
  virtual ~RawSectorSink() = default;
  // False stops the read; the sink knows why.
  virtual bool TakeSectors(const uint8_t* sectors, int count) = 0;
  // No more sectors come; whole: the track was read to its end.
  virtual void End(bool whole) = 0;
};
