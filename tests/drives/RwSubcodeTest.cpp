/*
 * Tests the CD+G subcode code: GF(64) tables, the Reed-Solomon decoder for P and Q parity,
 * correction of 96-byte R-W blocks through a delay-line history, and the aligner that gives each
 * ripped sector its own packs. Packs are built at random, given parity by discfix::WithParity,
 * damaged by XOR and spread by discfix::Interleave as they sit on the disc. A block holds four
 * 24-symbol packs in the low six bits of its bytes, with the P and Q bits on top, which are
 * checked to survive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/cd/RwSectorAligner.h"
#include "platform/cd/RwSubcode.h"
#include "tests/fixtures/DiscFixtures.h"

namespace {

// Masking with 0x3F keeps each symbol to 6 bits before parity is set.
discfix::Pack RandomPack(std::mt19937& rng) {
  discfix::Pack p;
  for (auto& s : p) s = static_cast<uint8_t>(rng() & 0x3F);
  return discfix::WithParity(p);
}

TEST(Gf64, TablesFollowThePolynomial) {
  const int* antilog = Gf64Antilog();
  const int* log = Gf64Log();
  EXPECT_EQ(antilog[0], 1);
  // antilog[6] being 3 means alpha^6 = alpha + 1, the rule of x^6 + x + 1.
  EXPECT_EQ(antilog[6], 3);
  // Zero has no logarithm; the table holds 63 there, one past the largest exponent 62.
  EXPECT_EQ(log[0], 63);
  for (int v = 1; v < 64; ++v) {
    EXPECT_EQ(antilog[log[v]], v);
    // Adding one to the log multiplies by alpha, which is 2, with exponents wrapping at 63.
    EXPECT_EQ(antilog[(log[v] + 1) % 63], discfix::GfMul(static_cast<uint8_t>(v), 2));
  }
}

TEST(RsDecode, CorrectsUpToTwoSymbolsOfThePParity) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 300; ++trial) {
    const discfix::Pack good = RandomPack(rng);
    ASSERT_TRUE(discfix::ParityOk(good));
    discfix::Pack bad = good;
    const int errors = trial % 3;
    // The offset 1 + r % 23 runs from 1 to 23, so second never equals first.
    int first = static_cast<int>(rng() % 24), second = (first + 1 + static_cast<int>(rng() % 23)) % 24;
    // XOR with 1 to 63 always changes the symbol and keeps it within 6 bits.
    if (errors >= 1) bad[first] ^= static_cast<uint8_t>(1 + rng() % 63);
    if (errors >= 2) bad[second] ^= static_cast<uint8_t>(1 + rng() % 63);
    uint8_t word[24];
    // The decoder takes the pack's symbols last first, and results are compared back in that
    // order.
    for (int p = 0; p < 24; ++p) word[p] = bad[23 - p];
    // The return is the number of corrected symbols: 0, 1 or 2 by trial % 3.
    EXPECT_EQ(RsDecodeGF64(word, 24, 63, 59), errors) << "trial " << trial;
    for (int p = 0; p < 24; ++p) EXPECT_EQ(word[p], good[23 - p]) << "trial " << trial;
  }
}

TEST(RsDecode, QParityCorrectsOneOfItsFourSymbols) {
  std::mt19937 rng(11);
  for (int at = 0; at < 4; ++at) {
    // Only the first four symbols go into the word, and one of them is flipped by 0x15.
    discfix::Pack good = RandomPack(rng), bad = good;
    bad[at] ^= 0x15;
    uint8_t word[4];
    for (int p = 0; p < 4; ++p) word[p] = bad[3 - p];
    EXPECT_EQ(RsDecodeGF64(word, 4, 63, 61), 1);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(word[p], good[3 - p]);
  }
}

TEST(RsDecode, TooManyErrorsAreLeftAsTheyWere) {
  std::mt19937 rng(3);
  int refused = 0;
  for (int trial = 0; trial < 200; ++trial) {
    discfix::Pack bad = RandomPack(rng);
    for (int at : {2, 9, 17}) bad[at] ^= static_cast<uint8_t>(1 + rng() % 63);
    uint8_t word[24], before[24];
    for (int p = 0; p < 24; ++p) word[p] = before[p] = bad[23 - p];
    int r = RsDecodeGF64(word, 24, 63, 59);
    // A negative return means refused, and the word must then be untouched; a decode to another
    // codeword is let through uncounted.
    if (r < 0) {
      ++refused;
      EXPECT_EQ(std::memcmp(word, before, 24), 0);
    }
  }
  // Three errors are beyond the code; nearly all are seen as such (a few decode to another word).
  EXPECT_GT(refused, 180);
}

TEST(CorrectRwSubcode, ZeroBlockStaysZeroAndKeepsThePQBits) {
  uint8_t history[kRwHistoryBytes] = {};
  uint8_t block[96];
  // Top bits cycle by i % 4 while every symbol is 0, so each pack is a zero codeword with nothing
  // to correct.
  for (int i = 0; i < 96; ++i) block[i] = static_cast<uint8_t>((i % 4) << 6);
  for (int round = 0; round < 3; ++round) {
    CorrectRwSubcode(block, history);
    for (int i = 0; i < 96; ++i) EXPECT_EQ(block[i], (i % 4) << 6) << "byte " << i;
  }
}

// The delay line undoes the disc's interleave: logical pack p comes out as pack p + 8, corrected.
TEST(CorrectRwSubcode, UndoesTheInterleaveWithAnEightPackDelay) {
  std::mt19937 rng(5);
  const size_t packs = 64;
  std::vector<discfix::Pack> logical(packs);
  for (auto& p : logical) p = RandomPack(rng);
  std::vector<discfix::Pack> faulty = logical;
  for (size_t p = 0; p < packs; ++p) {
    // Positions (5e + p) % 24 for e = 0 and 1 differ by 5, so two bad symbols never coincide.
    const int n = static_cast<int>(p % 3);  // 0, 1 or 2 bad symbols
    for (int e = 0; e < n; ++e) faulty[p][static_cast<size_t>((5 * e + p) % 24)] ^= static_cast<uint8_t>(1 + e);
  }
  std::vector<discfix::Pack> disc = discfix::Interleave(faulty);
  uint8_t history[kRwHistoryBytes] = {};
  std::vector<discfix::Pack> out;
  for (size_t s = 0; s < packs / 4; ++s) {
    uint8_t block[96];
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 24; ++i) block[k * 24 + i] = static_cast<uint8_t>(disc[s * 4 + k][i] | 0x80);
    CorrectRwSubcode(block, history);
    for (int k = 0; k < 4; ++k) {
      discfix::Pack p;
      for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(block[k * 24 + i] & 0xC0, 0x80);
        p[i] = block[k * 24 + i] & 0x3F;
      }
      out.push_back(p);
    }
  }
  // The first 8 packs out come from the zeroed history, so comparison starts at 8, which is
  // logical pack 0.
  for (size_t q = 8; q < packs; ++q) EXPECT_EQ(out[q], logical[q - 8]) << "pack " << q;
}

// Sectors of a track read in order come out each with its own audio, P and Q bits and packs,
// once the two sectors after it are in; a track without sectors after it still comes out whole.
TEST(RwSectorAligner, GivesEachSectorItsOwnPacks) {
  constexpr size_t kSector = RwSectorAligner::kSectorBytes, kAudio = 2352;
  std::mt19937 rng(11);
  const size_t trackSectors = 6, sectors = trackSectors + 2;
  std::vector<discfix::Pack> logical(sectors * 4);
  for (auto& p : logical) p = RandomPack(rng);
  const std::vector<discfix::Pack> disc = discfix::Interleave(logical);
  std::vector<uint8_t> raw(sectors * kSector);
  for (size_t s = 0; s < sectors; ++s) {
    // Audio is filled with s + 1 and the top bits alternate by sector, so a sector given another's
    // audio or bits fails below.
    std::memset(&raw[s * kSector], static_cast<int>(s + 1), kAudio);
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 24; ++i)
        raw[s * kSector + kAudio + k * 24 + i] = static_cast<uint8_t>(disc[s * 4 + k][i] | (s % 2 ? 0x40 : 0x80));
  }
  RwSectorAligner aligner;
  std::vector<uint8_t> out;
  uint8_t sector[kSector];
  for (size_t s = 0; s < trackSectors; ++s) {
    if (aligner.Take(&raw[s * kSector], sector)) out.insert(out.end(), sector, sector + kSector);
    // A sector comes out once two more are taken: one after sector 2, four after sector 5.
    EXPECT_EQ(out.size(), (s < 2 ? 0 : s - 1) * kSector) << "sector " << s;
  }
  EXPECT_EQ(aligner.Held(), 2);
  for (size_t s = trackSectors; s < sectors; ++s)
    if (aligner.TakeBeyond(&raw[s * kSector + kAudio], sector)) out.insert(out.end(), sector, sector + kSector);
  EXPECT_EQ(aligner.Held(), 0);
  ASSERT_EQ(out.size(), trackSectors * kSector);
  for (size_t s = 0; s < trackSectors; ++s) {
    EXPECT_EQ(std::memcmp(&out[s * kSector], &raw[s * kSector], kAudio), 0) << "sector " << s;
    for (int k = 0; k < 4; ++k) {
      discfix::Pack p;
      for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(out[s * kSector + kAudio + k * 24 + i] & 0xC0, s % 2 ? 0x40 : 0x80);
        p[i] = out[s * kSector + kAudio + k * 24 + i] & 0x3F;
      }
      EXPECT_EQ(p, logical[s * 4 + k]) << "sector " << s << " pack " << k;
    }
  }

  // A one-sector track at the end of the disc, after a Reset: nothing of the track before
  // remains, and the sector comes out when the missing ones after it are taken.
  aligner.Reset();
  std::vector<uint8_t> only(kSector, 0x33);
  EXPECT_FALSE(aligner.Take(only.data(), sector));
  // A null pointer stands for a sector not on the disc; the second such call releases the held
  // sector.
  EXPECT_FALSE(aligner.TakeBeyond(nullptr, sector));
  ASSERT_TRUE(aligner.TakeBeyond(nullptr, sector));
  EXPECT_EQ(aligner.Held(), 0);
  EXPECT_EQ(std::memcmp(sector, only.data(), kAudio), 0);
  // 0x33 has both top bits clear, and only those are checked for the lone sector.
  for (size_t i = kAudio; i < kSector; ++i) EXPECT_EQ(sector[i] & 0xC0, 0x33 & 0xC0);
}

}  // namespace
