/*
 * Corrects R-W subcode with Reed-Solomon codes over a 64-element field, using log tables built
 * once. RsDecodeGF64 computes syndromes and finds the error locator by Berlekamp-Massey. It then
 * finds the locator's roots by a Chien search and the error values by Forney, and fixes the word
 * in place. CorrectRwSubcode clears the top two bits and de-interleaves each 24-symbol pack
 * through a history kept across calls. It then decodes each pack and restores the top bits.
 */
#include "platform/cd/RwSubcode.h"

#include <array>
#include <cstring>

#include "platform/audio/PcmFormat.h"

namespace {

struct Tables {
  int log[64];
  int antilog[64];
  int exp2[128];  // antilog over two periods: exp2[a + b] for a, b < 63 needs no reduction
  Tables() {
    // Powers of alpha by repeated doubling; a carry into bit 6 is reduced back below 64.
    int x = 1;
    for (int i = 0; i < 63; ++i) {
      antilog[i] = x;
      log[x] = i;
      x <<= 1;
      if (x & 0x40) x ^= 0x43;
    }
    antilog[63] = antilog[0];
    log[0] = 63;
    for (int i = 0; i < 128; ++i) exp2[i] = antilog[i % 63];
  }
};
const Tables& T() {
  static const Tables tables;
  return tables;
}

inline int Fold(int x) {
  while (x >= 63) x = ((x - 63) >> 6) + ((x - 63) & 63);
  return x;
}

inline int Mul(int a, int b) {
  if (a == 0 || b == 0) return 0;
  const Tables& t = T();
  return t.antilog[Fold(t.log[a] + t.log[b])];
}

inline int Div(int a, int b) {
  if (a == 0) return 0;
  const Tables& t = T();
  return t.antilog[Fold(t.log[a] + 63 - t.log[b])];
}

// alpha^e for any e >= 0.
inline int Pow(int e) { return T().antilog[e % 63]; }

constexpr int kDelay[24] = {7, 5, 2, 0, 3, 5, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 6, 4, 3, 2, 1, 4};

// Decodes `count` symbols of a pack, starting at `first`, handed to the decoder in reverse order.
void DecodeRange(uint8_t* pack, int first, int count, int k) {
  uint8_t word[24];
  // Reversed, so the range's last symbol becomes the word's position 0.
  for (int p = 0; p < count; ++p) word[p] = pack[first + count - 1 - p];
  // Written back only when errors were corrected; a failed decode leaves the pack as read.
  if (RsDecodeGF64(word, count, 63, k) > 0)
    for (int p = 0; p < count; ++p) pack[first + count - 1 - p] = word[p];
}

}  // namespace

const int* Gf64Log() { return T().log; }
const int* Gf64Antilog() { return T().antilog; }

int RsDecodeGF64(uint8_t* word, int length, int n, int k) {
  const int nsym = n - k;
  // At most 16 check symbols, to fit the fixed arrays. A word shorter than n is a shortened code,
  // and its missing high positions count as zero.
  if (nsym <= 0 || nsym > 16 || length <= 0 || length > n) return -1;
  const Tables& t = T();

  // Syndromes S_j = word(alpha^j), j = 0 .. nsym-1 (roots alpha^0 .. alpha^(nsym-1)).
  int s[16];
  bool any = false;
  for (int j = 0; j < nsym; ++j) {
    int acc = 0;
    int step = 0;  // j * p reduced modulo 63
    for (int p = 0; p < length; ++p) {
      int v = word[p] & 0x3F;
      // log[v] + step stays at or below 124, so exp2 needs no reduction.
      if (v) acc ^= t.exp2[t.log[v] + step];
      step += j;
      if (step >= 63) step -= 63;
    }
    s[j] = acc;
    any |= acc != 0;
  }
  // All syndromes are zero, so the word is left unchanged.
  if (!any) return 0;

  // Berlekamp-Massey.
  int lambda[17] = {1}, b[17] = {1}, tmp[17];
  int L = 0, m = 1, bScale = 1;
  for (int r = 0; r < nsym; ++r) {
    int d = s[r];
    for (int i = 1; i <= L; ++i) d ^= Mul(lambda[i], s[r - i]);
    if (d == 0) {
      ++m;
      continue;
    }
    const int coef = Div(d, bScale);
    std::memcpy(tmp, lambda, sizeof tmp);
    for (int i = 0; i + m <= nsym; ++i) lambda[i + m] ^= Mul(coef, b[i]);
    if (2 * L <= r) {
      L = r + 1 - L;
      std::memcpy(b, tmp, sizeof b);
      bScale = d;
      m = 1;
    } else {
      ++m;
    }
  }
  // A locator whose degree is 0 or above nsym / 2 cannot be corrected.
  if (L == 0 || 2 * L > nsym) return -1;

  // Chien search over alpha^1 .. alpha^n: a root alpha^i marks position (n - i) mod n.
  int positions[16];
  int roots = 0;
  for (int i = 1; i <= n; ++i) {
    int v = 0;
    for (int j = 0; j <= L; ++j)
      if (lambda[j]) v ^= Mul(lambda[j], Pow(i * j));
    if (v == 0) {
      // i = 63 wraps to position 0. A root at or past length points outside the word, so the
      // decode fails.
      int pos = (n - i) % n;
      if (pos >= length || roots == 16) return -1;
      positions[roots++] = pos;
    }
  }
  if (roots != L) return -1;

  // Omega(x) = S(x) Lambda(x) mod x^nsym.
  int omega[16] = {};
  for (int i = 0; i < nsym; ++i)
    for (int j = 0; j <= L && j <= i; ++j) omega[i] ^= Mul(s[i - j], lambda[j]);

  // Forney: e = X * Omega(X^-1) / Lambda'(X^-1), X = alpha^pos.
  int values[16];
  for (int r = 0; r < roots; ++r) {
    const int pos = positions[r];
    // Exponent of X^-1: pos 5 gives 58, and pos 0 gives 0.
    const int xInvExp = (63 - pos % 63) % 63;
    int num = 0;
    for (int i = 0; i < nsym; ++i)
      if (omega[i]) num ^= Mul(omega[i], Pow(xInvExp * i));
    int den = 0;
    // In characteristic 2 the derivative keeps only the odd terms, each shifted down one power.
    for (int j = 1; j <= L; j += 2)
      if (lambda[j]) den ^= Mul(lambda[j], Pow(xInvExp * (j - 1)));
    if (den == 0) return -1;
    values[r] = Mul(Pow(pos), Div(num, den));
  }
  for (int r = 0; r < roots; ++r) word[positions[r]] = static_cast<uint8_t>((word[positions[r]] ^ values[r]) & 0x3F);
  return roots;
}

void DeinterleaveRwPacket(uint8_t* pack, uint8_t* history) {
  std::swap(pack[1], pack[18]);
  std::swap(pack[2], pack[5]);
  std::swap(pack[3], pack[23]);
  // Every column moves down one pack at once (pack 8 to 9, ..., 0 to 1).
  std::memmove(history + 24, history, 9 * 24);
  for (int i = 0; i < 24; ++i) {
    history[i] = pack[i];
    // Symbol i comes from the pack seen 1 + kDelay[i] calls earlier, because row 0 holds the
    // current pack and the shift moved earlier packs down one row each.
    pack[i] = history[(1 + kDelay[i]) * 24 + i];
  }
}

void CorrectRwSubcode(uint8_t* block, uint8_t* history) {
  uint8_t kept[pcm::kSectorSubcodeBytes];
  std::memcpy(kept, block, sizeof kept);
  // The top two bits are cleared so they do not enter decoding, then put back at the end.
  for (int i = 0; i < pcm::kSectorSubcodeBytes; ++i) block[i] &= 0x3F;
  for (int p = 0; p < 4; ++p) {
    uint8_t* pack = block + 24 * p;
    DeinterleaveRwPacket(pack, history);
    // Decodes the whole pack with four check symbols, then its first four symbols with two check
    // symbols of their own.
    DecodeRange(pack, 0, 24, 59);
    DecodeRange(pack, 0, 4, 61);
  }
  for (int i = 0; i < pcm::kSectorSubcodeBytes; ++i) block[i] = static_cast<uint8_t>((block[i] & 0x3F) | (kept[i] & 0xC0));
}
