#pragma once

#include <array>
#include <cstdint>

#include "platform/audio/PcmFormat.h"

namespace platform::vdisc {

// One stored sector: CD-DA audio followed by the raw P-W subcode block.
inline constexpr int kSectorBytes = pcm::kRawSectorBytes;
inline constexpr int kAudioBytes = pcm::kSectorAudioBytes;
inline constexpr int kSubcodeBytes = pcm::kSectorSubcodeBytes;
inline constexpr int kPackSymbols = 24;
inline constexpr int kPacksPerSector = 4;
// Track 1 starts at MSF 00:02:00: the lead-in pre-gap is not stored.
inline constexpr int kLeadInPregap = 150;
inline constexpr int kSectorsPerSecond = 75;
// 100 minutes: more than any CD holds, so no disc has a sector beyond.
inline constexpr uint32_t kMaxDiscSectors = 100u * 60 * kSectorsPerSecond;
inline constexpr int kMaxTracks = 99;

// An R-W pack: 24 six-bit symbols.
using Pack = std::array<uint8_t, kPackSymbols>;

}  // namespace platform::vdisc
