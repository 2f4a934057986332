/*
 * Builds the R-W and Q sub-channel data of a CD sector. Log and antilog tables for GF(64) back the
 * Reed-Solomon parity that AddPackParity adds to each pack. RwInterleaver then spreads the symbols
 * of successive packs over later packs, and the last eight packs are its only state. The Q
 * builders pack position, catalogue or ISRC data with a CRC into 12 bytes. ComposeSubcode merges
 * P, Q and four packs into the 96 subcode bytes of a sector.
 */
#include "platform/vdisc/RwCodec.h"

namespace platform::vdisc {

namespace {

// exp holds alpha^i twice over (at i and i + 63), so Mul can index the sum of two logs, at most 62
// + 62, without a modulo.
struct Tables {
  uint8_t exp[126];
  uint8_t log[64];
  Tables() {
    int x = 1;
    for (int i = 0; i < 63; ++i) {
      exp[i] = exp[i + 63] = static_cast<uint8_t>(x);
      log[x] = static_cast<uint8_t>(i);
      x <<= 1;
      // Bit 6 set means a term in x^6; XOR with 0x43 clears it and adds x + 1. With a primitive
      // polynomial, x passes through all 63 nonzero values, so log is filled for each of 1..63.
      if (x & 0x40) x ^= 0x43;  // x^6 = x + 1
    }
    // Zero has no logarithm; Mul returns before it would read this entry.
    log[0] = 63;
  }
};

const Tables& T() {
  static const Tables tables;
  return tables;
}

// Coefficients of prod_{j<r} (x - alpha^j), lowest first; g[r] = 1.
template <int R>
std::array<uint8_t, R + 1> Generator() {
  std::array<uint8_t, R + 1> g{};
  g[0] = 1;
  for (int j = 0; j < R; ++j) {
    uint8_t root = Gf64::Exp(j);
    // Multiplies g by (x + root), which is x - root in characteristic 2; k runs downward so g[k -
    // 1] is still the old value. For R = 2: after j = 0, g = {1, 1, 0}; after j = 1 (root alpha =
    // 2), g = {2, 3, 1}.
    for (int k = j + 1; k > 0; --k) g[k] = g[k - 1] ^ Gf64::Mul(g[k], root);
    g[0] = Gf64::Mul(g[0], root);
  }
  return g;
}

// Systematic parity of a shortened code: the word lists symbols first..first+len-1 of the pack
// last symbol first, the R parity symbols being the last R of the range.
template <int R>
void Encode(Pack& pack, int first, int length) {
  static const std::array<uint8_t, R + 1> g = Generator<R>();
  std::array<uint8_t, R> reg{};
  // A division register: data symbols enter highest power first as feedback against the top of the
  // remainder, and g[R] = 1 needs no division. Encode<2>(pack, 0, 4) feeds symbols 0 and 1 and
  // leaves parity in symbol 3 (x^0) and symbol 2 (x^1).
  for (int s = first; s < first + length - R; ++s) {
    uint8_t feedback = pack[s] ^ reg[R - 1];
    for (int k = R - 1; k > 0; --k) reg[k] = reg[k - 1] ^ Gf64::Mul(g[k], feedback);
    reg[0] = Gf64::Mul(g[0], feedback);
  }
  // reg[k] is the coefficient of x^k, which is symbol first + length - 1 - k.
  for (int k = 0; k < R; ++k) pack[first + length - 1 - k] = reg[k];
}

}  // namespace

uint8_t Gf64::Mul(uint8_t a, uint8_t b) {
  if (!a || !b) return 0;
  // a & 63 keeps the index inside the 64-entry log table.
  return T().exp[T().log[a & 63] + T().log[b & 63]];
}

// exp repeats with period 63, so power % 63 selects alpha^power.
uint8_t Gf64::Exp(int power) { return T().exp[power % 63]; }

void AddPackParity(Pack& pack) {
  // Cleared first so parity is taken over six-bit values only.
  for (uint8_t& s : pack) s &= 0x3F;
  // Q parity must come before P parity: the P word covers symbols 0-19, which include the Q parity
  // in 2-3.
  Encode<2>(pack, 0, 4);
  Encode<4>(pack, 0, 24);
}

int SwappedPosition(int i) {
  // Each pair swaps both ways, so the mapping is its own inverse.
  switch (i) {
    case 1: return 18;
    case 18: return 1;
    case 2: return 5;
    case 5: return 2;
    case 3: return 23;
    case 23: return 3;
    default: return i;
  }
}

Pack RwInterleaver::Push(const Pack& logical) {
  // Stored before reading, so symbols with delay 0 come from this very pack.
  history_[count_ % kInterleaveSpan] = logical;
  Pack out{};
  for (int i = 0; i < kPackSymbols; ++i) {
    // delay runs 0..7 because kReadDelay holds 0..7, so with eight slots pack count_ - delay is
    // still held. Symbol 3 (read delay 0) comes from seven packs back and lands at position 23.
    uint64_t delay = static_cast<uint64_t>(kInterleaveSpan - 1 - kReadDelay[i]);
    out[SwappedPosition(i)] = delay > count_ ? 0 : history_[(count_ - delay) % kInterleaveSpan][i];
  }
  ++count_;
  return out;
}

namespace {

// Two BCD digits of v, tens above units: 42 gives 0x42, and higher digits are dropped.
uint8_t Bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// Minutes, seconds and frames at 75 frames a second: 4650 frames give 01, 02, 00.
void Msf(uint32_t frames, uint8_t* out) {
  out[0] = Bcd(frames / (60 * kSectorsPerSecond));
  out[1] = Bcd((frames / kSectorsPerSecond) % 60);
  out[2] = Bcd(frames % kSectorsPerSecond);
}

}  // namespace

uint16_t QCrc(const uint8_t* bytes, size_t length) {
  static const auto table = [] {
    std::array<uint16_t, 256> t{};
    for (int n = 0; n < 256; ++n) {
      uint16_t c = static_cast<uint16_t>(n << 8);
      // MSB-first step of the polynomial 0x1021, done once per byte value so the loop below needs
      // one lookup per byte.
      for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      t[n] = c;
    }
    return t;
  }();
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ bytes[i]) & 0xFF]);
  // Starts from zero and is inverted at the end; callers store it high byte first.
  return static_cast<uint16_t>(~crc);
}

std::array<uint8_t, 12> MakeQMode1(const QPosition& position) {
  std::array<uint8_t, 12> q{};
  // Control goes in the high nibble and the mode in the low one.
  q[0] = static_cast<uint8_t>((position.control & 0x0F) << 4 | 1);
  q[1] = Bcd(static_cast<uint32_t>(position.track));
  q[2] = Bcd(static_cast<uint32_t>(position.index));
  Msf(position.relative, &q[3]);
  // The byte between the two times is zero.
  q[6] = 0;
  Msf(position.absolute, &q[7]);
  uint16_t crc = QCrc(q.data());
  q[10] = static_cast<uint8_t>(crc >> 8);
  q[11] = static_cast<uint8_t>(crc & 0xFF);
  return q;
}

namespace {

std::array<uint8_t, 12> WithCrc(std::array<uint8_t, 12> q) {
  const uint16_t crc = QCrc(q.data());
  q[10] = static_cast<uint8_t>(crc >> 8);
  q[11] = static_cast<uint8_t>(crc & 0xFF);
  return q;
}

// Puts the low `bits` bits of value into q from bit position `at` (bit 0 is the MSB of q[0]) on.
void PutBits(std::array<uint8_t, 12>& q, int at, int bits, uint32_t value) {
  // Bits are ORed in, so the target bits must still be zero, as in a fresh q. Putting 5 four bits
  // wide at bit 12 sets q[1] |= 0x05.
  for (int b = 0; b < bits; ++b, ++at)
    if (value >> (bits - 1 - b) & 1) q[static_cast<size_t>(at / 8)] = static_cast<uint8_t>(q[static_cast<size_t>(at / 8)] | 0x80 >> (at % 8));
}

}  // namespace

std::array<uint8_t, 12> MakeQMode2(int control, const std::string& catalogue, uint32_t frame) {
  std::array<uint8_t, 12> q{};
  q[0] = static_cast<uint8_t>((control & 0x0F) << 4 | 2);
  // Thirteen four-bit digits fill bits 8-59, and a shorter number leaves the rest zero. Each
  // character keeps only the low nibble of its offset from '0'.
  for (size_t n = 0; n < 13 && n < catalogue.size(); ++n)
    PutBits(q, 8 + 4 * static_cast<int>(n), 4, static_cast<uint32_t>(catalogue[n] - '0') & 0x0F);
  q[9] = Bcd(frame);
  return WithCrc(q);
}

std::array<uint8_t, 12> MakeQMode3(int control, const std::string& isrc, uint32_t frame) {
  std::array<uint8_t, 12> q{};
  q[0] = static_cast<uint8_t>((control & 0x0F) << 4 | 3);
  // Digits are 00h-09h, letters A-Z 11h-2Ah.
  for (size_t n = 0; n < 5 && n < isrc.size(); ++n) {
    const char c = isrc[n];
    // Six-bit codes go at bits 8-37: 'A' becomes 0x11 and a digit becomes its value.
    PutBits(q, 8 + 6 * static_cast<int>(n), 6, c >= 'A' && c <= 'Z' ? static_cast<uint32_t>(c - 'A' + 0x11) : static_cast<uint32_t>(c - '0') & 0x0F);
  }
  for (size_t n = 5; n < 12 && n < isrc.size(); ++n)
    PutBits(q, 40 + 4 * static_cast<int>(n - 5), 4, static_cast<uint32_t>(isrc[n] - '0') & 0x0F);
  // The seven digits occupy bits 40-67. As in mode 2, the frame goes in q[9].
  q[9] = Bcd(frame);
  return WithCrc(q);
}

void ComposeSubcode(const std::array<Pack, kPacksPerSector>& discPacks,
                    const std::array<uint8_t, 12>& q, bool p, uint8_t* out96) {
  // Byte j takes Q bit j, MSB first within each Q byte, and symbol j % 24 of pack j / 24. P is set
  // in all 96 bytes or in none.
  for (int j = 0; j < kSubcodeBytes; ++j) {
    uint8_t qBit = (q[j / 8] >> (7 - j % 8)) & 1;
    out96[j] = static_cast<uint8_t>((p ? 0x80 : 0) | (qBit << 6) |
                                    (discPacks[j / kPackSymbols][j % kPackSymbols] & 0x3F));
  }
}

}  // namespace platform::vdisc
