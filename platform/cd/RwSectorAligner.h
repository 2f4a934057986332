#pragma once

#include <cstdint>

#include "platform/audio/PcmFormat.h"

#include "platform/cd/RwSubcode.h"

// Corrects the R-W sub-channel of raw 2448-byte sectors read in the order of a track and gives
// each sector back with its own packs. The de-interleave gives the packs of a sector out only
// when the two sectors after it have been read (its packs' symbols are spread over them), so each
// sector is held back until then. The audio and the P and Q bits of a sector stay its own.
class RwSectorAligner {
 public:
  static constexpr int kLagSectors = 2;
  static constexpr int kSectorBytes = pcm::kRawSectorBytes;

  // A new track: empty delay line, nothing held.
  void Reset();
  // Takes the next sector of the track. True when `out` received the held sector that this one
  // completes (the first two sectors of a track complete none).
  bool Take(const uint8_t* sector, uint8_t* out);
  // Takes the subcode (96 bytes) of a sector after the track, or null for one that is not there
  // or cannot be read (its packs count as empty); its audio is not kept. True when `out`
  // received a held sector. After kLagSectors of these nothing is held.
  bool TakeBeyond(const uint8_t* subcode, uint8_t* out);
  int Held() const { return held_; }

 private:
  bool Feed(const uint8_t* subcode, uint8_t* out);

  uint8_t history_[kRwHistoryBytes] = {};
  uint8_t slots_[kLagSectors][kSectorBytes] = {};
  int first_ = 0;  // slot of the oldest held sector
  int held_ = 0;
  int fed_ = 0;  // subcode blocks fed since the track began, up to kLagSectors
};
