#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vdisc/VdiscTypes.h"

namespace platform::vdisc {

// Arithmetic in GF(64) with the primitive polynomial x^6 + x + 1, through log tables.
class Gf64 {
 public:
  static uint8_t Mul(uint8_t a, uint8_t b);
  static uint8_t Exp(int power);  // alpha^power, any power >= 0
};

// Fills in the parity symbols of a pack from its command, instruction and data symbols
// (0, 1, 4-19): Q parity (symbols 2-3) protects symbols 0-1, P parity (symbols 20-23) protects
// symbols 0-19. Each code word lists the range last symbol first, and its roots are alpha^0,
// alpha^1, ... (two for Q, four for P). Bits 6-7 of the symbols are cleared.
void AddPackParity(Pack& pack);

// Delay of symbol i on its way to the disc: the reader de-interleaves with a delay of
// 1 + kReadDelay[i] packs, so every symbol arrives kInterleaveSpan packs after it was written.
inline constexpr std::array<int, 24> kReadDelay = {7, 5, 2, 0, 3, 5, 1, 0, 7, 6, 5, 4,
                                                   3, 2, 1, 0, 7, 6, 6, 4, 3, 2, 1, 4};
inline constexpr int kInterleaveSpan = 8;
// The symbol swapped with i on the disc (1-18, 2-5, 3-23; the others stay).
int SwappedPosition(int i);

// Interleaves a stream of packs as a disc carries them: symbol i of pack p is moved to pack
// p + 7 - kReadDelay[i] at the swapped position. Packs before the first one count as all zero.
class RwInterleaver {
 public:
  Pack Push(const Pack& logical);

 private:
  // The last kInterleaveSpan logical packs, newest at [count_ % span].
  std::array<Pack, kInterleaveSpan> history_{};
  uint64_t count_ = 0;
};

// The Q sub-channel of a sector: mode-1 position data and its CRC (12 bytes, the 96 Q bits MSB
// first).
struct QPosition {
  int control = 0;        // 0 audio, 4 data
  int track = 1;          // 1..99
  int index = 1;          // 0 in the pre-gap, 1 in the track
  uint32_t relative = 0;  // frames from the track start (counting down in the pre-gap)
  uint32_t absolute = 0;  // frames from MSF 00:00:00 (LBA + 150)
};
std::array<uint8_t, 12> MakeQMode1(const QPosition& position);
// Mode 2: the 13 digits of the catalogue number (BCD), then the absolute frame (0-74).
std::array<uint8_t, 12> MakeQMode2(int control, const std::string& catalogue, uint32_t frame);
// Mode 3: an ISRC, its five letters or digits of country and owner in six bits each and its seven
// digits of year and serial in BCD, then the absolute frame.
std::array<uint8_t, 12> MakeQMode3(int control, const std::string& isrc, uint32_t frame);
// The CRC of the first ten Q bytes as stored (inverted CRC-16 with polynomial x^16+x^12+x^5+1).
uint16_t QCrc(const uint8_t* bytes, size_t length = 10);

// Puts the sub-channels together as READ CD returns them: byte j of the 96 holds P in bit 7, Q bit
// j in bit 6 and symbol j % 24 of pack j / 24 in bits 5-0.
void ComposeSubcode(const std::array<Pack, kPacksPerSector>& discPacks,
                    const std::array<uint8_t, 12>& q, bool p, uint8_t* out96);

}  // namespace platform::vdisc
