/*
 * Hands each raw sector back with the corrected R-W packs that arrive two sectors later. Take
 * corrects the incoming subcode and outputs the oldest held sector before storing the new one, so
 * the slot that output frees is the one reused. TakeBeyond feeds subcode past the track's end to
 * flush what is still held.
 */
#include "platform/cd/RwSectorAligner.h"

#include <cstring>

#include "platform/audio/PcmFormat.h"

namespace {
constexpr int kAudioBytes = pcm::kSectorAudioBytes;
constexpr int kSubcodeBytes = pcm::kSectorSubcodeBytes;
}  // namespace

void RwSectorAligner::Reset() {
  std::memset(history_, 0, sizeof history_);
  first_ = held_ = fed_ = 0;
}

bool RwSectorAligner::Feed(const uint8_t* subcode, uint8_t* out) {
  uint8_t block[kSubcodeBytes] = {};
  if (subcode) std::memcpy(block, subcode, sizeof block);
  CorrectRwSubcode(block, history_);
  // What the first blocks of a track push out belongs to the sectors before it.
  if (fed_ < kLagSectors) {
    ++fed_;
    return false;
  }
  if (held_ == 0) return false;
  const uint8_t* sector = slots_[first_];
  std::memcpy(out, sector, kAudioBytes);
  for (int i = 0; i < kSubcodeBytes; ++i)
    out[kAudioBytes + i] = static_cast<uint8_t>((sector[kAudioBytes + i] & 0xC0) | (block[i] & 0x3F));
  first_ = (first_ + 1) % kLagSectors;
  --held_;
  return true;
}

bool RwSectorAligner::Take(const uint8_t* sector, uint8_t* out) {
  const bool done = Feed(sector + kAudioBytes, out);
  // Example: the third sector outputs slot 0 (the first sector), first_ becomes 1, and the new
  // sector is stored at (1 + 1) % 2 = 0.
  std::memcpy(slots_[(first_ + held_) % kLagSectors], sector, kSectorBytes);
  ++held_;
  return done;
}

bool RwSectorAligner::TakeBeyond(const uint8_t* subcode, uint8_t* out) { return Feed(subcode, out); }
