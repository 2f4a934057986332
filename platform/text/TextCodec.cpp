/*
 * Decides whether bytes are already UTF-8 and converts between UTF-8 and Windows-1252, which is
 * the encoding assumed for any text that fails the UTF-8 check. IsValidUtf8 and AppendUtf8 are the
 * two building blocks. ToUtf8 and Utf8ToCp1252 both validate first, so their decoders can trust
 * the byte layout.
 */
#include "platform/text/TextCodec.h"

#include <cstdint>

namespace textcodec {

bool IsValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    // The lead byte's high bits give the sequence length and its payload bits, so 0x80 to 0xBF
    // (stray continuations) and 0xF8 and up fail here.
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + len > n) return false;
    // Each continuation must be 10xxxxxx and adds six bits: E2 82 AC builds 0x2, then 0x82, then
    // 0x20AC.
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += len;
  }
  return true;
}

namespace {

// 0x80-0x9F of Windows-1252; 0 marks the five bytes the code page leaves undefined.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

// The first branch a code point fits decides the length; for example 0xE9 becomes 0xC3 (0xC0 | 3)
// then 0xA9 (0x80 | 0x29).
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp1252ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else if (c < 0xA0) {
      uint16_t cp = kHigh[c - 0x80];
      AppendUtf8(out, cp ? cp : 0xFFFD);
    } else {
      // From 0xA0 up a Windows-1252 byte equals its code point, so byte 0xE9 becomes C3 A9.
      AppendUtf8(out, c);
    }
  }
  return out;
}

// A text that passes the UTF-8 check is never reinterpreted, even if it was meant as Windows-1252.
std::string ToUtf8(const std::string& text) { return IsValidUtf8(text) ? text : Cp1252ToUtf8(text); }

std::string CutUtf8(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // For "aé" (61 C3 A9) with maxBytes 2, text[2] is a continuation byte, so keep drops to 1 and
  // "a" is returned.
  size_t keep = maxBytes;
  // Step back over continuation bytes to the start of the character that was cut.
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  return text.substr(0, keep);
}

std::string Utf8ToCp1252(const std::string& text, size_t maxBytes) {
  // Invalid UTF-8 is taken as Windows-1252 already and only cut to maxBytes bytes.
  if (!IsValidUtf8(text)) return text.substr(0, maxBytes);
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size() && out.size() < maxBytes) {
    unsigned char c = p[i];
    // No checks are needed here: the text passed IsValidUtf8, so every sequence is whole and well
    // formed.
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    i += len;
    char byte = '?';
    // Each character yields exactly one byte, so the loop's size test keeps the output at most
    // maxBytes.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      byte = static_cast<char>(cp);
    } else {
      // A reverse search of the 0x80-0x9F table; zero entries are skipped so they never match.
      for (int k = 0; k < 32; ++k)
        if (kHigh[k] != 0 && kHigh[k] == cp) byte = static_cast<char>(0x80 + k);
    }
    out += byte;
  }
  return out;
}

}  // namespace textcodec
