#pragma once

#include <cstdint>
#include <string>

namespace textnumber {

// The leading decimal number of a text as atoi reads it (blanks, a sign, digits; 0 when there are
// none), held within -limit .. limit, so that texts of any length never overflow.
int64_t LeadingNumber(const std::string& text, int64_t limit);

}  // namespace textnumber
