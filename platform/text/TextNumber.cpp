#include "platform/text/TextNumber.h"

#include <cctype>

namespace textnumber {

int64_t LeadingNumber(const std::string& text, int64_t limit) {
  if (limit < 0) limit = 0;
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value >= limit) {
      value = limit;
      break;
    }
  }
  return negative ? -value : value;
}

}  // namespace textnumber
