#pragma once

#include <cstdint>

// Reed-Solomon correction of the R-W sub-channel as a drive returns it raw: de-interleave the
// packs, then decode each pack's P parity (24, 20) and Q parity (4, 2) over GF(64).

constexpr int kRwHistoryBytes = 240;  // 10 packs of 24 symbols

// GF(2^6) with x^6 + x + 1: antilog[i] = alpha^i; log[0] is 63, the mark for zero.
const int* Gf64Log();
const int* Gf64Antilog();

// Decodes a shortened RS codeword of `length` symbols (positions length .. n-1 are zero) with
// n - k parity symbols, errors only. 0 no error, >0 symbols corrected, -1 uncorrectable (the word
// is then left as it was).
int RsDecodeGF64(uint8_t* codeword, int length, int n, int k);

// Takes one pack through the de-interleave delay line kept in `history`.
void DeinterleaveRwPacket(uint8_t* pack, uint8_t* history);

// Corrects the 96-byte subcode block of one sector in place; the P and Q bits (6-7 of every
// byte) are kept as read.
void CorrectRwSubcode(uint8_t* block, uint8_t* history);
