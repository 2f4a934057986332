#include "platform/text/TextNumber.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace textnumber {

int64_t LeadingNumber(const std::string& text, int64_t limit) {
  if (limit < 0) limit = 0;
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // value * 10 + digit would pass the limit (asked so that it cannot overflow).
    if (limit < digit || value > (limit - digit) / 10) {
      value = limit;
      break;
    }
    value = value * 10 + digit;
    if (value == limit) break;
  }
  return negative ? -value : value;
}

namespace {
int64_t Magnitude(int64_t v) { return v == INT64_MIN ? INT64_MAX : std::llabs(v); }
}  // namespace

std::optional<int64_t> LeadingNumberIn(const std::string& text, int64_t lo, int64_t hi) {
  if (lo > hi) return std::nullopt;
  // Held one past the wider bound, a number too long for the range still lies outside it (a
  // range that reaches the ends of int64_t holds every number).
  const int64_t widest = std::max(Magnitude(lo), Magnitude(hi));
  const int64_t value = LeadingNumber(text, widest == INT64_MAX ? widest : widest + 1);
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

std::optional<int> TrackNumber(const std::string& text) {
  const std::optional<int64_t> n = LeadingNumberIn(text, kFirstTrack, kLastTrack);
  if (!n) return std::nullopt;
  return static_cast<int>(*n);
}

}  // namespace textnumber
